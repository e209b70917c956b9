#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly {

class ConvexShape;

// The six polyhedral dice of the dice table, in the order every per-kind table is built.
enum class DieKind { d4, d6, d8, d10, d12, d20 };

inline constexpr std::array<DieKind, 6> allDieKinds = {DieKind::d4,  DieKind::d6,  DieKind::d8,
                                                       DieKind::d10, DieKind::d12, DieKind::d20};

// "d4" ... "d20".
std::string_view rawValue(DieKind kind);
// Exactly one of the six raw values (case-sensitive); nothing for any other text.
std::optional<DieKind> dieKindFromRawValue(std::string_view text);
// Number of faces.
int sides(DieKind kind);
// Distance from the centre to the farthest corner at die size 1.
double radius(DieKind kind);
// The corners of the solid, unscaled, in a fixed order (the hull's face order follows from it).
std::vector<Vec3> points(DieKind kind);
// The kind's hull at size 1.
ConvexShape shape(DieKind kind);
// The number printed on each face of `shape`, in its face order.
std::vector<int> faceValues(DieKind kind, const ConvexShape& shape);

} // namespace tessaly
