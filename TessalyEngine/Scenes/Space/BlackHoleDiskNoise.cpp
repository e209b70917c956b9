/*
 * Builds the noise picture on the CPU: make() seeds one generator, fills a set of value-noise
 * grids from it, then samples them for each pixel. Red and green are weighted blends of several
 * grids, while blue comes from two grids that are one cell wide. The grids draw from the same
 * generator in turn, so the order in which they are built is part of the result.
 */
#include "TessalyEngine/Scenes/Space/BlackHoleDiskNoise.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::BlackHoleDiskNoise {
namespace {

// A 32-bit linear congruential generator; each draw is state / 2³² as a float.
struct Draws {
    // The state wraps modulo 2³². Rounding to float can yield exactly 1, as for state 4294967295.
    std::uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(state) / 4294967296.0);
    }
};

struct Layer {
    int fx = 1, fy = 1;
    // fx · (fy + 1) values; cell (i, k) is grid[k · fx + i]. The extra row lets the last band
    // blend without wrapping across.
    std::vector<float> grid;

    Layer(int fx, int fy, Draws& draws) : fx(fx), fy(fy) {
        grid.resize(static_cast<std::size_t>(fx) * (fy + 1));
        for (float& value : grid)
            value = draws.next();
    }

    // Blends the four grid values around the point, with a smoothstep easing on both axes. x
    // wraps, also when negative; y must lie in 0 to 1, where 1 lands on the extra row.
    double at(double x, double y) const {
        const double gx = x * fx;
        const double cellX = std::floor(gx);
        int i = static_cast<int>(cellX) % fx;
        if (i < 0) i += fx;
        const int k = std::min(fy - 1, static_cast<int>(std::floor(y * fy)));
        auto ease = [](double s) { return s * s * (3 - 2 * s); };
        const double sx = ease(gx - cellX);
        const double sy = ease(y * fy - k);
        const int i1 = (i + 1) % fx;
        auto g = [&](int a, int b) {
            return static_cast<double>(grid[static_cast<std::size_t>(b) * fx + a]);
        };
        const double top = g(i, k) + (g(i1, k) - g(i, k)) * sx;
        const double bottom = g(i, k + 1) + (g(i1, k + 1) - g(i, k + 1)) * sx;
        return top + (bottom - top) * sy;
    }
};

std::uint8_t toByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

std::vector<std::uint8_t> make(int width, int height, std::uint64_t seed) {
    if (width <= 0 || height <= 0) return {};
    // Only the low 32 bits of the seed count, so seeds that differ above them give the same
    // picture.
    Draws draws{static_cast<std::uint32_t>(seed)};
    struct Weighted {
        Layer layer;
        double weight;
    };
    std::vector<Weighted> red, green;
    struct Spec {
        int fx, fy;
        double weight;
    };
    const Spec redSpecs[] = {
        {3, 7, 1.0}, {6, 14, 0.6}, {12, 28, 0.4}, {24, 56, 0.25}, {48, 112, 0.15}};
    const Spec greenSpecs[] = {{16, 40, 1.0}, {32, 90, 0.7}, {64, 128, 0.5}, {128, 250, 0.3}};
    for (const Spec& spec : redSpecs)
        red.push_back({Layer(spec.fx, spec.fy, draws), spec.weight});
    for (const Spec& spec : greenSpecs)
        green.push_back({Layer(spec.fx, spec.fy, draws), spec.weight});
    const Layer ring90(1, 90, draws);
    const Layer ring220(1, 220, draws);

    auto blend = [](const std::vector<Weighted>& set, double x, double y) {
        double sum = 0, weights = 0;
        for (const auto& [layer, weight] : set) {
            sum += weight * layer.at(x, y);
            weights += weight;
        }
        // Stretches the weighted mean about 0.5, since averaging pulls values toward the middle: a
        // mean of 0.6 becomes 0.72, or byte 183. What lands outside the range is clipped by
        // toByte().
        return ((sum / weights - 0.5) * 2.2 + 0.5) * 255;
    };
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * height * 4, 255);
    for (int l = 0; l < height; ++l) {
        const double y = static_cast<double>(l) / height;
        // The rings ignore x, so one value serves the whole row.
        const std::uint8_t blue =
            toByte(((0.6 * ring90.at(0, y) + 0.4 * ring220.at(0, y) - 0.5) * 1.8 + 0.5) * 255);
        for (int m = 0; m < width; ++m) {
            const double x = static_cast<double>(m) / width;
            std::uint8_t* pixel = &bytes[(static_cast<std::size_t>(l) * width + m) * 4];
            pixel[0] = toByte(blend(red, x, y));
            pixel[1] = toByte(blend(green, x, y));
            pixel[2] = blue;
        }
    }
    return bytes;
}

} // namespace tessaly::BlackHoleDiskNoise
