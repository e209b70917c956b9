#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/BlurCache.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/TextLayout.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessaly::platform {
namespace {

constexpr double kPi = std::numbers::pi;

Bitmap canvasBitmap(int width = 100, int height = 100) { return Bitmap(width, height); }

// Straight-alpha colour of a drawn pixel, for readable expectations.
Rgba8 at(const Bitmap& bitmap, int x, int y) { return unpremultiplied(bitmap.pixel(x, y)); }

void expectPixel(const Bitmap& bitmap, int x, int y, Rgba8 expected, int tolerance,
                 const std::string& what = {}) {
    const Rgba8 actual = bitmap.pixel(x, y);
    const Rgba8 want = premultiplied(expected);
    const auto describe = [&] {
        return what + " at " + std::to_string(x) + "," + std::to_string(y) + ": got " +
               std::to_string(actual.r) + " " + std::to_string(actual.g) + " " +
               std::to_string(actual.b) + " " + std::to_string(actual.a);
    };
    EXPECT_NEAR(actual.r, want.r, tolerance) << describe();
    EXPECT_NEAR(actual.g, want.g, tolerance) << describe();
    EXPECT_NEAR(actual.b, want.b, tolerance) << describe();
    EXPECT_NEAR(actual.a, want.a, tolerance) << describe();
}

const Rgba8 kClear{0, 0, 0, 0}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};
const Color red = Color::rgb(1, 0, 0), blue = Color::rgb(0, 0, 1);

TEST(Canvas, FillsAndStrokesFollowTheirStyle) {
    Bitmap bitmap = canvasBitmap();
    {
        Canvas canvas(bitmap);
        canvas.fillRect({10, 10, 20, 20}, red);
        Path line;
        line.moveTo({10, 50});
        line.lineTo({50, 50});
        canvas.strokePath(line, blue, {.width = 4, .dashes = {}, .cap = LineCap::square});
        Path dashed;
        dashed.moveTo({0, 80});
        dashed.lineTo({100, 80});
        canvas.strokePath(dashed, red, {.width = 4, .dashes = {10, 10}});
    }
    expectPixel(bitmap, 20, 20, kRed, 0, "filled");
    expectPixel(bitmap, 9, 20, kClear, 0, "outside the fill");
    expectPixel(bitmap, 30, 20, kClear, 0, "the fill's right edge is exclusive");
    expectPixel(bitmap, 30, 50, kBlue, 0, "stroke");
    expectPixel(bitmap, 8, 49, kBlue, 0, "a square cap reaches half the width past the end");
    expectPixel(bitmap, 30, 53, kClear, 0, "beyond half the stroke width");
    expectPixel(bitmap, 5, 80, kRed, 0, "dash on");
    expectPixel(bitmap, 15, 80, kClear, 0, "dash off");
    expectPixel(bitmap, 25, 80, kRed, 0, "dash on again");
}

TEST(Canvas, ArcsAndCurvesDrawWhereTheyShould) {
    Bitmap bitmap = canvasBitmap();
    {
        Canvas canvas(bitmap);
        Path circle;
        circle.arc({50, 50}, 20, 0, 2 * kPi);
        canvas.fillPath(circle, red);
        // A quarter turn clockwise on screen from +x goes down: the lower right quadrant.
        Path wedge;
        wedge.moveTo({20, 20});
        wedge.arc({20, 20}, 15, 0, kPi / 2, ArcDirection::clockwise);
        wedge.closeSubpath();
        canvas.fillPath(wedge, blue);
    }
    expectPixel(bitmap, 50, 50, kRed, 0, "circle centre");
    expectPixel(bitmap, 50, 31, kRed, 0, "just inside the top");
    expectPixel(bitmap, 33, 33, kClear, 0, "outside the circle, inside its box");
    expectPixel(bitmap, 26, 26, kBlue, 0, "clockwise quarter");
    expectPixel(bitmap, 26, 14, kClear, 0, "the other way round is empty");

    Path rounded; // the tangent arc rounds the corner of an L
    rounded.moveTo({0, 0});
    rounded.arcTo({40, 0}, {40, 40}, 10);
    rounded.lineTo({40, 40});
    const Rect bounds = rounded.controlBounds();
    EXPECT_NEAR(bounds.maxX(), 40, 1e-9);
    const auto& last = rounded.elements()[rounded.elements().size() - 2];
    ASSERT_EQ(last.verb, Path::Verb::cubicTo);
    EXPECT_NEAR(last.points[2].x, 40, 1e-9) << "the arc ends on the second tangent";
    EXPECT_NEAR(last.points[2].y, 10, 1e-9);
}

TEST(Canvas, RoundedRectanglesKeepTheirCornersAndFallBackWhenTooTight) {
    // A wide capsule is too short for continuous corners: it becomes the circular capsule.
    EXPECT_EQ(Path::roundedRect({0, 0, 100, 20}, 10, CornerStyle::continuous),
              Path::roundedRect({0, 0, 100, 20}, 10, CornerStyle::circular));
    EXPECT_NE(Path::roundedRect({0, 0, 100, 100}, 10, CornerStyle::continuous),
              Path::roundedRect({0, 0, 100, 100}, 10, CornerStyle::circular));

    Bitmap bitmap = canvasBitmap(100, 100);
    {
        Canvas canvas(bitmap);
        Path shape;
        shape.addRoundedRect({0, 0, 100, 100}, {.topLeft = 30, .topRight = 0, .bottomRight = 10});
        canvas.fillPath(shape, red);
    }
    expectPixel(bitmap, 1, 1, kClear, 0, "rounded top-left");
    expectPixel(bitmap, 12, 12, kRed, 0, "inside the top-left curve (diagonal at ~8.8)");
    expectPixel(bitmap, 99, 0, kRed, 0, "square top-right");
    expectPixel(bitmap, 99, 99, kClear, 0, "rounded bottom-right");
    expectPixel(bitmap, 0, 99, kRed, 0, "square bottom-left");
}

TEST(Canvas, GradientsRunInTheirDirections) {
    Bitmap bitmap = canvasBitmap(100, 100);
    {
        Canvas canvas(bitmap);
        canvas.fillRect({0, 0, 100, 10},
                        LinearGradient{{0, 0}, {100, 0}, {{0, red}, {1, blue}}});
        canvas.fillRect({0, 20, 40, 40},
                        RadialGradient{{20, 40}, 0, {20, 40}, 20, {{0, red}, {1, blue}}});
        canvas.fillRect({50, 20, 40, 40},
                        ConicGradient{{70, 40}, 0, {{0, red}, {1, blue}}});
    }
    expectPixel(bitmap, 0, 5, kRed, 3, "linear start");
    expectPixel(bitmap, 99, 5, kBlue, 3, "linear end");
    expectPixel(bitmap, 50, 5, {128, 0, 127, 255}, 3, "linear middle");
    expectPixel(bitmap, 20, 40, kRed, 12, "radial centre");
    expectPixel(bitmap, 20, 30, {128, 0, 127, 255}, 8, "radial halfway");
    expectPixel(bitmap, 1, 21, kBlue, 0, "radial beyond its end circle");
    // Conic: a quarter turn clockwise from +x (straight down) is a quarter of the way.
    expectPixel(bitmap, 70, 55, {191, 0, 64, 255}, 8, "conic below the centre");
    expectPixel(bitmap, 55, 40, {128, 0, 127, 255}, 8, "conic left of the centre");
    expectPixel(bitmap, 70, 25, {64, 0, 191, 255}, 8, "conic above the centre");
}

TEST(Canvas, BlendModesCombineAsNamed) {
    struct Case { BlendMode mode; Color over; Rgba8 expected; const char* name; };
    const Color under = Color::rgb8(100, 0, 200);
    for (auto [mode, over, expected, name] :
         {Case{BlendMode::normal, Color::rgb8(100, 50, 0, 0.5f), {100, 25, 100, 255}, "normal"},
          Case{BlendMode::plusLighter, Color::rgb8(100, 50, 100), {200, 50, 255, 255}, "additive"},
          Case{BlendMode::multiply, Color::rgb8(255, 255, 128), {100, 0, 100, 255}, "multiply"},
          Case{BlendMode::clear, red, {0, 0, 0, 0}, "clear"},
          Case{BlendMode::copy, Color::rgb8(0, 255, 0, 0.5f), {0, 255, 0, 128}, "copy"}}) {
        Bitmap bitmap = canvasBitmap(10, 10);
        Canvas canvas(bitmap);
        canvas.fillRect({0, 0, 10, 10}, under);
        canvas.setBlendMode(mode);
        canvas.fillRect({0, 0, 5, 10}, over);
        expectPixel(bitmap, 2, 5, expected, 2, name);
        expectPixel(bitmap, 7, 5, {100, 0, 200, 255}, 0, std::string(name) + " outside the shape");
    }
}

TEST(Canvas, ShadowsFallOffsetAndBlurredInUserUnits) {
    Bitmap sharp = canvasBitmap(100, 100), soft = canvasBitmap(100, 100);
    {
        Canvas canvas(sharp);
        canvas.scale(2, 2);
        canvas.setShadow(Shadow{.offset = {5, 5}, .blur = 0, .color = Color::black(0.5f)});
        canvas.fillRect({10, 10, 10, 10}, red);
    }
    expectPixel(sharp, 30, 30, kRed, 0, "the shape sits over its shadow");
    expectPixel(sharp, 45, 45, {0, 0, 0, 128}, 1, "shadow offset 5 units = 10 pixels");
    expectPixel(sharp, 51, 51, kClear, 0, "past the shadow");
    {
        Canvas canvas(soft);
        canvas.setShadow(Shadow{.offset = {0, 0}, .blur = 8, .color = Color::black()});
        canvas.fillRect({40, 40, 20, 20}, red);
    }
    // Along a row leaving the shape, the shadow fades smoothly: 50 % at the edge.
    EXPECT_NEAR(soft.pixel(60, 50).a, 128, 20);
    int previous = 256;
    for (int x = 60; x < 75; ++x) {
        EXPECT_LE(soft.pixel(x, 50).a, previous) << x;
        previous = soft.pixel(x, 50).a;
    }
    EXPECT_GT(soft.pixel(64, 50).a, 5) << "blur reaches a standard deviation out";
    EXPECT_EQ(soft.pixel(80, 50).a, 0) << "and fades out after about three";
}

TEST(Canvas, GaussianBlurMatchesTheNormalDistribution) {
    // A hard vertical edge, blurred with sigma 6: the profile follows the normal CDF.
    Bitmap bitmap(120, 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 60; ++x) bitmap.setPixel(x, y, {255, 255, 255, 255});
    gaussianBlur(bitmap, 6);
    const auto expected = [](double distance) { // coverage right of the edge at distance sigmas
        return 255 * 0.5 * std::erfc(distance / std::sqrt(2.0));
    };
    for (double sigmas : {-1.0, 0.0, 1.0, 2.0})
        EXPECT_NEAR(bitmap.pixel(60 + int(sigmas * 6), 40).a, expected(sigmas + 0.5 / 6), 10)
            << sigmas << " sigma";
    EXPECT_EQ(bitmap.pixel(0, 40).a, bitmap.pixel(0, 40).r) << "colour stays premultiplied";
    EXPECT_LT(bitmap.pixel(0, 0).a, 160) << "beyond the edges counts as transparent";
}

// The blur is three box passes along each row, then three down each column, each sample the
// rounded mean of its box (outside counting as 0): worked out here the plain way, sample by
// sample, on noise, for pictures narrower and shorter than the box and with the box's width
// both small and large.
TEST(Canvas, GaussianBlurIsThreeBoxPassesEachWay) {
    const auto boxPasses = [](std::vector<int> samples, int radius) {
        const int count = int(samples.size()), width = 2 * radius + 1;
        for (int pass = 0; pass < 3; ++pass) {
            std::vector<int> out(samples.size());
            for (int i = 0; i < count; ++i) {
                int sum = 0;
                for (int j = std::max(0, i - radius); j <= std::min(count - 1, i + radius); ++j) sum += samples[j];
                out[i] = (sum + width / 2) / width;
            }
            samples = out;
        }
        return samples;
    };
    // With `bands`, runs of rows alike (a card's straight middle, longer and shorter than the box,
    // at the top edge too), which the blur copies rather than sums.
    struct Case {
        int width, height;
        double sigma;
        bool bands = false;
    };
    for (const Case& c : {Case{37, 23, 3}, Case{5, 9, 6}, Case{64, 3, 20}, Case{90, 70, 40}, Case{40, 90, 3, true},
                          Case{33, 120, 9, true}, Case{20, 30, 40, true}}) {
        Bitmap bitmap(c.width, c.height);
        std::uint32_t seed = 12345;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                seed = seed * 1664525u + 1013904223u;
                const auto a = std::uint8_t(seed >> 24);
                bitmap.setPixel(x, y, {std::uint8_t(a * ((seed >> 8) & 255) / 255), std::uint8_t(a / 2),
                                       std::uint8_t(a * ((seed >> 16) & 255) / 255), a});
            }
        if (c.bands)
            for (int y = 0; y < c.height; ++y) {
                const int like = y < 6 ? 0 : y >= c.height / 4 && y < c.height * 3 / 4 ? c.height / 4 : y == 10 ? 9 : y;
                for (int x = 0; x < c.width; ++x) bitmap.setPixel(x, y, bitmap.pixel(x, like));
            }
        int boxWidth = int(std::floor(c.sigma * 3 * std::sqrt(2 * kPi) / 4 + 0.5));
        if (boxWidth % 2 == 0) ++boxWidth;
        const int radius = boxWidth / 2;
        // channel[c][y][x]
        std::vector<std::vector<std::vector<int>>> expected(4, std::vector<std::vector<int>>(c.height, std::vector<int>(c.width)));
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgba8 p = bitmap.pixel(x, y);
                expected[0][y][x] = p.r, expected[1][y][x] = p.g, expected[2][y][x] = p.b, expected[3][y][x] = p.a;
            }
        for (auto& channel : expected) {
            for (auto& row : channel) row = boxPasses(row, radius);
            for (int x = 0; x < c.width; ++x) {
                std::vector<int> column(c.height);
                for (int y = 0; y < c.height; ++y) column[y] = channel[y][x];
                column = boxPasses(column, radius);
                for (int y = 0; y < c.height; ++y) channel[y][x] = column[y];
            }
        }
        gaussianBlur(bitmap, c.sigma);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const Rgba8 p = bitmap.pixel(x, y);
                if (p.r != expected[0][y][x] || p.g != expected[1][y][x] || p.b != expected[2][y][x] ||
                    p.a != expected[3][y][x])
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.width << " x " << c.height << ", sigma " << c.sigma << (c.bands ? ", bands" : "");
    }
}

TEST(Canvas, ClipsTransformsAndLayers) {
    Bitmap bitmap = canvasBitmap(100, 100);
    {
        Canvas canvas(bitmap);
        canvas.save();
        canvas.clip(Path::ellipse({0, 0, 40, 40}));
        canvas.fillRect({0, 0, 100, 100}, red);
        canvas.restore();
        // A layer at half opacity composites overlapping shapes once, not twice.
        canvas.beginLayer({.opacity = 0.5, .shadow = {}});
        canvas.fillRect({50, 0, 30, 30}, blue);
        canvas.fillRect({60, 10, 30, 30}, blue);
        canvas.endLayer();
        // Rotated a quarter turn around (50, 70): a horizontal bar becomes vertical.
        canvas.translate(50, 70);
        canvas.rotate(kPi / 2);
        canvas.fillRect({-20, -2, 40, 4}, red);
    }
    expectPixel(bitmap, 20, 20, kRed, 0, "inside the clip");
    expectPixel(bitmap, 2, 2, kClear, 0, "clipped corner");
    expectPixel(bitmap, 99, 99, kClear, 1, "the clip ended with restore... and nothing drew here");
    expectPixel(bitmap, 55, 5, {0, 0, 255, 128}, 1, "layer");
    expectPixel(bitmap, 70, 20, {0, 0, 255, 128}, 1, "overlap inside the layer");
    expectPixel(bitmap, 50, 85, kRed, 0, "rotated bar, below");
    expectPixel(bitmap, 65, 70, kClear, 0, "rotated bar no longer horizontal");
}

TEST(Canvas, BlurredLayersAndLayerShadows) {
    Bitmap bitmap = canvasBitmap(100, 60);
    {
        Canvas canvas(bitmap);
        canvas.beginLayer({.blur = 8, .shadow = {}});
        canvas.fillRect({10, 10, 30, 40}, red);
        canvas.endLayer();
        canvas.beginLayer({.shadow = Shadow{.offset = {6, 0}, .blur = 0, .color = Color::black()}});
        canvas.fillRect({60, 10, 20, 20}, blue);
        canvas.endLayer();
    }
    EXPECT_GT(bitmap.pixel(8, 30).a, 40) << "blur spreads past the edge";
    EXPECT_LT(bitmap.pixel(10, 30).a, 200) << "and softens it";
    expectPixel(bitmap, 25, 30, kRed, 2, "the middle stays solid");
    expectPixel(bitmap, 83, 20, {0, 0, 0, 255}, 0, "layer shadow");
    expectPixel(bitmap, 70, 20, kBlue, 0, "layer content");
}

// The largest difference of any channel between two pictures of the same size, in the part of
// `a` inside `area`.
int largestDifference(const Bitmap& a, const Bitmap& b, int left, int top, int width, int height) {
    int worst = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) {
            const Rgba8 p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b), std::abs(p.a - q.a)});
        }
    return worst;
}

// A layer's shadow is kept with the layer's pixels and used again while they stay the same: a
// layer drawn again at the same place looks as it did, and one whose content changed gets its
// own shadow, as on a canvas where nothing was drawn before at that place (a larger one).
TEST(Canvas, LayerShadowsFollowWhatTheLayerHolds) {
    BlurCache shadows;
    const auto draw = [&shadows](int size, double shapeX) {
        Bitmap bitmap = canvasBitmap(size, size);
        Canvas canvas(bitmap, &shadows);
        canvas.fillRect({0, 0, double(size), double(size)}, Color::rgb(0.9f, 0.9f, 0.9f));
        canvas.beginLayer({.shadow = Shadow{.offset = {0, 3}, .blur = 6, .color = Color::black(0.5f)}});
        canvas.fillRect({shapeX, 30, 24, 12}, red);
        canvas.endLayer();
        return bitmap;
    };
    const Bitmap first = draw(100, 30);
    const Bitmap moved = draw(100, 50);
    const Bitmap again = draw(100, 30);
    EXPECT_EQ(largestDifference(again, first, 0, 0, 100, 100), 0) << "drawn again, the same";
    EXPECT_LE(largestDifference(moved, draw(140, 50), 0, 0, 100, 100), 1) << "the moved shape's own shadow";
    EXPECT_LT(moved.pixel(70, 46).r, 215) << "its shadow falls under the shape";
    EXPECT_GT(moved.pixel(35, 46).r, 225) << "not where the shape was before";
}

// A filled shape's kept shadow is left out under the shape where an opaque fill covers it, and
// only there: the picture is the one a layer casting the same shadow gives (whose shadow is
// drawn whole), for opaque and translucent fills and for clips on whole pixels and between them.
TEST(Canvas, ShadowsUnderOpaqueShapesLookAsDrawnWhole) {
    struct Case { const char* name; float alpha; Rect clip; };
    BlurCache shadows; // kept between canvases, as a window's host keeps it
    for (const auto& [name, alpha, clip] : {Case{"opaque", 1, {0, 0, 120, 100}}, Case{"translucent", 0.6f, {0, 0, 120, 100}},
                                           Case{"opaque, clipped between pixels", 1, {10.5, 0, 100, 90.5}}}) {
        SCOPED_TRACE(name);
        const Shadow shadow{.offset = {0, 8}, .blur = 12, .color = Color::black(0.4f)};
        const Path card = Path::roundedRect({20, 15, 80, 50}, 12);
        const Color paint = Color::rgb(0.2f, 0.3f, 0.9f, alpha);
        const auto backdrop = [](Canvas& canvas) {
            canvas.fillRect({0, 0, 120, 100}, Color::rgb(0.95f, 0.95f, 0.95f));
            for (int x = 0; x < 120; x += 8) canvas.fillRect({double(x), 0, 4, 100}, Color::rgb(0.9f, 0.5f, 0.1f));
        };
        Bitmap filled = canvasBitmap(120, 100), layered = canvasBitmap(120, 100);
        for (int round = 0; round < 2; ++round) { // the second draws from the kept mask
            Canvas canvas(filled, &shadows);
            backdrop(canvas);
            canvas.clipToRect(clip);
            canvas.setShadow(shadow);
            canvas.fillPath(card, paint);
        }
        {
            Canvas canvas(layered, &shadows);
            backdrop(canvas);
            canvas.clipToRect(clip);
            canvas.beginLayer({.shadow = shadow});
            canvas.fillPath(card, paint);
            canvas.endLayer();
        }
        EXPECT_LE(largestDifference(filled, layered, 0, 0, 120, 100), 1);
        EXPECT_LT(filled.pixel(61, 70).r + 20, filled.pixel(61, 95).r) << "the shadow shows below the card";
    }
}

// A filled shape's kept shadow is kept apart from where the shape lies and from its colour, so
// the same card drawn elsewhere takes the mask blurred for the first: drawn one after another,
// cards moved by whole and half points (whole pixels at this scale) and by a quarter, in other
// sizes, corners, colours, alphas and blurs each get the picture a layer casting the same shadow
// gives, never a shadow kept for another.
// Shapes of one colour drawn again through a blur cache go through kept masks of their coverage:
// drawn at the same place, or moved by whole device pixels, they give the same pixels as their
// first drawing, and wherever they are drawn, about those of a canvas that keeps nothing.
TEST(Canvas, KeptShapesDrawAsTheShapesDo) {
    const Path card = Path::roundedRect({10.3, 8.7, 60, 37.5}, 10);
    const Path badge = Path::ellipse({16, 30, 9, 9});
    const auto draw = [&](Canvas& canvas, Point offset) {
        canvas.translate(offset.x, offset.y);
        canvas.fillPath(card, Color::rgb(0.14f, 0.14f, 0.14f));
        canvas.strokePath(card, Color::rgb(0.1f, 0.1f, 0.1f, 0.85f), {.width = 1});
        canvas.fillPath(badge, Color::black(0.45f));
        canvas.translate(-offset.x, -offset.y);
    };
    BlurCache kept;
    // Drawn at 2x, `times` times over.
    const auto drawnAt = [&](Point offset, BlurCache* cache, int times = 4) {
        Bitmap bitmap = canvasBitmap(240, 200);
        for (int i = 0; i < times; ++i) {
            Canvas canvas(bitmap, cache);
            canvas.scale(2, 2);
            canvas.fillRect({0, 0, 120, 100}, Color::rgb(0.95f, 0.95f, 0.95f));
            draw(canvas, offset);
        }
        return bitmap;
    };
    BlurCache fresh;
    const Bitmap once = drawnAt({0, 0}, &fresh, 1);
    const Bitmap first = drawnAt({0, 0}, &kept);
    EXPECT_EQ(largestDifference(first, once, 0, 0, 240, 200), 0) << "drawn the first time as through the kept masks";
    // Moved by 12.5 points: 25 device pixels; the same pixels, moved.
    const Bitmap moved = drawnAt({12.5, 12.5}, &kept);
    int worst = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 170; ++x) {
            const Rgba8 p = first.pixel(x, y), q = moved.pixel(x + 25, y + 25);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    EXPECT_EQ(worst, 0) << "moved by whole device pixels";
    for (const Point offset : {Point{0.1, 0.37}, Point{5.03, 2.71}})
        EXPECT_LE(largestDifference(drawnAt(offset, &kept), drawnAt(offset, nullptr), 0, 0, 240, 200), 16)
            << "at " << offset.x << ", " << offset.y;
}

// An outline's kept mask is composited around the inside it leaves uncovered: large outlines,
// thin and thick, straight and round, translucent, over stripes and cut by clips across their
// edges and their inside, look as a canvas that keeps nothing draws them.
TEST(Canvas, KeptOutlinesLookAsDrawnWhole) {
    struct Case { const char* name; Path outline; StrokeStyle style; Color paint; Rect clip; };
    const Rect all{0, 0, 160, 120};
    for (const auto& [name, outline, style, paint, clip] :
         {Case{"a tile's frame", Path::roundedRect({10, 10, 130, 90}, 10), {.width = 1}, Color::rgb(0.1f, 0.1f, 0.1f, 0.85f), all},
          Case{"a thick ring", Path::ellipse({20, 8, 120, 104}), {.width = 6}, Color::rgb(0.8f, 0.1f, 0.2f), all},
          Case{"cut across its inside", Path::roundedRect({10.5, 10, 129, 95.5}, 12), {.width = 2}, Color::black(0.6f),
               {30, 0, 60.5, 120}},
          Case{"cut by a band across an edge", Path::rect({6, 6, 148, 108}), {.width = 1.5}, Color::rgb(0.2f, 0.4f, 0.9f),
               {0, 100, 160, 12}}}) {
        SCOPED_TRACE(name);
        // Drawn at 2x three times over: the first time through a mask made for it, then through
        // the kept one.
        const auto drawn = [&](BlurCache* cache) {
            Bitmap bitmap = canvasBitmap(320, 240);
            for (int round = 0; round < 3; ++round) {
                Canvas canvas(bitmap, cache);
                canvas.scale(2, 2);
                canvas.fillRect(all, Color::rgb(0.95f, 0.95f, 0.95f));
                for (int x = 0; x < 160; x += 7) canvas.fillRect({double(x), 0, 3, 120}, Color::rgb(0.9f, 0.5f, 0.1f));
                canvas.clipToRect(clip);
                canvas.strokePath(outline, paint, style);
            }
            return bitmap;
        };
        BlurCache kept;
        EXPECT_LE(largestDifference(drawn(&kept), drawn(nullptr), 0, 0, 320, 240), 1);
    }
}

TEST(Canvas, KeptShadowsFollowTheShapesSizeColourAndPlace) {
    struct Case {
        const char* name;
        Rect card;
        double radius;
        Color paint;
        double blur;
    };
    const Color blue = Color::rgb(0.2f, 0.3f, 0.9f);
    const Case cases[] = {
        {"first", {20, 15, 60, 40}, 10, blue, 12},
        {"moved by whole points", {44, 31, 60, 40}, 10, blue, 12},
        {"moved by half a point", {20.5, 15.5, 60, 40}, 10, blue, 12},
        {"moved by a quarter", {20.25, 15, 60, 40}, 10, blue, 12},
        {"wider", {20, 15, 70, 40}, 10, blue, 12},
        {"shorter", {20, 15, 60, 30}, 10, blue, 12},
        {"rounder", {20, 15, 60, 40}, 16, blue, 12},
        {"another colour", {30, 25, 60, 40}, 10, Color::rgb(0.9f, 0.1f, 0.1f), 12},
        {"translucent", {30, 25, 60, 40}, 10, Color::rgb(0.2f, 0.3f, 0.9f, 0.5f), 12},
        {"a wider blur", {30, 25, 60, 40}, 10, blue, 20},
        {"back where it was first", {20, 15, 60, 40}, 10, blue, 12},
    };
    BlurCache shadows; // one for all the cases, so each may find the others' masks
    const auto backdrop = [](Canvas& canvas) {
        canvas.fillRect({0, 0, 120, 100}, Color::rgb(0.95f, 0.95f, 0.95f));
        for (int x = 0; x < 120; x += 8) canvas.fillRect({double(x), 0, 4, 100}, Color::rgb(0.9f, 0.5f, 0.1f));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Shadow shadow{.offset = {0, 6}, .blur = c.blur, .color = Color::black(0.4f)};
        const Path card = Path::roundedRect(c.card, c.radius);
        Bitmap filled = canvasBitmap(240, 200), layered = canvasBitmap(240, 200);
        {
            Canvas canvas(filled, &shadows);
            canvas.scale(2, 2);
            backdrop(canvas);
            canvas.setShadow(shadow);
            canvas.fillPath(card, c.paint);
        }
        {
            Canvas canvas(layered, &shadows);
            canvas.scale(2, 2);
            backdrop(canvas);
            canvas.beginLayer({.shadow = shadow});
            canvas.fillPath(card, c.paint);
            canvas.endLayer();
        }
        EXPECT_LE(largestDifference(filled, layered, 0, 0, 240, 200), 1);
    }
}

// Glass kept between canvases is the glass of what lies behind it now: drawn over one backdrop,
// another and the first again through one cache, each picture is the one a canvas without a
// cache blurs afresh, never the picture kept for the other backdrop.
TEST(Canvas, KeptGlassFollowsWhatLiesBehindIt) {
    const BackdropFilter filter{.blur = 12, .saturation = 1.5, .tint = Color::white(0.4f)};
    const Path panel = Path::roundedRect({20, 15, 70, 60}, 10);
    const auto draw = [&](int stripes, BlurCache* blurs) {
        Bitmap bitmap = canvasBitmap(120, 100);
        Canvas canvas(bitmap, blurs);
        canvas.fillRect({0, 0, 120, 100}, Color::rgb(0.95f, 0.95f, 0.95f));
        for (int x = 0; x < 120; x += stripes) canvas.fillRect({double(x), 0, 4, 100}, Color::rgb(0.9f, 0.5f, 0.1f));
        canvas.applyBackdrop(panel, filter);
        return bitmap;
    };
    BlurCache blurs;
    for (const int stripes : {8, 12, 8}) {
        SCOPED_TRACE(stripes);
        const Bitmap kept = draw(stripes, &blurs);
        EXPECT_EQ(largestDifference(kept, draw(stripes, nullptr), 0, 0, 120, 100), 0);
    }
    EXPECT_GT(largestDifference(draw(8, &blurs), draw(12, &blurs), 20, 15, 70, 60), 20) << "the glass shows what lies behind";
}

TEST(Canvas, BitmapsDrawScaledWithTheirInterpolation) {
    Bitmap checker(2, 2, {PixelLayout::rgba, AlphaMode::straight});
    checker.setPixel(0, 0, kRed);
    checker.setPixel(1, 1, kRed);
    checker.setPixel(1, 0, kBlue);
    checker.setPixel(0, 1, kBlue);
    Bitmap nearest = canvasBitmap(40, 20), smooth = canvasBitmap(40, 20);
    {
        Canvas canvas(nearest);
        canvas.drawBitmap(checker, {0, 0, 20, 20}, {.quality = InterpolationQuality::none, .source = {}});
        canvas.drawBitmap(checker, {20, 0, 20, 20}, {.quality = InterpolationQuality::none,
                                                     .opacity = 0.5, .source = Rect{1, 0, 1, 1}});
    }
    {
        Canvas canvas(smooth);
        canvas.drawBitmap(checker, {0, 0, 20, 20}, {.quality = InterpolationQuality::high, .source = {}});
    }
    expectPixel(nearest, 9, 9, kRed, 0, "nearest keeps blocks");
    expectPixel(nearest, 10, 9, kBlue, 0, "nearest keeps blocks");
    expectPixel(nearest, 30, 10, {0, 0, 255, 128}, 1, "source part at half opacity");
    expectPixel(nearest, 0, 0, kRed, 0, "edges stay crisp");
    expectPixel(smooth, 0, 0, kRed, 2, "edges stay crisp when smoothed");
    int mixed = 0;
    for (int x = 5; x < 15; ++x) mixed += at(smooth, x, 5).r > 40 && at(smooth, x, 5).b > 40;
    EXPECT_GE(mixed, 2) << "a smooth scale mixes neighbours";
}

// A picture wider than a 2-D surface can hold (a panorama) still draws, whole or in part.
TEST(Canvas, BitmapsBeyondTheSurfaceLimitStillDraw) {
    Bitmap panorama(40000, 4, {PixelLayout::rgba, AlphaMode::straight});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 40000; ++x) panorama.setPixel(x, y, x < 20000 ? kRed : kBlue);
    Bitmap bitmap = canvasBitmap(40, 20);
    {
        Canvas canvas(bitmap);
        canvas.drawBitmap(panorama, {0, 0, 40, 10}, {});
        canvas.drawBitmap(panorama, {0, 10, 40, 10}, {.source = Rect{30000, 0, 10000, 4}});
    }
    expectPixel(bitmap, 5, 5, kRed, 2, "left half");
    expectPixel(bitmap, 35, 5, kBlue, 2, "right half");
    expectPixel(bitmap, 5, 15, kBlue, 2, "a part of the right half");
}

TEST(Canvas, DrawingsSurviveAPngRoundTrip) {
    const testing::TemporaryDirectory folder;
    Bitmap bitmap = canvasBitmap(64, 64);
    {
        Canvas canvas(bitmap);
        canvas.setShadow(Shadow{.offset = {0, 3}, .blur = 6, .color = Color::black(0.45f)});
        canvas.fillPath(Path::roundedRect({8, 8, 48, 40}, 12), Color::rgb8(244, 244, 242));
        canvas.setShadow(std::nullopt);
        canvas.fillPath(Path::ellipse({14, 14, 11, 11}), Color::rgb8(255, 95, 87));
        canvas.drawText(TextLayout("Il", {.font = Font::system(16, FontWeight::heavy)}), {30, 20},
                        Color::rgb8(40, 200, 64));
    }
    writeImageFile(folder / "drawing.png", bitmap, ImageFormat::png);
    const Bitmap back = decodeImageFile(
        folder / "drawing.png", {.layout = PixelLayout::bgra, .alphaMode = AlphaMode::premultiplied});
    expectPixel(back, 19, 19, {255, 95, 87, 255}, 0, "button");
    expectPixel(back, 40, 30, {244, 244, 242, 255}, 0, "window body");
    EXPECT_GT(back.pixel(32, 52).a, 10) << "shadow below the window";
    int green = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 30; x < 50; ++x) green += back.pixel(x, y) == Rgba8{40, 200, 64, 255};
    EXPECT_GT(green, 20) << "solid text strokes";
    for (int y = 0; y < 64; y += 3)
        for (int x = 0; x < 64; x += 3) {
            const Rgba8 a = back.pixel(x, y), b = bitmap.pixel(x, y);
            ASSERT_LE(std::abs(a.a - b.a) + std::abs(a.r - b.r), 2) << x << "," << y;
        }
}

TEST(Canvas, TroubleInOneDrawingNeverBreaksTheNext) {
    Bitmap bitmap = canvasBitmap(20, 20);
    Canvas canvas(bitmap);
    canvas.drawBitmap(Bitmap(40000, 1), {0, 0, 20, 20}); // beyond what Cairo takes: skipped
    canvas.save();
    canvas.scale(0, 0);
    canvas.translate(5, 5);
    canvas.fillRect({0, 0, 20, 20}, red);
    canvas.restore();
    expectPixel(bitmap, 10, 10, kClear, 0, "nothing drawn while collapsed");
    Path line;
    line.moveTo({0, 10});
    line.lineTo({20, 10});
    canvas.strokePath(line, blue, {.width = 2, .dashes = {0, 0}});
    expectPixel(bitmap, 10, 10, kBlue, 0, "drawing works again, and unusable dashes draw solid");
}

TEST(Canvas, AnEmptyBitmapTakesDrawingQuietly) {
    Bitmap empty;
    Canvas canvas(empty);
    canvas.setShadow(Shadow{.offset = {2, 2}, .blur = 4});
    canvas.fillRect({0, 0, 10, 10}, ConicGradient{{0, 0}, 0, {{0, red}, {1, blue}}});
    canvas.beginLayer({.blur = 3, .shadow = {}});
    canvas.endLayer();
    EXPECT_TRUE(empty.isEmpty());
}

} // namespace
} // namespace tessaly::platform
