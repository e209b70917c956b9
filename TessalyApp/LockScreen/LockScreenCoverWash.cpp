/*
 * Makes a tiny, heavily blurred copy of an artwork that the cover stretches over the screen.
 * image() answers from the cache or calls blurred(), which averages the picture down to a small
 * plane, blurs it along rows and then along columns, and rounds the result to opaque pixels.
 * Colours stay in floating point until that last step, so rounding errors do not add up between
 * the passes.
 */
#include "TessalyApp/LockScreen/LockScreenCoverWash.hpp"

#include "Platform/Graphics/Bitmap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace tessaly {

using namespace platform;

namespace {

constexpr int kSide = 48;
constexpr double kSigma = 5;

struct Cached {
    LockScreenCoverWash::Picture source;
    LockScreenCoverWash::Picture wash;
};
// Holds a strong pointer to the source, so its address cannot be reused by another picture and
// match by mistake.
std::optional<Cached> last;

using Plane = std::vector<std::array<double, 3>>; // kSide * kSide pixels, row by row

// Area-averages the whole picture into 48 x 48 (the aspect ratio is not kept), over black, as
// drawing it into an opaque context does.
Plane reduced(const Bitmap& source) {
    Plane plane(kSide * kSide);
    const bool isPremultiplied = source.alphaMode() == AlphaMode::premultiplied;
    for (int y = 0; y < kSide; ++y) {
        const int y0 = y * source.height() / kSide;
        // At least one source row is read per target row, so small pictures work too: with 10
        // rows, y = 1 gives y0 = 0 and y1 = 1 where the plain division would give an empty range.
        const int y1 = std::max(y0 + 1, (y + 1) * source.height() / kSide);
        for (int x = 0; x < kSide; ++x) {
            const int x0 = x * source.width() / kSide;
            const int x1 = std::max(x0 + 1, (x + 1) * source.width() / kSide);
            std::array<double, 3> sum{};
            for (int sy = y0; sy < y1; ++sy)
                for (int sx = x0; sx < x1; ++sx) {
                    auto p = source.pixel(sx, sy);
                    // Weighting colour by alpha is what puts the picture over black: a fully
                    // transparent pixel adds nothing to the sum but still counts in the average.
                    if (!isPremultiplied) p = premultiplied(p);
                    sum[0] += p.r;
                    sum[1] += p.g;
                    sum[2] += p.b;
                }
            const double count = double((y1 - y0) * (x1 - x0));
            for (int c = 0; c < 3; ++c)
                plane[y * kSide + x][c] = sum[c] / count;
        }
    }
    return plane;
}

// One pass of the gaussian along rows (dx 1) or columns, with the edge pixels extended.
Plane blurredPass(const Plane& in, bool alongRows) {
    // Built once, on first use. Sigma 5 gives a radius of 15 and so 31 weights.
    static const std::vector<double> kernel = [] {
        const int radius = int(std::ceil(3 * kSigma));
        std::vector<double> weights(2 * radius + 1);
        double total = 0;
        for (int i = -radius; i <= radius; ++i)
            total += weights[i + radius] = std::exp(-(i * i) / (2 * kSigma * kSigma));
        // Weights that add up to 1 keep the overall brightness unchanged.
        for (auto& w : weights)
            w /= total;
        return weights;
    }();
    const int radius = int(kernel.size() / 2);
    Plane out(in.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::array<double, 3> sum{};
            for (int i = -radius; i <= radius; ++i) {
                const int sx = alongRows ? std::clamp(x + i, 0, kSide - 1) : x;
                const int sy = alongRows ? y : std::clamp(y + i, 0, kSide - 1);
                for (int c = 0; c < 3; ++c)
                    sum[c] += kernel[i + radius] * in[sy * kSide + sx][c];
            }
            out[y * kSide + x] = sum;
        }
    return out;
}

} // namespace

LockScreenCoverWash::Picture LockScreenCoverWash::blurred(const Bitmap& source) {
    if (source.isEmpty()) return nullptr;
    // A gaussian can be split by axis, so two passes of 31 reads per pixel do the work of one with
    // 961.
    const Plane plane = blurredPass(blurredPass(reduced(source), true), false);
    auto wash = std::make_shared<Bitmap>(kSide, kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const auto& p = plane[y * kSide + x];
            const auto channel = [](double v) {
                return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
            };
            wash->setPixel(x, y, {channel(p[0]), channel(p[1]), channel(p[2]), 255});
        }
    return wash;
}

LockScreenCoverWash::Picture LockScreenCoverWash::image(const Picture& source) {
    if (!source) return nullptr;
    if (last && last->source == source) return last->wash;
    auto wash = blurred(*source);
    // An empty picture gives no wash and leaves the cached entry in place.
    if (wash) last = Cached{.source = source, .wash = wash};
    return wash;
}

} // namespace tessaly
