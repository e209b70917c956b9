// The now-playing helper: follows the media players of the session bus (MPRIS) and reports the
// one that plays on standard output, one line per change: "NIL" when nothing plays, else a JSON
// object whose "payload" holds title, artist, album, isPlaying, durationMicros,
// elapsedTimeMicros with timestampEpochMicros, playbackRate, bundleIdentifier (the player's bus
// name) and artworkDataBase64 (the cover named by a file: art URL). Commands arrive one per line
// on standard input: "set_time <seconds>", "toggle_play_pause", "previous_track", "next_track".
// At a track change, a title that is only the file's name (players show it until they have read
// the tags) is held back for up to 1.5 s, so the tags are reported rather than the name. Ends
// when its input ends.
#include "Platform/Foundation/Hashing.hpp"

#include <nlohmann/json.hpp>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

using nlohmann::json;

// The trailing dot matters twice: players() keeps only bus names that begin with this, and
// describe() cuts it off, so "org.mpris.MediaPlayer2.vlc" is reported as "vlc".
constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
// Covers are read only up to this size; larger files are not sent.
constexpr std::uintmax_t kMaxArtworkBytes = 8 * 1024 * 1024;

// Declared ahead because the two readers call each other: a variant holds a value of some
// signature, and that value may contain variants again, as "Metadata" does inside the "a{sv}"
// reply.
json readSignature(sd_bus_message* message, const char* signature);

// Reads the variant at the message's read position and leaves the position after it. If the next
// element is not a variant, the result is a JSON null and nothing is consumed.
json readVariant(sd_bus_message* message) {
    char type = 0;
    const char* contents = nullptr;
    // The peek also yields the signature of what the variant holds, which is needed both to enter
    // it and to choose how to read it.
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v') return nullptr;
    if (sd_bus_message_enter_container(message, 'v', contents) < 0) return nullptr;
    json value = readSignature(message, contents);
    sd_bus_message_exit_container(message);
    return value;
}

// Turns one value of the given D-Bus signature into JSON, moving the read position past it.
// Single-letter types, "as" and "a{sv}" are converted; other signatures are skipped and come back
// as null, so callers check the JSON type before using a value.
json readSignature(sd_bus_message* message, const char* signature) {
    const std::string_view sig = signature;
    if (sig.size() == 1) {
        // sd_bus_message_read_basic() writes through an untyped pointer, with a width that depends
        // on the type letter. The union gives it room for each of them, and the switch then reads
        // the member that matches the letter.
        union {
            const char* text;
            std::int64_t i64;
            std::uint64_t u64;
            std::int32_t i32;
            std::uint32_t u32;
            std::int16_t i16;
            std::uint16_t u16;
            std::uint8_t u8;
            int boolean;
            double real;
        } value{};
        if (sig[0] == 'v') return readVariant(message);
        if (sd_bus_message_read_basic(message, sig[0], &value) <= 0) return nullptr;
        switch (sig[0]) {
        case 's':
        case 'o':
        case 'g':
            return value.text ? json(value.text) : json(nullptr);
        case 'x':
            return value.i64;
        case 't':
            return value.u64;
        case 'i':
            return value.i32;
        case 'u':
            return value.u32;
        case 'n':
            return value.i16;
        case 'q':
            return value.u16;
        case 'y':
            return value.u8;
        // sd-bus stores a D-Bus boolean as an int, not as a C++ bool, so it needs a member of that
        // width and a comparison.
        case 'b':
            return value.boolean != 0;
        case 'd':
            return value.real;
        default:
            return nullptr;
        }
    }
    // The strings read here point into the message; the JSON list copies them, so the result
    // outlives the reply it came from.
    if (sig == "as") {
        json list = json::array();
        if (sd_bus_message_enter_container(message, 'a', "s") < 0) return nullptr;
        const char* text = nullptr;
        while (sd_bus_message_read_basic(message, 's', &text) > 0)
            list.push_back(text);
        sd_bus_message_exit_container(message);
        return list;
    }
    if (sig == "a{sv}") {
        json object = json::object();
        if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return nullptr;
        while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
            const char* key = nullptr;
            // Within an entry the key has to be read before the value, since the message is a
            // stream that is read in order.
            if (sd_bus_message_read_basic(message, 's', &key) <= 0) break;
            json value = readVariant(message);
            if (key) object[key] = std::move(value);
            sd_bus_message_exit_container(message);
        }
        sd_bus_message_exit_container(message);
        return object;
    }
    // The value still has to be stepped over: sd_bus_message_exit_container() refuses to leave a
    // container with unread contents, so an unsupported property would otherwise upset the reading
    // of those after it.
    sd_bus_message_skip(message, signature);
    return nullptr;
}

double epochMicros() {
    using namespace std::chrono;
    // Microseconds since 1970 are about 1.7e15, below 2^53 (about 9.0e15), so the double holds the
    // count exactly.
    return double(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

// Accepts integers and floating-point numbers alike, because players differ in the D-Bus type they
// use for lengths and positions. Anything else, null included, gives no value.
std::optional<double> number(const json& value) {
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

// file: URLs only: the helper fetches nothing from the network.
std::optional<std::string> localPath(const std::string& url) {
    constexpr std::string_view scheme = "file://";
    if (url.rfind(scheme, 0) != 0) return std::nullopt;
    std::string path;
    const std::string_view rest = std::string_view(url).substr(scheme.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%' && i + 2 < rest.size()) {
            int byte = 0;
            const auto [end, error] =
                std::from_chars(rest.data() + i + 1, rest.data() + i + 3, byte, 16);
            if (error != std::errc() || end != rest.data() + i + 3) return std::nullopt;
            path += char(byte);
            i += 2;
        } else {
            path += rest[i];
        }
    }
    if (path.empty() || path.front() != '/') return std::nullopt;
    return path;
}

// The last piece of a file: URL's path, percent-decoded; empty for anything else.
std::string fileName(const std::string& url) {
    const auto path = localPath(url);
    if (!path) return {};
    // A slash is certain to be found, since localPath() returns only paths that begin with one. A
    // path that ends in a slash gives an empty name.
    const auto slash = path->rfind('/');
    return path->substr(slash + 1);
}

// Players show a track's file name as its title (with or without the extension) until they
// have read its tags. Such a title, with no artist yet, is provisional.
bool isProvisionalTitle(const std::string& title, const json& metadata) {
    const auto url = metadata.find("xesam:url");
    if (url == metadata.end() || !url->is_string()) return false;
    const auto artists = metadata.find("xesam:artist");
    // empty() on a JSON string is false even for "", as it counts a string as one element, so the
    // empty string needs its own test beside the empty list.
    if (artists != metadata.end() && !artists->empty() &&
        !(artists->is_string() && artists->get<std::string>().empty()))
        return false;
    const std::string name = fileName(url->get<std::string>());
    if (name.empty()) return false;
    const auto dot = name.rfind('.');
    // For "/music/01 Intro.flac" both "01 Intro.flac" and "01 Intro" match. Only the last
    // extension is dropped, and a dot at the start of the name does not count as the beginning of
    // one.
    return title == name || (dot != std::string::npos && dot > 0 && title == name.substr(0, dot));
}

using SteadyClock = std::chrono::steady_clock;

// Keeps what was last reported and which player is followed. Signals and commands only mark it
// dirty; report() then asks the bus for the whole state again, so nothing is pieced together from
// the signals' contents. The bus connection is borrowed and has to outlive the calls made here.
class Follower {
public:
    // How long a provisional title is held back waiting for the tags; a file without tags is
    // reported under its name after that.
    static constexpr auto kTagsGrace = std::chrono::milliseconds(1500);

    explicit Follower(sd_bus* bus) : mBus(bus) {}

    // Runs inside sd_bus_process(), so it only sets the flag: a burst of signals then costs one
    // report() once the queue is drained. Returning 0 lets sd-bus pass the message on to other
    // handlers.
    static int changed(sd_bus_message*, void* self, sd_bus_error*) {
        static_cast<Follower*>(self)->mDirty = true;
        return 0;
    }

    bool dirty() const { return mDirty; }

    // Milliseconds until a held-back title is due (then report() again); -1 for none.
    int heldMilliseconds() {
        if (mHeldLine.empty() || mHeldLine == mLast) return -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              mHeldUntil - SteadyClock::now())
                              .count();
        if (left <= 0) mDirty = true;
        return int(std::max<long long>(left, 0));
    }

    void report() {
        mDirty = false;
        // choosePlayer() reads the old mActive to favour the player followed so far, so the member
        // is replaced only once the choice is made.
        mActive = choosePlayer();
        // Cleared here because describe() returns before setting it when there is no title; a
        // leftover true would hold back the "NIL".
        mProvisional = false;
        const std::string line = mActive.empty() ? "NIL" : describe(mActive);
        const std::string comparable = withoutTimestamp(line);
        if (mProvisional) {
            const auto now = SteadyClock::now();
            // The deadline is set only when the line differs from the one already held; an
            // identical line keeps the deadline it has.
            if (comparable != mHeldLine) {
                mHeldLine = comparable;
                mHeldUntil = now + kTagsGrace;
            }
            // mLast stays untouched on this path, so it still stands for the line that was really
            // printed last.
            if (now < mHeldUntil) return; // the tags are probably on their way
        } else {
            mHeldLine.clear();
        }
        // mLast starts out empty, which no report equals, so even an initial "NIL" is printed.
        if (comparable == mLast) return;
        mLast = comparable;
        std::fputs((line + "\n").c_str(), stdout);
        // Standard output is fully buffered when it is a pipe, so without the flush the line would
        // wait in the buffer.
        std::fflush(stdout);
    }

    void command(std::string_view line) {
        // A player may have appeared since the last report, so look once more before dropping the
        // command. call() and setPosition() rely on mActive being set.
        if (mActive.empty()) mActive = choosePlayer();
        if (mActive.empty()) return;
        if (line == "toggle_play_pause") return call("PlayPause");
        if (line == "previous_track") return call("Previous");
        if (line == "next_track") return call("Next");
        constexpr std::string_view setTime = "set_time ";
        if (line.rfind(setTime, 0) == 0) {
            const auto text = line.substr(setTime.size());
            double seconds = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), seconds);
            // The number must fill the rest of the line, so "set_time 12x" is ignored. from_chars
            // also accepts "inf" and "nan", hence the finite test. "set_time 12.5" passes on
            // 12500000 microseconds.
            if (error != std::errc() || end != text.data() + text.size() ||
                !std::isfinite(seconds) || seconds < 0)
                return;
            setPosition(std::int64_t(std::llround(seconds * 1e6)));
        }
    }

private:
    // Gives the form in which reports are compared. The timestamp is new on each call and would
    // make every report look like a change; the elapsed time stays in, so a seek still counts as
    // one. "NIL" is not JSON and must not reach the parser.
    static std::string withoutTimestamp(const std::string& line) {
        if (line == "NIL") return line;
        json document = json::parse(line);
        document["payload"].erase("timestampEpochMicros");
        return document.dump();
    }

    std::vector<std::string> players() {
        std::vector<std::string> names;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        if (sd_bus_call_method(mBus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "ListNames", &error, &reply, "") >= 0) {
            const json list = readSignature(reply, "as");
            // If the list could not be read it is a JSON null, which iterates as empty, so the
            // result is simply no players.
            for (const auto& name : list)
                if (name.is_string() && name.get<std::string>().rfind(kPrefix, 0) == 0)
                    names.push_back(name.get<std::string>());
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return names;
    }

    // Fetches all properties of the player interface in one call, so status, metadata and position
    // belong to the same reply. A failed call, such as for a player that has just quit, gives an
    // empty object, which keeps value() and find() usable for callers.
    json properties(const std::string& player) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        json result = json::object();
        if (sd_bus_call_method(mBus, player.c_str(), kPath, "org.freedesktop.DBus.Properties",
                               "GetAll", &error, &reply, "s", kPlayer) >= 0)
            result = readSignature(reply, "a{sv}");
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return result.is_object() ? result : json::object();
    }

    // The player that plays (the one followed so far first), else the one followed so far,
    // else a paused one, else any.
    std::string choosePlayer() {
        const auto names = players();
        std::string paused, any, previous;
        std::vector<std::string> playing;
        for (const auto& name : names) {
            const auto status = properties(name).value("PlaybackStatus", std::string());
            if (status == "Playing") playing.push_back(name);
            if (status == "Paused" && paused.empty()) paused = name;
            if (any.empty()) any = name;
            if (name == mActive) previous = name;
        }
        for (const auto& name : playing)
            if (name == mActive) return name;
        if (!playing.empty()) return playing.front();
        if (!previous.empty()) return previous;
        if (!paused.empty()) return paused;
        return any;
    }

    // Builds the report line and, on the way, sets mProvisional for report() and mTrackID for
    // setPosition(). A player without a title counts as nothing to report.
    std::string describe(const std::string& player) {
        const json all = properties(player);
        const json metadata = all.value("Metadata", json::object());
        const std::string title = metadata.value("xesam:title", std::string());
        if (title.empty()) return "NIL";
        mProvisional = isProvisionalTitle(title, metadata);
        json payload = {{"title", title},
                        {"bundleIdentifier", player.substr(std::strlen(kPrefix))}};
        if (const auto artists = metadata.find("xesam:artist"); artists != metadata.end()) {
            std::string joined;
            // MPRIS defines the artist as a list, joined here as "A, B"; a plain string is
            // accepted as well.
            if (artists->is_array())
                for (const auto& artist : *artists)
                    if (artist.is_string())
                        joined += (joined.empty() ? "" : ", ") + artist.get<std::string>();
            if (artists->is_string()) joined = artists->get<std::string>();
            payload["artist"] = joined;
        }
        if (const auto album = metadata.find("xesam:album");
            album != metadata.end() && album->is_string())
            payload["album"] = *album;
        const bool playing = all.value("PlaybackStatus", std::string()) == "Playing";
        payload["isPlaying"] = playing;
        if (const auto length = metadata.find("mpris:length"); length != metadata.end())
            if (const auto micros = number(*length)) payload["durationMicros"] = *micros;
        if (const auto position = all.find("Position"); position != all.end())
            if (const auto micros = number(*position)) payload["elapsedTimeMicros"] = *micros;
        // Taken soon after the reply that held "Position", as the two belong together: the
        // position is the one at this moment.
        payload["timestampEpochMicros"] = std::llround(epochMicros());
        if (const auto rate = all.find("Rate"); rate != all.end())
            if (const auto value = number(*rate)) payload["playbackRate"] = *value;
        if (const auto trackID = metadata.find("mpris:trackid");
            trackID != metadata.end() && trackID->is_string())
            mTrackID = trackID->get<std::string>();
        else
            mTrackID.clear();
        if (const auto art = metadata.find("mpris:artUrl");
            art != metadata.end() && art->is_string())
            if (const auto base64 = artwork(art->get<std::string>()))
                payload["artworkDataBase64"] = *base64;
        return json{{"payload", payload}}.dump();
    }

    // Remembers the outcome for the latest URL, so the frequent reports for one track do not read
    // and encode the cover again. Failures are remembered too: the URL is stored before the
    // attempt, and the same URL then gives nothing until a different one has been asked for.
    std::optional<std::string> artwork(const std::string& url) {
        if (url == mArtURL) return mArtBase64;
        mArtURL = url;
        mArtBase64.reset();
        const auto path = localPath(url);
        if (!path) return std::nullopt;
        std::error_code error;
        const auto size = std::filesystem::file_size(*path, error);
        // Checked before reading, so an oversized file is never loaded. A file of exactly 8 MiB is
        // still accepted.
        if (error || size == 0 || size > kMaxArtworkBytes) return std::nullopt;
        std::ifstream file(*path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        // Catches a file that could not be opened, which yields no bytes, and one whose length
        // changed between the size check and the read.
        if (bytes.size() != size) return std::nullopt;
        mArtBase64 = tessaly::platform::Hashing::base64Encode(bytes);
        return mArtBase64;
    }

    void call(const char* method) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_call_method(mBus, mActive.c_str(), kPath, kPlayer, method, &error, nullptr, "");
        sd_bus_error_free(&error);
        // Report again even if the player sends no signal for the command. A refused command is
        // otherwise ignored.
        mDirty = true;
    }

    void setPosition(std::int64_t micros) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Starting from a failure value sends the case without a track id down the same fallback
        // as a refused SetPosition.
        int result = -1;
        if (!mTrackID.empty())
            result = sd_bus_call_method(mBus, mActive.c_str(), kPath, kPlayer, "SetPosition",
                                        &error, nullptr, "ox", mTrackID.c_str(), micros);
        if (result < 0) {
            // Without a track id, a relative seek from the current position.
            sd_bus_error_free(&error);
            // Seek takes an offset, so the position is asked for afresh: a target of 90 s at a
            // current 60 s sends 30000000, and an earlier target sends a negative offset. Without
            // a readable position nothing is sent.
            const auto position = number(properties(mActive).value("Position", json()));
            if (position)
                sd_bus_call_method(mBus, mActive.c_str(), kPath, kPlayer, "Seek", &error, nullptr,
                                   "x", micros - std::int64_t(*position));
        }
        sd_bus_error_free(&error);
        mDirty = true;
    }

    sd_bus* mBus;
    // True from the start, so the main loop reports the present state before any signal has
    // arrived.
    bool mDirty = true;
    std::string mActive;
    // The last printed line in its compared form, without the timestamp.
    std::string mLast;
    std::string mTrackID;
    std::string mArtURL;
    std::optional<std::string> mArtBase64;
    bool mProvisional = false;
    std::string mHeldLine; // a provisional report held back, as compared
    SteadyClock::time_point mHeldUntil;
};

} // namespace

int main() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) {
        // Whoever reads the output still gets a state, namely that nothing plays, before the
        // program ends with an error.
        std::fputs("NIL\n", stdout);
        std::fflush(stdout);
        return 1;
    }
    Follower follower(bus);
    // No sender is given, so signals from any player match, including ones started later. The
    // follower's address is handed over as user data, so it has to stay in place while the bus is
    // being processed.
    sd_bus_match_signal(bus, nullptr, nullptr, kPath, "org.freedesktop.DBus.Properties",
                        "PropertiesChanged", &Follower::changed, &follower);
    // MPRIS does not announce position changes through PropertiesChanged, so jumps within a track
    // need this signal.
    sd_bus_match_signal(bus, nullptr, nullptr, kPath, kPlayer, "Seeked", &Follower::changed,
                        &follower);
    // Sent by the bus itself when a name gains or loses its owner, which is how a player's start
    // or exit is noticed.
    sd_bus_match_signal(bus, nullptr, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                        "org.freedesktop.DBus", "NameOwnerChanged", &Follower::changed, &follower);

    std::string input;
    for (;;) {
        // Each call handles at most one message, so repeat until nothing is left; only then is the
        // state read, once for all of them.
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        if (follower.dirty()) follower.report();
        // Asked for anew each round, because the events sd-bus waits for change, for instance
        // while it has output queued.
        pollfd watched[2] = {
            {.fd = sd_bus_get_fd(bus), .events = short(sd_bus_get_events(bus)), .revents = 0},
            {.fd = STDIN_FILENO, .events = POLLIN, .revents = 0}};
        std::uint64_t timeout = 0;
        int milliseconds = -1;
        if (sd_bus_get_timeout(bus, &timeout) > 0 && timeout != UINT64_MAX) {
            struct timespec now {};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const std::uint64_t nowMicros =
                std::uint64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
            // sd-bus gives an absolute monotonic time, poll() wants a duration. Rounding up turns
            // 1500 µs into 2 ms; rounding down would wake too early and go round for nothing. A
            // time already past gives 0, which is also how sd-bus asks for messages it queued
            // during the blocking calls to be processed at once.
            milliseconds = timeout > nowMicros ? int((timeout - nowMicros + 999) / 1000) : 0;
        }
        if (const int held = follower.heldMilliseconds(); held >= 0) {
            if (held == 0) continue; // due now: report it
            // -1 means wait without limit, so it must not enter the minimum: min(-1, 800) would
            // sleep past the held title's due time.
            milliseconds = milliseconds < 0 ? held : std::min(milliseconds, held);
        }
        // After an interruption by a signal both revents are still 0, so the round falls through
        // and starts again.
        if (poll(watched, 2, milliseconds) < 0 && errno != EINTR) break;
        // Any event counts, not only POLLIN: a closed pipe may show just POLLHUP, and the read
        // then returns 0 and ends the loop.
        if (watched[1].revents != 0) {
            char buffer[4096];
            const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (count <= 0) break; // the application went away
            input.append(buffer, std::size_t(count));
            if (input.size() > 65536) input.clear(); // no command is that long
            for (auto newline = input.find('\n'); newline != std::string::npos;
                 newline = input.find('\n')) {
                // The view points into input, so the command has to be finished before the erase
                // below. An incomplete last line stays in input until the rest of it arrives.
                follower.command(std::string_view(input).substr(0, newline));
                input.erase(0, newline + 1);
            }
        }
        if (watched[0].revents & (POLLERR | POLLHUP)) break;
    }
    // Sends what is still queued before closing. The follower only borrows the connection and
    // makes no calls after this.
    sd_bus_flush_close_unref(bus);
    return 0;
}
