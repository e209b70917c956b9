#pragma once

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <vector>

namespace tessaly {

// The Now page's one switch for the whole weather: off remembers the kinds that were on and
// switches rain, snow and fireflies off; on brings the remembered kinds back (the selected kind
// when none were remembered). The memory lives for the run of the application.
namespace NowWeather {

bool isOn(const WeatherSettings& settings);
void set(bool on, WeatherSettings& settings, std::vector<WeatherKind>& before);

} // namespace NowWeather
} // namespace tessaly
