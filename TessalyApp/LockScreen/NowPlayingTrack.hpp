#pragma once

#include <optional>
#include <string>

namespace tessaly {

// The track a player is playing, as the lock-screen cards show it.
struct NowPlayingTrack {
    std::string title; // never empty in a track made from a report
    std::string artist;
    std::string album;
    std::optional<std::string> bundleIdentifier; // the playing application, when known
    bool operator==(const NowPlayingTrack&) const = default;
};

} // namespace tessaly
