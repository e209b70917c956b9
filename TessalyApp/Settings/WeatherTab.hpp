#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// The two tabs of the Weather page in the window's top bar: the control deck and the presets.
enum class WeatherTab { controls, presets };

inline constexpr std::array<WeatherTab, 2> allWeatherTabs = {WeatherTab::controls, WeatherTab::presets};
// "controls", "presets".
std::string_view rawValue(WeatherTab tab);
std::optional<WeatherTab> weatherTabFromRawValue(std::string_view text);
// The tab row's titles: "Weather", "Presets" (localisation keys).
std::string_view titleKey(WeatherTab tab);

} // namespace tessaly
