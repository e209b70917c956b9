#pragma once

#include <array>
#include <vector>

namespace tessaly {

// The outlines of the eleven rock kinds of the zen garden, as signed-distance tables measured on
// the rock sheet's alpha (so raked rings hug the drawn rocks), and the lookup into them.
namespace ZenRocks {

inline constexpr int kinds = 11;
inline constexpr int samples = 48;

// A rock's height above the sand over its width, by kind.
inline constexpr std::array<double, kinds> heightOverWidth = {
    0.335, 0.457, 0.64, 0.443, 0.477, 0.385, 0.416, 0.196, 0.411, 0.342, 0.319};

// 48 x 48 samples per kind, row-major, of the signed distance from the outline (negative inside)
// at rock-local (-1 + 2i/47, -1 + 2j/47), in rock-local units (1 = half the rock's square).
const std::vector<std::array<float, samples * samples>>& outlines();

// The signed distance of a rock-local point from the outline of `kind` (clamped to 0...10), in
// rock-local units; points outside the square add their distance from it.
double distance(int kind, double x, double y);

} // namespace ZenRocks
} // namespace tessaly
