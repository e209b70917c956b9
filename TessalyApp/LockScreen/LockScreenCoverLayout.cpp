/*
 * Works out the cover's geometry as fractions of the screen size.
 */
#include "TessalyApp/LockScreen/LockScreenCoverLayout.hpp"

#include <algorithm>

namespace tessaly {

LockScreenCoverLayout::LockScreenCoverLayout(platform::Size size, bool hasLyrics) {
    const double w = size.width;
    const double h = size.height;
    lyricsScale = std::clamp(h / 1169, 0.7, 1.6);
    if (hasLyrics) {
        artworkSide = std::min(0.34 * w, 0.5 * h);
        artworkCenter = {0.28 * w, 0.44 * h};
        // Level with the artwork and as tall: at 1600 x 1000 the side is 500, so the column starts
        // at (800, 190) and measures 672 x 500.
        lyricsFrame = platform::Rect{0.5 * w, 0.44 * h - artworkSide / 2, 0.42 * w, artworkSide};
    } else {
        artworkSide = std::min(0.42 * h, 520.0);
        artworkCenter = {0.5 * w, 0.40 * h};
    }
}

} // namespace tessaly
