#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// Where the weather panels stand: over the user's windows, or just above the desktop behind
// them (where glass drops, the snowman, snowballs and refraction are off).
enum class WeatherPlacement { overWindows, behindWindows };

namespace WeatherPlacements {

inline constexpr std::array<WeatherPlacement, 2> allCases{WeatherPlacement::overWindows,
                                                          WeatherPlacement::behindWindows};

constexpr std::string_view rawValue(WeatherPlacement placement) {
    return placement == WeatherPlacement::overWindows ? "overWindows" : "behindWindows";
}

// No value for any other text.
constexpr std::optional<WeatherPlacement> fromRawValue(std::string_view text) {
    for (const auto placement : allCases)
        if (rawValue(placement) == text) return placement;
    return std::nullopt;
}

} // namespace WeatherPlacements

} // namespace tessaly
