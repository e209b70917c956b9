/*
 * Folds the separate weather switches into one, with the caller's list carrying the kinds from a
 * switch-off to the next switch-on.
 */
#include "TessalyApp/Now/NowWeather.hpp"

namespace tessaly::NowWeather {

bool isOn(const WeatherSettings& settings) {
    return settings.rainOn() || settings.snowOn() || settings.firefliesOn();
}

void set(bool on, WeatherSettings& settings, std::vector<WeatherKind>& before) {
    if (!on) {
        // Emptied first, so the list ends up with just the kinds on at this switch-off.
        before.clear();
        for (const auto kind : allWeatherKinds)
            if (settings.isOn(kind)) before.push_back(kind);
        settings.setRainOn(false);
        settings.setSnowOn(false);
        settings.setFirefliesOn(false);
        return;
    }
    const auto kinds = before.empty() ? std::vector<WeatherKind>{settings.selectedWeather()} : before;
    for (const auto kind : kinds) settings.setOn(kind, true);
}

} // namespace tessaly::NowWeather
