#pragma once

// The dice wallpaper seen from outside, for the desktop tests of X11 and Wayland alike: the
// settings that show it alone, and what screenshots of it tell (how much of the table changed,
// where the table is bare).

#include "Platform/Graphics/Bitmap.hpp"
#include "tests/Support/ProcessTime.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The screen once the dice rest, as `screenshot` (a std::optional<Bitmap>) shows it: pictures a
// second apart agree, and tessaly (process `pid`) idles between them, for `stillSeconds` in a
// row. A slow machine may hold the wallpaper's first picture for a while before the scene starts
// and throws the dice, or show a frame late: the screen alone would take either for rest, but
// tessaly is busy meanwhile, and idles only once the scene has stopped. None when the dice do
// not rest within `limitSeconds` (longer in a sanitizer build, whose programs run slower).
#ifndef TESSALY_TEST_WAIT_SCALE
#define TESSALY_TEST_WAIT_SCALE 1
#endif
template <typename Screenshot>
std::optional<platform::Bitmap> diceAtRest(Screenshot screenshot, int pid, int stillSeconds = 3,
                                           int limitSeconds = 60 * TESSALY_TEST_WAIT_SCALE) {
    constexpr double kIdleShare = 0.25; // of one core
    auto shot = screenshot();
    auto cpu = cpuSeconds(pid);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
    for (int still = 0; shot && cpu && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto next = screenshot();
        const auto nextCpu = cpuSeconds(pid);
        if (!next || !nextCpu) return std::nullopt;
        const bool idle = *nextCpu - *cpu < kIdleShare;
        still = changedTiles(*shot, *next) == 0 && idle ? still + 1 : 0;
        shot = std::move(next);
        cpu = nextCpu;
        if (still >= stillSeconds) return shot;
    }
    return std::nullopt;
}

// The middle of a square of bare table 160 pixels across (nothing but the dark table, no die
// nor a die's bright edge in it), away from the screen's edges and no higher than `top`; none
// when there is no such place.
inline std::optional<std::pair<int, int>> bareTable(const platform::Bitmap& shot, int top = 150) {
    constexpr int kHalf = 80;
    for (int cy = std::max(top, 150); cy + 150 < shot.height(); cy += 40)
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

// The middle of a die: of the squares 15 pixels across that are mostly light (the dice are
// light on the dark table), the one with the most light pixels; none when no die shows.
inline std::optional<std::pair<int, int>> dieOn(const platform::Bitmap& shot) {
    constexpr int kSide = 15;
    const int width = shot.width(), height = shot.height();
    // Counts of light pixels above and left of each point (a summed-area table).
    std::vector<int> sums(std::size_t(width + 1) * std::size_t(height + 1), 0);
    const auto at = [&](int x, int y) -> int& { return sums[std::size_t(y) * std::size_t(width + 1) + std::size_t(x)]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto pixel = shot.pixel(x, y);
            at(x + 1, y + 1) = int(std::max({pixel.r, pixel.g, pixel.b}) > 96) + at(x, y + 1) + at(x + 1, y) - at(x, y);
        }
    std::optional<std::pair<int, int>> found;
    int best = kSide * kSide * 2 / 3;
    for (int y = 0; y + kSide <= height; ++y)
        for (int x = 0; x + kSide <= width; ++x) {
            const int count = at(x + kSide, y + kSide) - at(x, y + kSide) - at(x + kSide, y) + at(x, y);
            if (count > best) {
                best = count;
                found = std::pair{x + kSide / 2, y + kSide / 2};
            }
        }
    return found;
}

} // namespace tessaly::testing
