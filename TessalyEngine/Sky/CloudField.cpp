/*
 * Builds a grid of cloud thickness from layered value noise and serves point lookups from it. The
 * constructor computes every cell up front, row by row on parallel workers, and thickness() then
 * only reads the grid. Each row's depth and fade are worked out once and shared by its cells. The
 * field repeats from left to right, which depends on each noise call using a period equal to its
 * horizontal factor. shared() keeps finished fields for reuse under a key of size and seed.
 */
#include "TessalyEngine/Sky/CloudField.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <string>

namespace tessaly {
namespace {

float smoothstep(float x) {
    const float c = std::min(std::max(x, 0.0f), 1.0f);
    return c * c * (3 - 2 * c);
}

// Hashes a lattice point to a repeatable value from 0 up to but not including 1. The final xor
// stays below 2^24, so it converts to float exactly.
float lattice(std::uint32_t ix, std::uint32_t iy, std::uint32_t salt) {
    std::uint32_t h = (ix * 0x85EBCA6Bu) ^ (iy * 0xC2B2AE35u ^ salt);
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return static_cast<float>((h >> 8) ^ (h >> 23)) * 0x1.0p-24f;
}

// Value noise, periodic in x with `period` lattice cells so a field tiles left to right; not
// periodic in y.
float noise(double x, double y, int period, std::uint32_t salt) {
    const double floorX = std::floor(x);
    const double floorY = std::floor(y);
    std::int64_t x0 = static_cast<std::int64_t>(floorX) % period;
    // The remainder of a negative number is negative in C++, so it is shifted back into range.
    // With period 4, x = 3.5 blends cells 3 and 0, which closes the seam.
    if (x0 < 0) x0 += period;
    const std::int64_t x1 = (x0 + 1) % period;
    const std::int64_t y0 = static_cast<std::int64_t>(floorY);
    const std::int64_t y1 = y0 + 1;
    const float fx = smoothstep(static_cast<float>(x - floorX));
    const float fy = smoothstep(static_cast<float>(y - floorY));

    const auto value = [salt](std::int64_t ix, std::int64_t iy) {
        return lattice(static_cast<std::uint32_t>(ix), static_cast<std::uint32_t>(iy), salt);
    };
    const float q00 = value(x0, y0), q10 = value(x1, y0);
    const float q01 = value(x0, y1), q11 = value(x1, y1);
    const float bottom = q00 + (q10 - q00) * fx;
    const float top = q01 + (q11 - q01) * fx;
    return bottom + (top - bottom) * fy;
}

struct Octave {
    int period;
    double depthScale;
    double offset;
    float weight;
};

constexpr std::array<Octave, 6> kOctaves = {{
    {4, 1, 0, 1.0f},
    {8, 2, 17.3, 0.54f},
    {16, 4, 34.6, 0.2916f},
    {32, 8, 51.900000000000006, 0.157464f},
    {64, 16, 69.2, 0.08503057f},
    {128, 32, 86.5, 0.04591651f},
}};
// The sum of the octave weights, which brings the layered noise back to the 0 to 1 range; it has
// to change along with them.
constexpr float kWeightSum = 2.120011f;

// What a row of the field shares: its perspective depth (rows near the bottom packed closer,
// towards the horizon) and its fade (no clouds in the lowest 3 % and the top 8 %).
struct RowTerms {
    double depth;
    float fade;
};

RowTerms rowTerms(double v) {
    const float bottomFade = smoothstep(static_cast<float>((v - 0.03) / 0.16));
    const float topFade = smoothstep(static_cast<float>((0.92 - v) * 2));
    // The exponent below 1 makes depth change fastest near v = 0, which packs the rows there. The
    // max keeps a negative base away from pow.
    return {.depth = 7.5 * std::pow(std::max(v, 0.0), 0.72), .fade = bottomFade * topFade};
}

float cloudThickness(double u, const RowTerms& row, std::uint32_t salt) {
    // Shifts the depth by up to 0.7 either way with a slow noise, so that cloud bands do not run
    // along straight rows.
    const double warped =
        row.depth +
        (static_cast<double>(noise(u * 3, row.depth * 0.6 + 40, 3, salt + 7)) - 0.5) * 1.4;
    float sum = 0;
    std::uint32_t octaveSalt = salt;
    for (const Octave& octave : kOctaves) {
        sum += octave.weight * noise(u * octave.period, warped * octave.depthScale + octave.offset,
                                     octave.period, octaveSalt);
        ++octaveSalt;
    }
    sum /= kWeightSum;
    // An average of 0.5 or less is clear sky and 0.76 or more is full cloud; 0.63 lies halfway and
    // gives 0.5 before the fade.
    return smoothstep((sum - 0.5f) / 0.26f) * row.fade;
}

constexpr std::size_t kCacheLimit = 8;

} // namespace

CloudField::CloudField(int width, int height, std::uint64_t seed, int maximumWorkers)
    : mWidth(width), mHeight(height) {
    platform::verify(width >= 1 && height >= 1, "a cloud field needs a size");
    mValues.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // Folds both halves of the seed into 32 bits, so different seeds can give the same field.
    const auto salt = static_cast<std::uint32_t>(seed ^ (seed >> 32));
    platform::concurrentPerform(
        height,
        [&](int row) {
            // Row 0 is the top of the sky, where v is close to 1. Each row writes only its own
            // stretch of the values, so the workers need no lock.
            const RowTerms terms = rowTerms(1 - (row + 0.5) / height);
            float* out = mValues.data() + static_cast<std::size_t>(row) * width;
            for (int column = 0; column < width; ++column)
                out[column] = cloudThickness((column + 0.5) / width, terms, salt);
        },
        maximumWorkers);
}

std::shared_ptr<const CloudField> CloudField::shared(int width, int height, std::uint64_t seed) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const CloudField>> cache;

    const std::string key =
        std::to_string(width) + "x" + std::to_string(height) + "-" + std::to_string(seed);
    // Held while a field is built, so simultaneous requests for one key build it once; other
    // callers wait meanwhile.
    std::lock_guard guard(lock);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    // Clearing drops only the cache's own references; fields still held by callers live on.
    if (cache.size() > kCacheLimit) cache.clear();
    auto field = std::make_shared<const CloudField>(width, height, seed);
    cache.emplace(key, field);
    return field;
}

float CloudField::thickness(double u, double v) const {
    const double wrapped = std::isfinite(u) ? u - std::floor(u) : 0;
    // u = -0.25 wraps to 0.75. For a tiny negative u the wrapped value can round to 1, and the
    // remainder then brings the column back to 0.
    const int column = static_cast<int>(wrapped * mWidth) % mWidth;
    const double rowPosition = std::isnan(v) ? 0 : (1 - v) * mHeight;
    // The clamp makes v = 0, which lands at mHeight, read the last row, and also handles values
    // outside 0 to 1.
    const int row =
        static_cast<int>(std::clamp(rowPosition, 0.0, static_cast<double>(mHeight - 1)));
    return mValues[static_cast<std::size_t>(row) * mWidth + column];
}

} // namespace tessaly
