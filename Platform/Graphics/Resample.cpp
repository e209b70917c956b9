#include "Platform/Graphics/Resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaly::platform {

namespace {

// Four channels of a pixel at a time.
typedef float Lanes4 __attribute__((vector_size(16)));
typedef std::int32_t Ints4 __attribute__((vector_size(16)));
typedef std::uint8_t Bytes4 __attribute__((vector_size(4)));

// Which source pixels one picture pixel along an axis takes, and how much of each.
struct Taps {
    int first = 0;                    // the first source pixel
    std::vector<float> weight; // for first, first + 1, ...; they add up to one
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
        t.weight.assign(exact.begin(), exact.end());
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
    std::vector<float> middle(across * std::size_t(bottom - top + 1));
    // The columns any picture column reads.
    int left = source.width(), right = -1;
    for (const Taps& t : columns) {
        left = std::min(left, t.first);
        right = std::max(right, t.first + int(t.weight.size()) - 1);
    }
    std::vector<Lanes4> lanes(std::size_t(right - left + 1));
    for (int y = top; y <= bottom; ++y) {
        // The row's pixels as floats once (through whole numbers: bytes to floats directly is done
        // one channel at a time), then each picture pixel's taps.
        const auto in = source.row(y);
        for (int k = left; k <= right; ++k) {
            Bytes4 pixel;
            std::memcpy(&pixel, &in[std::size_t(k) * 4], 4);
            lanes[std::size_t(k - left)] = __builtin_convertvector(__builtin_convertvector(pixel, Ints4), Lanes4);
        }
        float* out = &middle[across * std::size_t(y - top)];
        for (int x = 0; x < width; ++x) {
            if (coverX[std::size_t(x)] == 0) continue;
            const Taps& t = columns[std::size_t(x)];
            Lanes4 sum = {0, 0, 0, 0};
            const Lanes4* p = &lanes[std::size_t(t.first - left)];
            for (const float w : t.weight) sum += *p++ * w;
            std::memcpy(&out[4 * std::size_t(x)], &sum, sizeof sum);
        }
    }

    // Then down, with each pixel's cover.
    Bitmap picture(width, height);
    std::vector<float> sum(across);
    for (int y = 0; y < height; ++y) {
        if (coverY[std::size_t(y)] == 0) continue;
        const Taps& t = rows[std::size_t(y)];
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (std::size_t i = 0; i < t.weight.size(); ++i) {
            const float w = t.weight[i];
            const float* in = &middle[across * std::size_t(t.first + int(i) - top)];
            for (std::size_t c = 0; c < across; c += 4) {
                Lanes4 row, lanes;
                std::memcpy(&row, in + c, sizeof row);
                std::memcpy(&lanes, &sum[c], sizeof lanes);
                lanes += row * w;
                std::memcpy(&sum[c], &lanes, sizeof lanes);
            }
        }
        auto out = picture.row(y);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t cover = coverX[std::size_t(x)] * coverY[std::size_t(y)]; // 0...255²
            if (cover == 0) continue;
            // To bytes, then the cover; no colour above its alpha.
            std::uint32_t value[4];
            for (int c = 0; c < 4; ++c)
                value[c] = std::uint32_t(std::clamp(sum[std::size_t(4 * x + c)] + 0.5f, 0.0f, 255.0f));
            if (cover != 255 * 255)
                for (std::uint32_t& v : value) v = (v * cover + 255 * 255 / 2) / (255 * 255);
            for (int c = 0; c < 3; ++c) out[std::size_t(4 * x + c)] = std::uint8_t(std::min(value[c], value[3]));
            out[std::size_t(4 * x + 3)] = std::uint8_t(value[3]);
        }
    }
    return picture;
}

} // namespace tessaly::platform
