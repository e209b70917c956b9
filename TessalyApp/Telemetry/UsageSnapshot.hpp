#pragma once

#include <map>
#include <string>

namespace tessaly {

class EnergyMonitor;
class SoundSettings;
class WallpaperSettings;
class WeatherSettings;

// The settings part of a usage report: one flat map of setting names to their values as text.
namespace UsageSnapshot {

// Numbers as "%.2f" whatever the locale; Booleans as "true"/"false"; enumerations by case name.
// "station" only while a station is chosen (its id when built in, else "custom").
std::map<std::string, std::string> settings(const WeatherSettings& weather, const WallpaperSettings& wallpaper,
                                            const SoundSettings& sound, const EnergyMonitor& energy,
                                            bool lockScreen);

} // namespace UsageSnapshot

} // namespace tessaly
