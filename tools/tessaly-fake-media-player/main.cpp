// A stand-in media player on the session bus for tests of the now-playing helper: owns
// "org.mpris.MediaPlayer2.fake" and plays three tracks. PlayPause toggles playing, Next and Previous
// switch tracks, SetPosition and Seek move the position (and send Seeked). Every call is also
// written to standard output as "CALL <method> [<argument>]". Usage:
//   tessaly-fake-media-player [--art <file>]
// Ends when its standard input ends.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

struct Track {
    const char* id;
    const char* title;
    const char* artist;
    const char* album;
    // In microseconds, as MPRIS counts time: 200'000'000 is 200 seconds.
    std::int64_t length;
    // Null means the tags are there from the start; a value makes skip begin the untagged phase.
    const char* url = nullptr;
};

// Next walks the tracks in order and stays on the last. The third, like a file whose tags the
// player reads only after it starts, shows its file name without tags for its first 300 ms.
const Track kTracks[] = {
    {"/fake/track/1", "First Song", "Fake Artist", "Fake Album", 200'000'000},
    {"/fake/track/2", "Second Song", "Other Artist", "Other Album", 150'000'000},
    {"/fake/track/3", "Third Song", "Third Artist", "Third Album", 100'000'000,
     "file:///music/03%20Third%20Song.ogg"},
};
// Must equal the number of entries in kTracks: next clamps to it, and metadata indexes the array
// without a check.
constexpr int kTrackCount = 3;
constexpr int kTagsLoadMilliseconds = 300;

// The one state that the bus handlers and the main loop share. Handlers run inside sd_bus_process
// on the main thread, so it needs no lock.
struct Player {
    sd_bus* bus = nullptr;
    int track = 0;
    bool playing = true;
    // Starts 12 seconds in and stands still while playing; it changes only through skip,
    // setPosition and seek, which keeps the values a test reads predictable.
    std::int64_t position = 12'000'000;
    std::string art;
    // Set by skip, and cleared by the main loop when its poll times out.
    bool tagsLoading = false;
};

Player player;
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kInterface = "org.mpris.MediaPlayer2.Player";

// Flushes each line, because standard output to a pipe is block buffered and a waiting test would
// not see the call.
void log(const std::string& line) {
    std::fputs(("CALL " + line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Passes only the property's name; sd-bus calls the getter in kPlayerTable for the value. Change
// the state first, or the signal carries the old one.
void announce(const char* property) {
    sd_bus_emit_properties_changed(player.bus, kPath, kInterface, property, nullptr);
}

int status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
           sd_bus_error*) {
    return sd_bus_message_append(reply, "s", player.playing ? "Playing" : "Paused");
}

int position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
    return sd_bus_message_append(reply, "x", player.position);
}

int rate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
         sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
}

// Once a step fails, r stays negative, the later appends are skipped and the error goes back to
// sd-bus.
int metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
             sd_bus_error*) {
    const Track& track = kTracks[player.track];
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", track.id);
    if (track.url) r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "xesam:url", "s", track.url);
    if (player.tagsLoading) {
        // What players show before the tags: the file's name.
        r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "xesam:title", "s", "03 Third Song.ogg");
        return r < 0 ? r : sd_bus_message_close_container(reply);
    }
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "xesam:title", "s", track.title);
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, track.artist);
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "xesam:album", "s", track.album);
    r = r < 0 ? r : sd_bus_message_append(reply, "{sv}", "mpris:length", "x", track.length);
    // Only the first track has a cover, so switching tracks also tests art going away.
    if (!player.art.empty() && player.track == 0)
        r = r < 0 ? r
                  : sd_bus_message_append(reply, "{sv}", "mpris:artUrl", "s",
                                          ("file://" + player.art).c_str());
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int playPause(sd_bus_message* message, void*, sd_bus_error*) {
    log("PlayPause");
    player.playing = !player.playing;
    announce("PlaybackStatus");
    return sd_bus_reply_method_return(message, "");
}

// Next to the third track (index 2) sets tagsLoading, so this announcement carries the file name;
// the main loop announces the full tags later. A track without a url clears the flag at once.
int skip(sd_bus_message* message, int to, const char* name) {
    log(name);
    player.track = to;
    player.position = 0;
    player.tagsLoading = kTracks[to].url != nullptr;
    announce("Metadata");
    return sd_bus_reply_method_return(message, "");
}

int next(sd_bus_message* message, void*, sd_bus_error*) {
    // On the last track min(2 + 1, 2) gives 2: the track stays, but its position returns to 0 and
    // Metadata is announced again.
    return skip(message, std::min(player.track + 1, kTrackCount - 1), "Next");
}
int previous(sd_bus_message* message, void*, sd_bus_error*) {
    return skip(message, 0, "Previous");
}

// Position has no change flag in kPlayerTable, so Seeked is how clients learn of a jump.
int moved(sd_bus_message* message) {
    sd_bus_emit_signal(player.bus, kPath, kInterface, "Seeked", "x", player.position);
    return sd_bus_reply_method_return(message, "");
}

int setPosition(sd_bus_message* message, void*, sd_bus_error*) {
    const char* id = nullptr;
    std::int64_t micros = 0;
    const int r = sd_bus_message_read(message, "ox", &id, &micros);
    if (r < 0) return r;
    log("SetPosition " + std::string(id) + " " + std::to_string(micros));
    // A request naming a track that is no longer current leaves the position alone.
    if (std::strcmp(id, kTracks[player.track].id) == 0) player.position = micros;
    return moved(message);
}

int seek(sd_bus_message* message, void*, sd_bus_error*) {
    std::int64_t offset = 0;
    const int r = sd_bus_message_read(message, "x", &offset);
    if (r < 0) return r;
    log("Seek " + std::to_string(offset));
    // The offset is relative and may be negative: from 12'000'000, an offset of -5'000'000 gives
    // 7'000'000.
    player.position += offset;
    return moved(message);
}

// The type strings here must match what the getters append and what the handlers read.
const sd_bus_vtable kPlayerTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Metadata", "a{sv}", metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Position", "x", position, 0, 0),
    SD_BUS_PROPERTY("Rate", "d", rate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("PlayPause", "", "", playPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Next", "", "", next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", setPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", seek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int main(int argc, char** argv) {
    // The bound leaves a value after the option, so a trailing "--art" is ignored.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--art") == 0) player.art = argv[i + 1];
    if (sd_bus_open_user(&player.bus) < 0) return 1;
    sd_bus_slot* slot = nullptr;
    // The object is added before the name is requested, so a client that sees the name appear can
    // already call it.
    if (sd_bus_add_object_vtable(player.bus, &slot, kPath, kInterface, kPlayerTable, nullptr) < 0)
        return 1;
    if (sd_bus_request_name(player.bus, "org.mpris.MediaPlayer2.fake", 0) < 0) return 1;
    // Tells the test that the name is owned and calls can begin.
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
    for (;;) {
        // Drains the bus before polling: messages sd-bus has already read into its queue would not
        // make the descriptor readable again.
        while (sd_bus_process(player.bus, nullptr) > 0) {
        }
        pollfd watched[2] = {{.fd = sd_bus_get_fd(player.bus),
                              .events = short(sd_bus_get_events(player.bus)),
                              .revents = 0},
                             {.fd = STDIN_FILENO, .events = POLLIN, .revents = 0}};
        // Waits without limit unless tags are loading; then a timeout with no activity stands for
        // the tags having been read.
        const int ready = poll(watched, 2, player.tagsLoading ? kTagsLoadMilliseconds : -1);
        if (ready < 0) continue;
        if (ready == 0 && player.tagsLoading) {
            player.tagsLoading = false;
            announce("Metadata");
            continue;
        }
        if (watched[1].revents != 0) {
            char buffer[256];
            // What arrives is discarded; only the end of input or a read error ends the loop.
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
        }
        if (watched[0].revents & (POLLERR | POLLHUP)) break;
    }
    sd_bus_slot_unref(slot);
    // Sends what is still queued before closing, so last replies and signals are not lost.
    sd_bus_flush_close_unref(player.bus);
    return 0;
}
