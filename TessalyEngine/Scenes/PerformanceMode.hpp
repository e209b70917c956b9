#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// The user's energy choice for scenes. Raw values "automatic", "maximum", "efficient"; the
// settings store the raw value under "energy.mode".
enum class PerformanceMode { automatic, maximum, efficient };

inline constexpr std::array<PerformanceMode, 3> allPerformanceModes = {
    PerformanceMode::automatic, PerformanceMode::maximum, PerformanceMode::efficient};

std::string_view rawValue(PerformanceMode mode);
// No value for any text but the three raw values.
std::optional<PerformanceMode> performanceModeFromRawValue(std::string_view text);
// "Automatic", "Maximum", "Efficient" (not localised here).
std::string_view title(PerformanceMode mode);

} // namespace tessaly
