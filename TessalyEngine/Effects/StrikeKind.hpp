#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tessaly {

// The shapes a lightning strike can take. Raw values are the names ("double" for double_, whose
// name is a C++ keyword).
enum class StrikeKind { forked, tree, sheet, crawler, distant, double_, close };

inline constexpr std::array<StrikeKind, 7> allStrikeKinds = {
    StrikeKind::forked,  StrikeKind::tree,    StrikeKind::sheet, StrikeKind::crawler,
    StrikeKind::distant, StrikeKind::double_, StrikeKind::close};

std::string_view rawValue(StrikeKind kind);
// No value for any other text.
std::optional<StrikeKind> strikeKindFromRawValue(std::string_view rawValue);

} // namespace tessaly
