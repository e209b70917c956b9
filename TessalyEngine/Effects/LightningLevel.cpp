/*
 * Turns a lightning level into its raw text and back, searching the list of levels through the
 * forward mapping so that both directions share one spelling.
 */
#include "TessalyEngine/Effects/LightningLevel.hpp"

namespace tessaly {

std::string_view rawValue(LightningLevel level) {
    switch (level) {
    case LightningLevel::off: return "off";
    case LightningLevel::low: return "low";
    case LightningLevel::medium: return "medium";
    case LightningLevel::high: return "high";
    }
    // Reached only for a value outside the four enumerators.
    return "off";
}

std::optional<LightningLevel> lightningLevelFromRawValue(std::string_view text) {
    for (const LightningLevel level : allLightningLevels)
        if (rawValue(level) == text) return level;
    return std::nullopt;
}

} // namespace tessaly
