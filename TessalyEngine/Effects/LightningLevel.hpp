#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// How much lightning the user asked for; stored in the settings by its raw text "off", "low",
// "medium" or "high".
enum class LightningLevel { off, low, medium, high };

inline constexpr std::array<LightningLevel, 4> allLightningLevels = {
    LightningLevel::off, LightningLevel::low, LightningLevel::medium, LightningLevel::high};

std::string_view rawValue(LightningLevel level);
// No value for any other text.
std::optional<LightningLevel> lightningLevelFromRawValue(std::string_view rawValue);

} // namespace tessaly
