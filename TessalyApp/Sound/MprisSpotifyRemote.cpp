#include "TessalyApp/Sound/MprisSpotifyRemote.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/System/MprisClient.hpp"

#include <cstdlib>

namespace tessaly {
namespace {

constexpr std::string_view kPlayTrack = "play track \"";

std::filesystem::path environmentPath(const char* name, const std::filesystem::path& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::filesystem::path(value) : fallback;
}

} // namespace

MprisSpotifyRemote::MprisSpotifyRemote(std::vector<std::filesystem::path> applicationFolders)
    : mApplicationFolders(std::move(applicationFolders)) {}

std::vector<std::filesystem::path> MprisSpotifyRemote::defaultApplicationFolders() {
    std::vector<std::filesystem::path> folders;
    const auto home = environmentPath("HOME", "/");
    folders.push_back(environmentPath("XDG_DATA_HOME", home / ".local/share") / "applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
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
    std::error_code error;
    for (const auto& folder : mApplicationFolders)
        for (const char* entry : {"spotify.desktop", "com.spotify.Client.desktop"})
            if (std::filesystem::is_regular_file(folder / entry, error)) return true;
    return false;
}

bool MprisSpotifyRemote::run(std::string_view command) {
    if (!isInstalled()) return false;
    std::optional<std::string> failure;
    if (command == "pause") {
        failure = platform::MprisClient::call(std::string(kBusName), "Pause");
    } else if (command.starts_with(kPlayTrack) && command.ends_with("\"") &&
               command.size() > kPlayTrack.size()) {
        const auto uri = command.substr(kPlayTrack.size(), command.size() - kPlayTrack.size() - 1);
        failure = platform::MprisClient::call(std::string(kBusName), "OpenUri", std::string(uri));
    } else {
        failure = "unknown command";
    }
    if (!failure) return true;
    platform::Log("quaystone.tessaly", "music")
        .error("tessaly music: Spotify did not respond (" + *failure + ")");
    return false;
}

} // namespace tessaly
