/*
 * Flattens the current settings into text pairs for a usage report. Each value is read through the
 * getters of the objects passed in and becomes text through flag(), twoDigits() or an
 * enumeration's rawValue(), so the result holds its own strings. The station and the number of
 * custom stations are added after the fixed entries, because they need a lookup and a count.
 */
#include "TessalyApp/Telemetry/UsageSnapshot.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/RainKind.hpp"
#include "TessalyEngine/Overlay/WeatherPlacement.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

#include <algorithm>
#include <cstdio>

namespace tessaly::UsageSnapshot {

namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

// snprintf follows the C locale, which the program never changes: always a full stop.
std::string twoDigits(double value) {
    // The format rounds to two places, so 0.456 becomes "0.46". A text longer than 63 characters
    // would be cut there and still be terminated.
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

} // namespace

// The objects are only read. As a std::map, the result lists its keys in sorted order, not in the
// order written below.
std::map<std::string, std::string> settings(const WeatherSettings& weather, const WallpaperSettings& wallpaper,
                                            const SoundSettings& sound, const EnergyMonitor& energy,
                                            bool lockScreen) {
    std::map<std::string, std::string> map = {
        {"rain", flag(weather.rainOn())},
        {"snow", flag(weather.snowOn())},
        {"fireflies", flag(weather.firefliesOn())},
        {"rainAmount", twoDigits(weather.rainAmount())},
        {"snowAmount", twoDigits(weather.snowAmount())},
        {"firefliesAmount", twoDigits(weather.firefliesAmount())},
        {"wind", twoDigits(weather.wind())},
        {"rainKind", std::string(rawValue(weather.rainKind()))},
        {"lightning", std::string(rawValue(weather.lightningLevel()))},
        {"glassDrops", flag(weather.glassDropsOn())},
        {"realRefraction", flag(weather.realRefraction())},
        {"snowman", std::string(rawValue(weather.snowmanMode()))},
        {"placement", std::string(WeatherPlacements::rawValue(weather.placement()))},
        {"windowsCatchRain", flag(weather.windowsCatchRain())},
        {"windowsCatchSnow", flag(weather.windowsCatchSnow())},
        {"frameRate", std::string(rawValue(weather.frameRate()))},
        {"sky", flag(weather.skyOn())},
        {"dark", flag(weather.darkAppearance())},
        {"wallpaperOn", flag(wallpaper.isOn())},
        {"wallpaperFollowsPreset", flag(wallpaper.followsPreset())},
        {"wallpaperFollowsTime", flag(wallpaper.followsTime())},
        {"lockScreen", flag(lockScreen)},
        {"sound", flag(sound.ambientOn())},
        {"thunderSound", flag(sound.thunderOn())},
        {"volume", twoDigits(sound.volume())},
        {"presetMusic", flag(sound.presetMusic())},
        {"performance", std::string(rawValue(energy.mode()))},
        {"pauseOnBattery", flag(energy.pauseOnBattery())},
        {"pauseInLowPower", flag(energy.pauseInLowPowerMode())},
    };
    // With no station chosen the key is left out, so a reader can tell that case from "custom".
    if (const auto& station = sound.selectedStation()) {
        const auto& builtIn = Station::builtIn();
        // Only an exact match with the id of a built-in station counts as known. Any other id is
        // replaced by "custom" and so does not enter the report.
        const bool known = std::any_of(builtIn.begin(), builtIn.end(),
                                       [&](const Station& candidate) { return candidate.id == *station; });
        map["station"] = known ? *station : "custom";
    }
    // Only the count goes in, "0" when there are none, and nothing else about these stations.
    map["customStations"] = std::to_string(sound.customStations().size());
    return map;
}

} // namespace tessaly::UsageSnapshot
