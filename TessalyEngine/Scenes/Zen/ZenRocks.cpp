/*
 * Looks up how far a rock-local point lies from a rock's outline by blending the four nearest
 * samples of that kind's table.
 */
#include "TessalyEngine/Scenes/Zen/ZenRocks.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::ZenRocks {

const std::vector<std::array<float, samples * samples>>& outlines() {
    static const std::vector<std::array<float, samples * samples>> tables = {
#include "TessalyEngine/Scenes/Zen/ZenRocksOutlines.inc"
    };
    return tables;
}

double distance(int kind, double x, double y) {
    const auto& table = outlines()[static_cast<std::size_t>(std::clamp(kind, 0, kinds - 1))];
    // Points outside the square are first scaled onto its edge: (2, 1) reads the table at (1,
    // 0.5), and the return adds hypot(1, 0.5), about 1.118.
    const double m = std::max({std::abs(x), std::abs(y), 1.0});
    const double gx = x / m, gy = y / m;
    const double u = (0.5 * gx + 0.5) * 47, v = (0.5 * gy + 0.5) * 47;
    // At the far edge u is 47, so the cap keeps i + 1 inside the table.
    const int i = std::min(static_cast<int>(std::floor(u)), 46);
    const int j = std::min(static_cast<int>(std::floor(v)), 46);
    const double fx = u - i, fy = v - j;
    const auto at = [&](int a, int b) { return double(table[std::size_t(b) * samples + a]); };
    const double top = at(i, j) + (at(i + 1, j) - at(i, j)) * fx;
    const double bottom = at(i, j + 1) + (at(i + 1, j + 1) - at(i, j + 1)) * fx;
    return top + (bottom - top) * fy + std::hypot(x - gx, y - gy);
}

} // namespace tessaly::ZenRocks
