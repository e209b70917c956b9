/*
 * Computes a gain for each sound loop from the weather and two volumes, keeping no state. All
 * gains start at 0, then the rain part and the wind part fill in theirs.
 */
#include "TessalyApp/Sound/AmbientMix.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

// NaN would pass through `clamp`, so non-finite input becomes 0.
double unit(double value) {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

double smoothstep(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

SoundLayer layerOf(RainKind kind) {
    switch (kind) {
    case RainKind::drizzle:
        return SoundLayer::rainDrizzle;
    case RainKind::steady:
        return SoundLayer::rainSteady;
    case RainKind::downpour:
        return SoundLayer::rainDownpour;
    case RainKind::storm:
        return SoundLayer::rainStorm;
    }
    return SoundLayer::rainSteady;
}

} // namespace

SoundGains AmbientMix::gains(const WeatherSound& weather, double rainVolume, double windVolume) {
    SoundGains gains;
    for (const auto layer : allSoundLayers)
        gains[layer] = 0;

    const double r = unit(weather.rain);
    const bool raining = r > 0;
    // The exponent lifts light rain: 0.25 gives about 0.44.
    const double level = raining ? std::pow(r, 0.6) : 0;
    rainVolume = unit(rainVolume);
    windVolume = unit(windVolume);

    gains[layerOf(weather.rainKind)] = rainVolume * level;
    if (weather.glassDrops) gains[SoundLayer::rainWindow] = rainVolume * level * 0.7;

    double v = std::isfinite(weather.wind) ? std::min(std::fabs(weather.wind), 1.0) : 0.0;
    // A storm brings its own wind, at least 0.45 at full rain even in calm air.
    if (weather.rainKind == RainKind::storm && raining) v = std::max(v, 0.45 * r);
    const bool snowing = weather.snow > 0;
    const double u = snowing && !raining ? 0.6 : 1.0;
    if (raining || snowing) {
        // The breeze rises from 0.03 to 0.2 and falls to half between 0.5 and 0.9, while the gale
        // grows from 0.35 to 0.85.
        gains[SoundLayer::windBreeze] = windVolume * u * smoothstep((v - 0.03) / 0.17) *
                                        (1 - 0.5 * smoothstep((v - 0.5) / 0.4));
        gains[SoundLayer::windGale] = windVolume * u * smoothstep((v - 0.35) / 0.5);
    }
    return gains;
}

} // namespace tessaly
