#pragma once

#include "Platform/System/Forward.hpp"
#include "TessalyApp/Sound/SpotifyRemote.hpp"

#include <filesystem>
#include <memory>
#include <vector>

namespace tessaly {

// Spotify through MPRIS on the session bus ("org.mpris.MediaPlayer2.spotify"): "play track" opens
// the URI, "pause" pauses. The application counts as installed when its desktop entry is in one
// of the XDG data folders' "applications".
class MprisSpotifyRemote final : public SpotifyRemote {
public:
    static constexpr std::string_view kBusName = "org.mpris.MediaPlayer2.spotify";

    // Answers come on `loop`.
    explicit MprisSpotifyRemote(platform::MainLoopHandle loop,
                                std::vector<std::filesystem::path> applicationFolders = defaultApplicationFolders());

    // $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS' "applications" (with the
    // standard defaults), then the system-wide Flatpak exports.
    static std::vector<std::filesystem::path> defaultApplicationFolders();

    bool isInstalled() const override;
    void run(std::string_view command, std::function<void(bool)> done) override;

private:
    // One client, so that two quick commands reach Spotify in the order they were given.
    std::shared_ptr<platform::MprisClient> mPlayers;
    std::vector<std::filesystem::path> mApplicationFolders;
};

} // namespace tessaly
