#pragma once

#include "TessalyApp/Sound/SoundLayer.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"

#include <map>

namespace tessaly {

// What the ambient sound hears of the weather.
struct WeatherSound {
    double rain = 0; // 0…1; 0 when rain is off
    RainKind rainKind = RainKind::steady;
    double snow = 0;         // 0…1; 0 when snow is off
    double wind = 0;         // −1…1, the sign is the direction
    bool glassDrops = false; // drops are drawn on the screen glass
    bool operator==(const WeatherSound&) const = default;
};

using SoundGains = std::map<SoundLayer, double>;

// The gain of each ambient loop for a weather and the user's rain and wind volumes.
namespace AmbientMix {

// Always all seven layers; those the weather does not call for hold 0. Only the rain kind's own
// loop sounds; the window loop follows it at 0.7; the wind loops need rain or snow.
SoundGains gains(const WeatherSound& weather, double rainVolume, double windVolume);

} // namespace AmbientMix

} // namespace tessaly
