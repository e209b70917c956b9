/*
 * Maps the weather tabs to their identity strings and back; text that matches no tab exactly,
 * empty text included, gives nullopt.
 */
#include "TessalyApp/SettingsModels/WeatherTab.hpp"

namespace tessaly {

std::string_view rawValue(WeatherTab tab) {
    return tab == WeatherTab::presets ? "presets" : "controls";
}

std::optional<WeatherTab> weatherTabFromRawValue(std::string_view text) {
    for (WeatherTab tab : allCases(WeatherTab{}))
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

} // namespace tessaly
