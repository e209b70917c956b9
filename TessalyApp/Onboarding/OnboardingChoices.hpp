#pragma once

#include "TessalyEngine/Effects/RainKind.hpp"

#include <optional>
#include <string>

namespace tessaly {

class SoundSettings;
class WallpaperSettings;
class WeatherSettings;

// The nine settings a tour page can change, as they were at one moment; "Skip for now" puts
// them back.
struct OnboardingChoices {
    bool rain = false;
    bool snow = false;
    bool fireflies = false;
    RainKind rainKind = RainKind::steady;
    bool sky = false;
    bool wallpaperOn = false;
    std::optional<std::string> wallpaperID;
    bool sound = false;
    bool thunder = false;
    bool operator==(const OnboardingChoices&) const = default;

    static OnboardingChoices read(const WeatherSettings& settings, const WallpaperSettings& wallpaper,
                                  const SoundSettings& sound);
    // Writes back each value that differs, in an order that leaves all nine as recorded despite
    // the weather model's couplings (rain or snow on switches the sky off, and back).
    void restore(WeatherSettings& settings, WallpaperSettings& wallpaper, SoundSettings& sound) const;
};

} // namespace tessaly
