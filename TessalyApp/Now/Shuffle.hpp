#pragma once

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

class PresetSwitch;
class SoundCenter;
class WallpaperDesk;
class WallpaperSettings;

// Draws an index below the count it is given (which is at least 1), uniformly.
using RandomIndex = std::function<std::size_t(std::size_t count)>;
// The system's random source (not seeded, not reproducible).
RandomIndex systemRandomIndex();

// A usable wallpaper drawn at random: from the usable favourites when there are at least two,
// else from the usable catalogue; never the current selection unless it is the only one.
std::optional<Wallpaper> randomPick(const WallpaperSettings& wallpaper, const RandomIndex& random);

// The look Shuffle draws before anything changes.
struct ShufflePlan {
    struct Weather {
        enum class Case { keep, off, preset };
        Case which = Case::keep;
        std::string preset; // the built-in preset's id, for `preset`
        bool operator==(const Weather&) const = default;
    };
    Wallpaper wallpaper;
    Weather weather;
    std::optional<std::string> station;
    bool operator==(const ShufflePlan&) const = default;
};

// A new look for the desktop in one press: a random wallpaper, a weather that goes with it and a
// music station, applied together. The wallpaper goes on through the desk (with its live-sky
// hand-off); the ambient sound settings are never touched. Main thread only.
struct Shuffle {
    WeatherSettings& settings;
    WallpaperSettings& wallpaper;
    SoundCenter& center;
    WallpaperDesk& desk;
    PresetSwitch& presets;
    // The Weather card's memory of the kinds it switched off.
    std::vector<WeatherKind>& weatherBefore;

    // Everything drawn from the state before any change; none without a usable wallpaper.
    std::optional<ShufflePlan> draw(const RandomIndex& random) const;
    void apply(const ShufflePlan& plan) const;
    // Draws and applies, then plays the haptic tap; false (changing nothing) when there is
    // nothing to draw.
    bool surprise(const RandomIndex& random = systemRandomIndex()) const;
};

} // namespace tessaly
