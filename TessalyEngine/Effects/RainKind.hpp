#pragma once

#include "TessalyEngine/Effects/RainStyle.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// The four kinds of rain shared by the settings, sound, presets and effects. The raw value of a
// kind is its name: "drizzle", "steady", "downpour", "storm".
enum class RainKind { drizzle, steady, downpour, storm };

inline constexpr std::array<RainKind, 4> allRainKinds = {RainKind::drizzle, RainKind::steady,
                                                         RainKind::downpour, RainKind::storm};

std::string_view rawValue(RainKind kind);
// No value for any text but the four names, spelled exactly.
std::optional<RainKind> rainKindFromRawValue(std::string_view rawValue);
// The kind's row of multipliers.
RainStyle style(RainKind kind);

} // namespace tessaly
