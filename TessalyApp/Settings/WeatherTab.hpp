#pragma once

#include <array>
#include <string>

namespace tessaly {

// The tabs of the Weather section: the controls with the live preview, and the presets.
enum class WeatherTab { controls, presets };

inline constexpr std::array<WeatherTab, 2> allCases(WeatherTab) { return {WeatherTab::controls, WeatherTab::presets}; }
inline std::string title(WeatherTab tab) { return tab == WeatherTab::controls ? "Weather" : "Presets"; }

} // namespace tessaly
