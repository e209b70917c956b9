#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly {

// The tabs of the Weather section: the controls with the live preview, and the presets.
enum class WeatherTab { controls, presets };

inline constexpr std::array<WeatherTab, 2> allCases(WeatherTab) { return {WeatherTab::controls, WeatherTab::presets}; }
inline std::string title(WeatherTab tab) { return tab == WeatherTab::controls ? "Weather" : "Presets"; }

// "controls", "presets": the tab's identity.
std::string_view rawValue(WeatherTab tab);
std::optional<WeatherTab> weatherTabFromRawValue(std::string_view text);

} // namespace tessaly
