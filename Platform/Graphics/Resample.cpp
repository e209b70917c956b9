#include "Platform/Graphics/Resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tessaly::platform {

namespace {

// Weights are fixed point with this many fraction bits; the weights of one pixel add up to one.
constexpr int kWeightBits = 14;
constexpr std::int32_t kOne = 1 << kWeightBits;

// Which source pixels one picture pixel along an axis takes, and how much of each.
struct Taps {
    int first = 0;                    // the first source pixel
    std::vector<std::int32_t> weight; // for first, first + 1, ...
};

// The taps of each of `count` picture pixels along one axis: the picture's [from, from + extent)
// shows the source's [start, start + length), which has `size` pixels.
std::vector<Taps> tapsAlong(int count, double from, double extent, double start, double length, int size) {
    const double step = length / extent; // source pixels per picture pixel
    // Reductions by less than a third keep the one-pixel window, as the canvas's filter does.
    const double window = step < 4.0 / 3 ? 1 : step;
    std::vector<Taps> taps(static_cast<std::size_t>(count));
    for (int x = 0; x < count; ++x) {
        const double centre = start + (x + 0.5 - from) * step;
        const double lo = centre - window / 2, hi = centre + window / 2;
        const int k0 = int(std::floor(lo)), k1 = int(std::ceil(hi)) - 1;
        // Pixels beyond the source count as its edge pixel.
        const int first = std::clamp(k0, 0, size - 1), last = std::clamp(k1, 0, size - 1);
        std::vector<double> exact(std::size_t(last - first + 1), 0.0);
        for (int k = k0; k <= k1; ++k) {
            const double overlap = std::min(hi, double(k + 1)) - std::max(lo, double(k));
            if (overlap > 0) exact[std::size_t(std::clamp(k, 0, size - 1) - first)] += overlap / window;
        }
        Taps& t = taps[std::size_t(x)];
        t.first = first;
        t.weight.resize(exact.size());
        std::int32_t sum = 0;
        std::size_t largest = 0;
        for (std::size_t i = 0; i < exact.size(); ++i) {
            t.weight[i] = std::int32_t(std::lround(exact[i] * kOne));
            sum += t.weight[i];
            if (exact[i] > exact[largest]) largest = i;
        }
        t.weight[largest] += kOne - sum; // rounding must not brighten or darken
    }
    return taps;
}

// How much of each picture pixel along one axis lies within [from, from + extent), 0...255.
std::vector<std::uint32_t> coverAlong(int count, double from, double extent) {
    std::vector<std::uint32_t> cover(static_cast<std::size_t>(count));
    for (int x = 0; x < count; ++x) {
        const double inside = std::min(double(x + 1), from + extent) - std::max(double(x), from);
        cover[std::size_t(x)] = std::uint32_t(std::lround(std::clamp(inside, 0.0, 1.0) * 255));
    }
    return cover;
}

} // namespace

std::optional<Bitmap> resampled(const Bitmap& source, const Rect& part, const Rect& area, int width, int height) {
    if (source.isEmpty() || source.format().layout != PixelLayout::bgra ||
        source.format().alphaMode != AlphaMode::premultiplied || width <= 0 || height <= 0 || part.width <= 0 ||
        part.height <= 0 || area.width <= 0 || area.height <= 0 || !std::isfinite(part.x + part.y + part.width + part.height) ||
        !std::isfinite(area.x + area.y + area.width + area.height))
        return std::nullopt;
    const auto columns = tapsAlong(width, area.x, area.width, part.x, part.width, source.width());
    const auto rows = tapsAlong(height, area.y, area.height, part.y, part.height, source.height());
    const auto coverX = coverAlong(width, area.x, area.width);
    const auto coverY = coverAlong(height, area.y, area.height);

    // The source rows any picture row reads, filtered across first (16 bits a channel).
    int top = source.height(), bottom = -1;
    for (const Taps& t : rows) {
        top = std::min(top, t.first);
        bottom = std::max(bottom, t.first + int(t.weight.size()) - 1);
    }
    const std::size_t across = std::size_t(width) * 4;
    std::vector<std::uint16_t> middle(across * std::size_t(bottom - top + 1));
    for (int y = top; y <= bottom; ++y) {
        const auto in = source.row(y);
        std::uint16_t* out = &middle[across * std::size_t(y - top)];
        for (int x = 0; x < width; ++x) {
            if (coverX[std::size_t(x)] == 0) continue;
            const Taps& t = columns[std::size_t(x)];
            std::uint32_t b = 0, g = 0, r = 0, a = 0;
            const std::uint8_t* p = &in[std::size_t(t.first) * 4];
            for (const std::int32_t w : t.weight) {
                b += std::uint32_t(w) * p[0];
                g += std::uint32_t(w) * p[1];
                r += std::uint32_t(w) * p[2];
                a += std::uint32_t(w) * p[3];
                p += 4;
            }
            constexpr int shift = kWeightBits - 8;
            constexpr std::uint32_t half = 1u << (shift - 1);
            out[4 * x + 0] = std::uint16_t((b + half) >> shift);
            out[4 * x + 1] = std::uint16_t((g + half) >> shift);
            out[4 * x + 2] = std::uint16_t((r + half) >> shift);
            out[4 * x + 3] = std::uint16_t((a + half) >> shift);
        }
    }

    // Then down, with each pixel's cover.
    Bitmap picture(width, height);
    std::vector<std::uint32_t> sum(across);
    for (int y = 0; y < height; ++y) {
        if (coverY[std::size_t(y)] == 0) continue;
        const Taps& t = rows[std::size_t(y)];
        std::fill(sum.begin(), sum.end(), 0u);
        for (std::size_t i = 0; i < t.weight.size(); ++i) {
            const std::uint32_t w = std::uint32_t(t.weight[i]);
            const std::uint16_t* in = &middle[across * std::size_t(t.first + int(i) - top)];
            for (std::size_t c = 0; c < across; ++c) sum[c] += w * in[c];
        }
        auto out = picture.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t cover = coverX[std::size_t(x)] * coverY[std::size_t(y)]; // 0...255²
            if (cover == 0) continue;
            // 8 + kWeightBits fraction bits to a byte, then the cover; no colour above its alpha.
            const auto channel = [&](int c) {
                const std::uint32_t value = (sum[std::size_t(4 * x + c)] + (1u << (kWeightBits + 7))) >> (kWeightBits + 8);
                return (std::min(value, 255u) * cover + 255 * 255 / 2) / (255 * 255);
            };
            const std::uint32_t alpha = channel(3);
            for (int c = 0; c < 3; ++c) out[std::size_t(4 * x + c)] = std::uint8_t(std::min(channel(c), alpha));
            out[std::size_t(4 * x + 3)] = std::uint8_t(alpha);
        }
    }
    return picture;
}

} // namespace tessaly::platform
