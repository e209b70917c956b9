/*
 * Turns a performance mode into its stored text or its title, and stored text back into a mode.
 */
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

namespace tessaly {

std::string_view rawValue(PerformanceMode mode) {
    switch (mode) {
    case PerformanceMode::automatic: return "automatic";
    case PerformanceMode::maximum: return "maximum";
    case PerformanceMode::efficient: return "efficient";
    }
    // Reached only by a value outside the three enumerators, such as one cast from an integer.
    return {};
}

std::optional<PerformanceMode> performanceModeFromRawValue(std::string_view text) {
    // Compares through rawValue(), so both directions agree; case counts, and "Automatic" gives no
    // mode.
    for (PerformanceMode mode : allPerformanceModes)
        if (rawValue(mode) == text) return mode;
    return std::nullopt;
}

std::string_view title(PerformanceMode mode) {
    switch (mode) {
    case PerformanceMode::automatic: return "Automatic";
    case PerformanceMode::maximum: return "Maximum";
    case PerformanceMode::efficient: return "Efficient";
    }
    return {};
}

} // namespace tessaly
