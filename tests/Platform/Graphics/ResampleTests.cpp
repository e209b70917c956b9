/*
 * Checks the resampler against the canvas, which serves as the reference. A generated
 * premultiplied picture goes through resampled() and through a high-quality canvas drawing with
 * the same part and area, and the two results are compared channel by channel within a small
 * tolerance. A second test passes pixel formats and empty sizes for which the result must be
 * empty.
 */
#include "Platform/Graphics/Resample.hpp"

#include "Platform/Graphics/Canvas.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tessaly::platform {
namespace {

// A busy picture with soft and hard edges, part transparent: stripes, a gradient and a hole.
Bitmap testPicture(int width, int height) {
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool stripe = (x / 3 + y / 5) % 2 == 0;
            // The squared radius is a sixteenth of the picture's area: at 160 by 100 it is 1000, a
            // hole about 31 pixels in radius.
            const bool hole = (x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) < width * height / 16;
            // Outside the hole, alpha falls from 255 at the left to 136 at x = 159 of 160.
            const auto a = std::uint8_t(hole ? 0 : 255 - (x * 120 / width));
            // Premultiplies, so no channel exceeds alpha: 250 at alpha 136 becomes 133, and the
            // hole is all zeros.
            const auto level = [a](int v) { return std::uint8_t(v * a / 255); };
            picture.setPixel(x, y, {level(stripe ? 250 : 20), level(y * 255 / height), level(x * 255 / width), a});
        }
    return picture;
}

// The resampled picture matches the canvas's high-quality drawing of the same part over the same
// area: reductions strong and light, an enlargement, a part of the source, and fractional edges.
TEST(Resample, MatchesTheCanvasHighQualityFilter) {
    const Bitmap source = testPicture(160, 100);
    struct Case {
        const char* name;
        Rect part, area;
        // The output size is the area's far edge rounded up: 0.4 + 99.2 = 99.6 gives 100 columns.
        int width, height;
    } const cases[] = {
        {"reduced to 0.62", {0, 0, 160, 100}, {0.4, 0.7, 99.2, 62}, 100, 63},
        {"reduced to 0.3", {0, 0, 160, 100}, {0, 0, 48, 30}, 48, 30},
        {"slightly reduced", {0, 0, 160, 100}, {0.25, 0, 140, 87.5}, 141, 88},
        {"enlarged", {0, 0, 160, 100}, {0.5, 0.5, 240, 150}, 241, 151},
        {"a part of it", {40, 20, 80, 50}, {0, 0, 50, 31.25}, 50, 32},
    };
    for (const Case& c : cases) {
        const auto fast = resampled(source, c.part, c.area, c.width, c.height);
        ASSERT_TRUE(fast) << c.name;
        Bitmap drawn(c.width, c.height);
        {
            // The scope ends the canvas before the pixels are read.
            Canvas canvas(drawn);
            canvas.drawBitmap(source, c.area, {.quality = InterpolationQuality::high, .source = c.part});
        }
        int off = 0, worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgba8 p = fast->pixel(x, y), q = drawn.pixel(x, y);
                const int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
                worst = std::max(worst, d);
                if (d > 2) ++off;
            }
        // One pixel in a hundred may differ by more than 2, so 63 of the 6300 in the first case,
        // but none by more than 4.
        EXPECT_LE(off, c.width * c.height / 100) << c.name;
        EXPECT_LE(worst, 4) << c.name;
    }
}

TEST(Resample, RefusesWhatItCannotDo) {
    const Bitmap source = testPicture(8, 8);
    EXPECT_FALSE(resampled(source.converted(PixelLayout::rgba, AlphaMode::premultiplied), {0, 0, 8, 8}, {0, 0, 4, 4}, 4, 4));
    EXPECT_FALSE(resampled(source.converted(PixelLayout::bgra, AlphaMode::straight), {0, 0, 8, 8}, {0, 0, 4, 4}, 4, 4));
    // An empty source part, a zero output width and an empty bitmap each give no result.
    EXPECT_FALSE(resampled(source, {0, 0, 0, 8}, {0, 0, 4, 4}, 4, 4));
    EXPECT_FALSE(resampled(source, {0, 0, 8, 8}, {0, 0, 4, 4}, 0, 4));
    EXPECT_FALSE(resampled(Bitmap(), {0, 0, 8, 8}, {0, 0, 4, 4}, 4, 4));
}

} // namespace
} // namespace tessaly::platform
