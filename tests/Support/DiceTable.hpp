#pragma once

// The dice wallpaper seen from outside, for the desktop tests of X11 and Wayland alike: the
// settings that show it alone, and what screenshots of it tell (how much of the table changed,
// where the table is bare).

#include "Platform/Graphics/Bitmap.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace tessaly::testing {

// The dice wallpaper on the desktop: past the first launch, no weather, sky or sound beside it.
inline const std::string kDiceWallpaper = "<key>onboardingCompleted</key><true/><key>askedAccessibilityOnce</key><true/>"
                                          "<key>wallpaper.on</key><true/><key>wallpaper.selected</key><string>dice</string>"
                                          "<key>wallpaper.followsPreset</key><false/><key>wallpaper.followsTime</key><false/>"
                                          "<key>wallpaper.lockScreen</key><false/>"
                                          "<key>weather.rainOn</key><false/><key>weather.snowOn</key><false/>"
                                          "<key>weather.firefliesOn</key><false/><key>weather.glassDropsOn</key><false/>"
                                          "<key>sky.on</key><false/><key>sound.ambientOn</key><false/>";

// The tiles of 40 x 40 pixels in which `after` differs from `before`: a tenth of their pixels
// or more changed clearly.
inline int changedTiles(const platform::Bitmap& before, const platform::Bitmap& after) {
    constexpr int kTile = 40;
    int changed = 0;
    for (int top = 0; top + kTile <= after.height(); top += kTile)
        for (int left = 0; left + kTile <= after.width(); left += kTile) {
            int differing = 0;
            for (int y = top; y < top + kTile; y += 2)
                for (int x = left; x < left + kTile; x += 2) {
                    const auto a = after.pixel(x, y), b = before.pixel(x, y);
                    differing += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 40;
                }
            changed += differing * 10 >= (kTile / 2) * (kTile / 2);
        }
    return changed;
}

// The middle of a square of bare table 160 pixels across (nothing but the dark table, no die
// nor a die's bright edge in it), away from the screen's edges; none when there is no such place.
inline std::optional<std::pair<int, int>> bareTable(const platform::Bitmap& shot) {
    constexpr int kHalf = 80;
    for (int cy = 150; cy + 150 < shot.height(); cy += 40)
        for (int cx = 150; cx + 150 < shot.width(); cx += 40) {
            bool bare = true;
            for (int y = cy - kHalf; y < cy + kHalf && bare; y += 3)
                for (int x = cx - kHalf; x < cx + kHalf && bare; x += 3) {
                    const auto pixel = shot.pixel(x, y);
                    bare = std::max({pixel.r, pixel.g, pixel.b}) < 90;
                }
            if (bare) return std::pair{cx, cy};
        }
    return std::nullopt;
}

} // namespace tessaly::testing
