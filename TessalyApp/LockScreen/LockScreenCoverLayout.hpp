#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <optional>

namespace tessaly {

// Where the full-screen cover puts the artwork and the lyrics column on a screen of W x H points.
struct LockScreenCoverLayout {
    double artworkSide = 0;
    platform::Point artworkCenter;
    std::optional<platform::Rect> lyricsFrame; // none without lyrics
    double lyricsScale = 1;                    // of the lyrics' side style

    LockScreenCoverLayout(platform::Size size, bool hasLyrics);
};

} // namespace tessaly
