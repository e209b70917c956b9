/*
 * Turns two text commands, pausing and playing a track, into calls to the Spotify player over
 * MPRIS. `run` first looks for the application's desktop entry in the folders given at
 * construction, then parses the command and reports the outcome through `done`.
 */
#include "TessalyApp/Sound/MprisSpotifyRemote.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/System/MprisClient.hpp"

#include <cstdlib>

namespace tessaly {
namespace {

constexpr std::string_view kPlayTrack = "play track \"";

// A variable that is set but empty counts as unset and gives the fallback.
std::filesystem::path environmentPath(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : fallback;
}

void failed(const std::string& why) {
    platform::Log("quaystone.tessaly", "music").error("tessaly music: Spotify did not respond (" + why + ")");
}

} // namespace

MprisSpotifyRemote::MprisSpotifyRemote(platform::MainLoopHandle loop,
                                       std::vector<std::filesystem::path> applicationFolders)
    : mPlayers(std::make_shared<platform::MprisClient>(std::move(loop))), mApplicationFolders(std::move(applicationFolders)) {}

std::vector<std::filesystem::path> MprisSpotifyRemote::defaultApplicationFolders() {
    std::vector<std::filesystem::path> folders;
    const auto home = environmentPath("HOME", "/");
    folders.push_back(environmentPath("XDG_DATA_HOME", home / ".local/share") / "applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    // Empty pieces are skipped, so "/a::/b" adds "/a/applications" and "/b/applications". The loop
    // ends at the piece with no colon after it.
    while (start <= list.size()) {
        const auto end = list.find(':', start);
        const auto piece =
            list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) folders.push_back(std::filesystem::path(piece) / "applications");
        if (end == std::string::npos) break;
        start = end + 1;
    }
    folders.emplace_back("/var/lib/flatpak/exports/share/applications");
    return folders;
}

bool MprisSpotifyRemote::isInstalled() const {
    // With an error code, a folder that is absent or unreadable counts as not found instead of
    // throwing.
    std::error_code error;
    for (const auto& folder : mApplicationFolders)
        for (const char* entry : {"spotify.desktop", "com.spotify.Client.desktop"})
            if (std::filesystem::is_regular_file(folder / entry, error)) return true;
    return false;
}

// `command` is only read before this returns, as the argument is copied into its own string. When
// the application is not installed or the command is unknown, `done` is called with false before
// `run` returns.
void MprisSpotifyRemote::run(std::string_view command, std::function<void(bool)> done) {
    if (!isInstalled()) {
        if (done) done(false);
        return;
    }
    std::string method;
    std::optional<std::string> argument;
    if (command == "pause") {
        method = "Pause";
    } else if (command.starts_with(kPlayTrack) && command.ends_with("\"") && command.size() > kPlayTrack.size()) {
        method = "OpenUri";
        // Drops the prefix and the closing quote. The size test above keeps a bare prefix, which
        // itself ends in a quote, from being cut to a negative length.
        argument = std::string(command.substr(kPlayTrack.size(), command.size() - kPlayTrack.size() - 1));
    } else {
        failed("unknown command");
        if (done) done(false);
        return;
    }
    // The application may take seconds to answer, or never: the call is made off the main thread.
    mPlayers->call(std::string(kBusName), method, argument, [done = std::move(done)](std::optional<std::string> failure) {
        // An empty `failure` means the call succeeded.
        if (failure) failed(*failure);
        if (done) done(!failure);
    });
}

} // namespace tessaly
