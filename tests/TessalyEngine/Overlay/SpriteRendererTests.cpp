/*
 * Checks the GPU sprite renderer against the same shape formulas worked out on the CPU, and
 * against pixels worked out by hand. A test renders sprites into a bitmap or a layer, and
 * compare() then maps each pixel back into the sprite's own frame, shades it with the reference
 * and reports the largest difference. The later tests cover what the formulas cannot show: the
 * turns and growth of the instance buffers, the damage carried by layer frames, the shared
 * pipeline and failures of the GPU. Changing a constant of a shape means changing it in the shader
 * and in the reference together.
 */
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Core/ShaderMath.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Overlay/SpritePipeline.hpp"
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;
using testing::pixelNear;

// Every rendering here is 48 x 32 points at 2 pixels per point.
constexpr Float2 kView{48, 32};
// The pictures are therefore 96 x 64 pixels. Pixel (48, 32) starts at the point (24, 16), and its
// centre lies a quarter point further right and down.
constexpr float kScale = 2;

// The sprite shader's maths on the CPU, straight from the shape definitions, as the reference the
// rendered pixels are held to.
namespace reference {

// Channels run from 0 to 1. The default is fully transparent, which is also what compare() expects
// outside a sprite's quad.
struct Rgba {
    float r = 0, g = 0, b = 0, a = 0;
};

using shader::clamp01;
using shader::fract;
using shader::mix;
using shader::smoothstep;

// Bilinear, clamped to the edges, on a straight bitmap whose values are colour / 255.
Rgba sample(const Bitmap& picture, float u, float v) {
    // Texel centres lie at half positions, so half a texel is taken off. With a width of 96, u =
    // 0.5 gives 47.5, an even mix of texels 47 and 48.
    const float tx = u * float(picture.width()) - 0.5f;
    const float ty = v * float(picture.height()) - 0.5f;
    // Floor, not truncation: at u = 0 the position is -0.5, which must give texel -1 and a
    // fraction of 0.5. Truncating would give texel 0 with a fraction of -0.5 and extrapolate
    // beyond the edge.
    const int x0 = int(std::floor(tx));
    const int y0 = int(std::floor(ty));
    const float fx = tx - float(x0);
    const float fy = ty - float(y0);
    // Clamping each index repeats the edge texel outwards, so a read past the border returns the
    // border's colour.
    auto texel = [&](int x, int y) {
        const auto p = picture.pixel(std::clamp(x, 0, picture.width() - 1),
                                     std::clamp(y, 0, picture.height() - 1));
        return Rgba{p.r / 255.f, p.g / 255.f, p.b / 255.f, p.a / 255.f};
    };
    const Rgba a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1),
               d = texel(x0 + 1, y0 + 1);
    auto lerp2 = [&](float pa, float pb, float pc, float pd) {
        return mix(mix(pa, pb, fx), mix(pc, pd, fx), fy);
    };
    return {lerp2(a.r, b.r, c.r, d.r), lerp2(a.g, b.g, c.g, d.g), lerp2(a.b, b.b, c.b, d.b),
            lerp2(a.a, b.a, c.a, d.a)};
}

// A point seen against a drop's outline: q is its position in half sizes with the widening taken
// out, d its distance with 1 on the outline, and body the coverage there.
struct Drop {
    Float2 q;
    float d = 0;
    float body = 0;
};

// One parameter carries two things: its whole part sets how much the drop widens downwards, its
// fraction how the edge is lumped. For k = 2.37 the widening is 0.16 + 2 x 0.1 = 0.36 and the seed
// 0.37 x 40 = 14.8.
Drop outline(Float2 p, Float2 hs, float k) {
    Drop drop;
    drop.q = {p.x / hs.x, p.y / hs.y};
    // Dividing x by a factor that grows downwards makes the drop wider at the bottom. The floor of
    // 0.2 keeps the divisor from reaching zero or turning negative high above a strongly widened
    // drop.
    drop.q.x /= std::max(1 + (0.16f + std::floor(k) * 0.1f) * drop.q.y, 0.2f);
    const float angle = std::atan2(drop.q.y, drop.q.x);
    const float seed = fract(k) * 40;
    // The two waves move the edge by at most 0.07 + 0.04, so the radius stays between 0.89 and
    // 1.11 of the plain one. extent() relies on that upper limit.
    const float lumps =
        1 + 0.07f * std::sin(3 * angle + seed) + 0.04f * std::sin(5 * angle + 1.7f * seed);
    drop.d = length(drop.q) / lumps;
    // Full inside 0.86 of the outline, then fading to nothing exactly on it.
    drop.body = 1 - smoothstep(0.86f, 1.0f, drop.d);
    return drop;
}

// The sprite's half size times how far its shape reaches past it.
Float2 extent(const Sprite& s) {
    // Only the drop shapes, numbered 5 to 8, reach past their half size. The shape number is
    // stored as a float, so it is compared halfway between whole numbers.
    if (s.params.x < 4.5f || s.params.x > 8.5f) return s.halfSize;
    // L is the largest lumped radius and w the widening used by outline(); changing either there
    // without changing it here would cut drops at the quad's edge.
    const float L = 1.11f, w = 0.16f + std::floor(s.params.y) * 0.1f;
    // The height at which the widened outline is broadest, found by setting the slope of (1 + w y)
    // sqrt(L² - y²) to zero. It needs w above zero, which holds for parameters from 0 up.
    const float y = (std::sqrt(1 + 8 * w * w * L * L) - 1) / (4 * w);
    // For k = 4.5, w is 0.56 and y about 0.457, so the width reaches about 1.28 half sizes,
    // including the 1 % margin; the height reaches 1.11.
    return {s.halfSize.x * 1.01f * (1 + w * y) * std::sqrt(L * L - y * y), s.halfSize.y * L};
}

// Distance to a segment on the y axis from -reach to reach. With a reach of 0 it is the distance
// to the centre, so a capsule as short as it is wide becomes a circle.
float segmentDistance(Float2 p, float reach) {
    return length(Float2{p.x, p.y - std::clamp(p.y, -reach, reach)});
}

// Premultiplied colour of sprite `s` at the pixel whose centre is `fragment` (drawable pixels),
// `p` being that centre in the sprite's own frame.
Rgba shade(const Sprite& s, Float2 p, Float2 fragment, Float2 drawableSize,
           const Bitmap* backdrop) {
    const Float2 hs = s.halfSize;
    const float shape = s.params.x, k = s.params.y;
    const auto& c = s.color;
    // A backdrop sprite fills its whole quad, with no edge of its own. Without a picture the
    // sampled colour stays zero, which leaves black at the sprite's alpha.
    if (shape > 8.5f) {
        Rgba seen{};
        if (backdrop)
            seen = sample(*backdrop, fragment.x / drawableSize.x, fragment.y / drawableSize.y);
        return {seen.r * c.w, seen.g * c.w, seen.b * c.w, c.w};
    }
    if (shape > 7.5f) {
        const auto drop = outline(p, hs, k);
        if (!backdrop) {
            // The sprite's own colour plays no part in a lens; only its alpha does, here cut to 8
            // %.
            const float alpha = c.w * 0.08f * drop.body;
            return {0.86f * alpha, 0.91f * alpha, 1.0f * alpha, alpha};
        }
        // The centre is in points and the fragment in pixels, so the centre is scaled by pixels
        // per point, here 96 / 48 = 2.
        const Float2 centerPx = s.center * (drawableSize.x / kView.x);
        const Float2 offset = fragment - centerPx;
        const float bend = 0.55f + 0.25f * drop.d * drop.d;
        // The minus sign reads from the opposite side of the centre, so the drop shows the picture
        // upside down and mirrored. Ten pixels to the right at d = 0.4 the bend is 0.55 + 0.25 x
        // 0.16 = 0.59, and the read lands 5.9 pixels to the left.
        const Float2 at = centerPx - offset * bend;
        const auto seen =
            sample(*backdrop, clamp01(at.x / drawableSize.x), clamp01(at.y / drawableSize.y));
        // Slightly brightened up to 0.4 of the radius, then darkened to 0.78 at the outline.
        const float light = mix(1.08f, 0.78f, smoothstep(0.4f, 1.0f, drop.d));
        const float alpha = c.w * drop.body;
        return {seen.r * light * alpha, seen.g * light * alpha, seen.b * light * alpha, alpha};
    }
    // Only the streak sets the halo; for the other shapes it stays 0 and the rim adds nothing.
    float coverage = 0, halo = 0;
    if (shape < 0.5f) {
        const float r = hs.x;
        // The segment ends one radius short of the half height, so the rounded caps end exactly at
        // it. The max keeps the segment from going negative when a streak is wider than long.
        const float d = segmentDistance(p, std::max(hs.y - r, 0.0f)) - r;
        const float core = clamp01(0.5f - d);
        const float along = clamp01(p.y / hs.y * 0.5f + 0.5f);
        // The streak is faint at its tail and full at its head, the end its axis points to: 0.45
        // at the tail, 0.45 + 0.55 x 0.25 = 0.59 in the middle, 1 at the head.
        coverage = core * mix(0.45f, 1.0f, along * along);
        // The rim fades out 1.5 points from the side and is held back where the core covers, so
        // the two never add up to more than full coverage for a k of up to 1.
        halo = (1 - smoothstep(0, 1.5f, d)) * (1 - core) * k;
    } else if (shape < 1.5f) {
        const float d = length(Float2{p.x / hs.x, p.y / hs.y});
        // The parameter is the share of the radius that fades: 0.65 fades from 0.35 outwards. At
        // least 5 % is kept, because smoothstep needs two different edges.
        coverage = 1 - smoothstep(1 - std::clamp(k, 0.05f, 1.0f), 1, d);
    } else if (shape < 2.5f) {
        const float d = length(Float2{p.x / hs.x, p.y / hs.y});
        // A band that rises from 0.55 to 0.8 of the radius, is full up to 0.85 and has gone at 1.
        coverage = smoothstep(0.55f, 0.8f, d) * (1 - smoothstep(0.85f, 1.0f, d));
    } else if (shape < 3.5f) {
        const Float2 e{hs.x - std::abs(p.x), hs.y - std::abs(p.y)};
        // The sides are cut hard at the half width, while the two ends fade over one point centred
        // on the half height.
        coverage = (e.x >= 0 ? 1.0f : 0.0f) * clamp01(e.y + 0.5f);
    } else if (shape > 4.5f) {
        // The test for drops comes before the final else, so only the line shape, number 4, is
        // left for that branch.
        const auto drop = outline(p, hs, k);
        const Float2 q = drop.q;
        if (shape < 5.5f)
            coverage = drop.body;
        else if (shape < 6.5f)
            coverage = drop.body * smoothstep(0.5f, 0.95f, drop.d) *
                       smoothstep(-0.15f, 0.7f, q.y - 0.35f * q.x);
        else
            coverage = drop.body * smoothstep(0.55f, 0.9f, drop.d) *
                       smoothstep(0.1f, 0.8f, q.y + 0.6f * q.x) *
                       (1 - smoothstep(0.92f, 1.0f, drop.d));
    } else {
        const float r = hs.x;
        const float d = segmentDistance(p, std::max(hs.y - r, 0.0f));
        // The fade starts at least 0.75 points inside the edge, so a crisp line is still smoothed:
        // radius 3 with k = 0 fades from 2.25 to 3.25. With k = 1 the start is at or below 0, and
        // the line glows outwards from its axis.
        const float inner = std::min(r * (1 - std::clamp(k, 0.0f, 1.0f)), r - 0.75f);
        const float t = 1 - smoothstep(inner, r + 0.25f, d);
        coverage = t * t;
    }
    const float alpha = c.w * coverage;
    // The rim has a fixed dark blue tint, whatever the sprite's colour, at no more than 35 % of
    // its alpha for a k of up to 1.
    const float rim = c.w * halo * 0.35f;
    return {c.x * alpha + 0.07f * rim, c.y * alpha + 0.11f * rim, c.z * alpha + 0.20f * rim,
            alpha + rim};
}

} // namespace reference

// The biggest channel difference between the picture and the reference over every pixel whose
// centre lies inside the sprite's padded quad (a hair away from its edges, where rasterisation
// may go either way); outside the quad the picture must be transparent. `covered` counts pixels
// of the reference with alpha of at least 0.2, so an empty rendering cannot pass.
struct Comparison {
    int worst = 0;
    int worstX = 0, worstY = 0;
    int covered = 0;
};

Comparison compare(const Bitmap& picture, const Sprite& s, const Bitmap* backdrop) {
    Comparison result;
    const Float2 drawableSize{float(picture.width()), float(picture.height())};
    // The axis turned by a quarter: an upright sprite with axis (0, 1) has side (1, 0), so its p.x
    // runs right and p.y runs down the screen.
    const Float2 side{s.axis.y, -s.axis.x};
    // The extra 1.5 points make room for the streak's rim, which ends at that distance.
    const Float2 padded = reference::extent(s) + Float2{1.5f, 1.5f};
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const Float2 fragment{float(x) + 0.5f, float(y) + 0.5f};
            // Pixels become points before the centre is subtracted. The projections below divide
            // by no length, so the axis has to be a unit vector.
            const Float2 offset = fragment / kScale - s.center;
            const Float2 p{offset.x * side.x + offset.y * side.y,
                           offset.x * s.axis.x + offset.y * s.axis.y};
            const float marginX = padded.x - std::abs(p.x), marginY = padded.y - std::abs(p.y);
            if (std::abs(marginX) < 0.02f || std::abs(marginY) < 0.02f) continue;
            reference::Rgba expected{};
            if (marginX > 0 && marginY > 0)
                expected = reference::shade(s, p, fragment, drawableSize, backdrop);
            if (expected.a >= 0.2f) ++result.covered;
            const auto actual = picture.pixel(x, y);
            // Clamped and rounded to the nearest level, the way a normalised 8-bit target stores a
            // value, so a remaining difference of a level or two comes from the precision of the
            // maths.
            auto byte = [](float v) { return int(std::lround(reference::clamp01(v) * 255)); };
            const int difference = std::max(
                {std::abs(actual.r - byte(expected.r)), std::abs(actual.g - byte(expected.g)),
                 std::abs(actual.b - byte(expected.b)), std::abs(actual.a - byte(expected.a))});
            // The running count is passed along because the assignment replaces the whole result;
            // leaving it out would start the count again at each new worst pixel.
            if (difference > result.worst) result = {difference, x, y, result.covered};
        }
    }
    return result;
}

struct ShapeCase {
    const char* name;
    Sprite sprite;
};

// compare() projects onto the axis without dividing by its length, so tilted cases go through
// here.
Float2 unit(float x, float y) {
    return normalize(Float2{x, y});
}

const ShapeCase kShapeCases[] = {
    {"streak without rim",
     {{24.3f, 16.2f}, {2.5f, 11}, {0, 1}, SpriteShape::streak, 0, {0.8f, 0.9f, 1, 0.9f}}},
    {"streak with rim",
     {{24.3f, 16.2f}, {2, 10}, unit(0.3f, 1), SpriteShape::streak, 1, {1, 1, 1, 0.8f}}},
    {"disc, hard edge", {{23.7f, 15.6f}, {9, 7}, {0, 1}, SpriteShape::disc, 0, {1, 0.5f, 0.2f, 1}}},
    {"disc, soft from the centre",
     {{24.2f, 16.1f}, {10, 10}, {0, 1}, SpriteShape::disc, 1, {0.3f, 0.6f, 1, 0.9f}}},
    {"ring", {{24.1f, 15.9f}, {12, 9}, unit(0.2f, 1), SpriteShape::ring, 0, {1, 1, 0.8f, 1}}},
    {"box",
     {{24.2f, 16.3f},
      {5.5f, 10},
      unit(0.6f, 0.8f),
      SpriteShape::box,
      0,
      {0.9f, 0.2f, 0.4f, 0.75f}}},
    {"line, crisp", {{24.4f, 16.1f}, {3, 12}, unit(-0.4f, 1), SpriteShape::line, 0, {1, 1, 1, 1}}},
    {"line, glow", {{24.1f, 15.8f}, {4, 13}, {1, 0}, SpriteShape::line, 1, {1, 0.9f, 0.5f, 1}}},
    {"drop body",
     {{23.9f, 16.2f}, {8, 9}, {0, 1}, SpriteShape::dropBody, 2.37f, {0.7f, 0.8f, 0.9f, 0.6f}}},
    {"drop shadow",
     {{24.3f, 15.7f}, {9, 10}, {0, 1}, SpriteShape::dropShadow, 1.61f, {0, 0, 0.1f, 0.8f}}},
    {"drop light",
     {{24.2f, 16.4f}, {9, 10}, {0, 1}, SpriteShape::dropLight, 0.83f, {1, 1, 1, 0.9f}}},
    {"lens without backdrop",
     {{24.1f, 16.1f}, {9, 10}, {0, 1}, SpriteShape::dropLens, 1.25f, {1, 1, 1, 1}}},
    {"backdrop without backdrop",
     {{24.3f, 15.9f}, {6, 4}, {0, 1}, SpriteShape::backdrop, 0, {1, 1, 1, 0.7f}}},
};

class SpriteRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        renderer = SpriteRenderer::make();
        ASSERT_NE(renderer, nullptr) << "no sprite pipeline on the system default device";
    }

    // Returns a value, which rules out a fatal assertion here; a failed rendering is recorded, and
    // the empty bitmap then fails the caller's checks on size or content.
    Bitmap render(const std::vector<Sprite>& sprites, ClearColor background = {0, 0, 0, 0}) {
        auto picture = renderer->renderImage(sprites, kView, kScale, background);
        EXPECT_TRUE(picture.has_value());
        return picture ? *picture : Bitmap{};
    }

    // A 96 x 64 backdrop whose red and green rise by 2 per texel to the right and downwards, so
    // that a bilinear read anywhere is easy to predict.
    std::shared_ptr<Texture> makeBackdrop(Bitmap& pixels) {
        // The layout matches the texture's format, so the bytes can be uploaded as they are. Alpha
        // is 255 throughout, which makes premultiplied and straight values the same for the
        // reference.
        pixels = Bitmap(96, 64, {PixelLayout::bgra, AlphaMode::premultiplied});
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                pixels.setPixel(x, y,
                                {std::uint8_t(40 + 2 * x), std::uint8_t(60 + 2 * y), 200, 255});
        auto descriptor = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, 96, 64, false);
        auto texture = renderer->device()->makeTexture(descriptor);
        texture->replaceRegion(GpuRegion::make2D(0, 0, 96, 64), 0, pixels.bytes().data(),
                               pixels.bytesPerRow());
        return texture;
    }

    std::shared_ptr<SpriteRenderer> renderer;
};

TEST_F(SpriteRendererTest, EveryShapeFollowsItsFormulaAtEveryPixel) {
    for (const auto& c : kShapeCases) {
        SCOPED_TRACE(c.name);
        const auto picture = render({c.sprite});
        ASSERT_EQ(picture.width(), 96);
        const auto result = compare(picture, c.sprite, nullptr);
        EXPECT_LE(result.worst, 2) << "at (" << result.worstX << ", " << result.worstY << ")";
        // A lens without a backdrop has an alpha of at most 0.08, below the 0.2 that counts as
        // covered, so its count is 0 by design.
        if (c.sprite.params.x != SpriteShape::dropLens) {
            EXPECT_GT(result.covered, 10);
        }
    }
}

// An upright drop (axis down the screen) is wider towards its bottom, and a sagging one is drawn
// whole: its quad holds the whole outline, so no row of it is cut straight.
TEST_F(SpriteRendererTest, DropsAreWiderAtTheBottomAndNeverCut) {
    const Sprite drop{{24, 16}, {7, 9}, {0, 1}, SpriteShape::dropBody, 4.5f, {1, 1, 1, 1}};
    const auto picture = render({drop});
    const auto widthAt = [&](float y) {
        int covered = 0;
        // Five points below the centre is row (16 + 5) x 2 = 42, five above is row 22. With a
        // widening of 0.56 the outline is scaled there by about 1.31 and 0.69, far more than the
        // six pixels asked for.
        const int row = int((drop.center.y + y) * kScale);
        for (int x = 0; x < picture.width(); ++x) covered += picture.pixel(x, row).a > 128;
        return covered;
    };
    EXPECT_GT(widthAt(5), widthAt(-5) + 6) << "bottom wider than top";
    // Every pixel follows the outline, also those beyond the half size.
    const auto result = compare(picture, drop, nullptr);
    EXPECT_LE(result.worst, 2) << "at (" << result.worstX << ", " << result.worstY << ")";
    // Nothing is drawn at the quad's edge: the outline ends inside it.
    for (int y = 0; y < picture.height(); ++y) {
        // The quad starts at 24 - 8.98 - 1.5 = 13.52 points, or pixel 27.04, so column 28 is the
        // first that lies wholly inside it. A drop cut by its quad would leave colour in this
        // column.
        const int left = int((drop.center.x - reference::extent(drop).x - 1.5f) * kScale) + 1;
        EXPECT_EQ(picture.pixel(std::max(left, 0), y).a, 0) << "row " << y;
    }
}

TEST_F(SpriteRendererTest, LensAndBackdropShapesShowTheBackdrop) {
    Bitmap pixels;
    // The bitmap behind the texture is kept, so the reference samples the same pixels that the
    // shader reads.
    renderer->setBackdrop(makeBackdrop(pixels));
    const ShapeCase cases[] = {
        {"lens", {{20.3f, 14.2f}, {9, 10}, {0, 1}, SpriteShape::dropLens, 1.25f, {1, 1, 1, 0.9f}}},
        {"lens near the edge",
         {{4.2f, 27.1f}, {7, 8}, {0, 1}, SpriteShape::dropLens, 0.4f, {1, 1, 1, 1}}},
        {"backdrop",
         {{24.3f, 15.9f}, {10, 6}, unit(0.3f, 1), SpriteShape::backdrop, 0, {1, 1, 1, 0.7f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lens near the edge reaches past the left side, so clamped reads are compared too.
        // The limit is 3 levels here, one more than for shapes that read no texture.
        const auto result = compare(render({c.sprite}), c.sprite, &pixels);
        EXPECT_LE(result.worst, 3) << "at (" << result.worstX << ", " << result.worstY << ")";
        EXPECT_GT(result.covered, 10);
    }
    // The backdrop sprite copies the screen straight through at its alpha.
    const auto picture = render({cases[2].sprite});
    // Backdrop and picture have the same size, so the pixel reads exactly texel (48, 32): 40 + 96
    // = 136 red and 60 + 64 = 124 green. The alpha is 0.7 x 255, rounded to 179.
    EXPECT_TRUE(pixelNear(picture.pixel(48, 32), premultiplied({136, 124, 200, 179}), 2));
}

// Hand-worked pixels that the shapes are known for, independent of the reference above.
TEST_F(SpriteRendererTest, KnownLooksOfColourRimAndPlaceholders) {
    // Full coverage writes the colour premultiplied.
    auto picture = render({{{24, 16}, {8, 8}, {0, 1}, SpriteShape::box, 0, {1, 1, 1, 0.5f}}});
    // 0.5 x 255 = 127.5, which rounds to 128 in all four channels.
    EXPECT_TRUE(pixelNear(picture.pixel(48, 32), {128, 128, 128, 128}, 1));

    // Without a backdrop a lens is a faint pale-blue drop at 8 % of its alpha, and a backdrop
    // sprite is black at its alpha.
    picture = render({{{12, 16}, {8, 8}, {0, 1}, SpriteShape::dropLens, 0, {1, 0, 0, 1}},
                      {{36, 16}, {8, 8}, {0, 1}, SpriteShape::backdrop, 0, {1, 1, 1, 0.6f}}});
    // The alpha is 0.08 x 255 = 20.4, and the tint of 0.86, 0.91 and 1 gives 17.5, 18.6 and 20.4.
    // The sprite's red must not show.
    EXPECT_TRUE(pixelNear(picture.pixel(24, 32), {18, 19, 20, 20}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(72, 32), {0, 0, 0, 153}, 1));

    // A white streak on a white page: the rim shows it as a dark blue-grey edge; without the
    // rim the edge is bare.
    const ClearColor white{1, 1, 1, 1};
    for (float rim : {0.0f, 1.0f}) {
        SCOPED_TRACE(rim);
        picture =
            render({{{24, 16}, {2, 10}, {0, 1}, SpriteShape::streak, rim, {1, 1, 1, 1}}}, white);
        // Three quarters of a point outside the capsule's side, where the core is gone.
        const auto edge = picture.pixel(53, 32);
        // Without a rim nothing covers this pixel. With it the halo is 0.5 and the rim's alpha 0.5
        // x 0.35 = 0.175, which over white gives about 213 for red and 219 for blue.
        if (rim == 0) {
            EXPECT_EQ(edge, (Rgba8{255, 255, 255, 255}));
        } else {
            EXPECT_LT(edge.r, 240);
            EXPECT_LT(edge.r, edge.b) << "blue-grey";
        }
        EXPECT_EQ(picture.pixel(2 * 30, 32), (Rgba8{255, 255, 255, 255}))
            << "the rim ends at 1.5 points";
    }

    // A disc of parameter 0 has the thin 5 % soft edge; of parameter 1 it fades from the centre.
    picture = render({{{12, 16}, {10, 10}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}},
                      {{36, 16}, {10, 10}, {0, 1}, SpriteShape::disc, 1, {1, 1, 1, 1}}});
    // The pixel's centre lies at 0.875 of the radius, inside the 0.95 where the hard disc starts
    // to fade. On the soft disc the pixel tested next lies at about 0.53, which leaves an alpha
    // near 118.
    EXPECT_EQ(picture.pixel(2 * 12 + 17, 32).a, 255) << "8.5 points out on the hard disc";
    EXPECT_LT(picture.pixel(2 * 36 + 10, 32).a, 200) << "5 points out on the soft disc";
}

// Renders with another view size and an opaque background, then tries sizes that round down to
// nothing: 400 x 0.002 is 0.8 of a pixel, and so is 0.4 x 2. NaN and a negative scale have to be
// turned down as well.
TEST_F(SpriteRendererTest, RenderedPictureIsScaledAndBackgroundOutsideTheSprites) {
    const std::vector<Sprite> sprites{
        {{100, 80}, {10, 10}, {0, 1}, SpriteShape::disc, 0, {1, 0, 0, 1}},
        {{300, 200}, {4, 30}, {0, 1}, SpriteShape::streak, 1, {1, 1, 1, 1}}};
    const auto picture = renderer->renderImage(sprites, {400, 300}, 2, {0.2, 0.4, 0.6, 1});
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width(), 800);
    EXPECT_EQ(picture->height(), 600);
    const Rgba8 background{51, 102, 153, 255};
    // The four corners, the middle, and the point (100, 50), which is 30 points above the disc's
    // centre and so 20 clear of its edge.
    for (auto [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {400, 300}, {200, 100}})
        EXPECT_TRUE(pixelNear(picture->pixel(x, y), background, 1)) << x << ", " << y;
    EXPECT_TRUE(pixelNear(picture->pixel(200, 160), {255, 0, 0, 255}, 1)) << "the disc's centre";

    // Less than a pixel either way, or no size at all, gives no picture.
    for (auto [view, scale] : {std::pair{Float2{400, 300}, 0.002f},
                               {Float2{0.4f, 300}, 2.0f},
                               {Float2{NAN, 300}, 2.0f},
                               {Float2{400, 300}, -1.0f}})
        EXPECT_FALSE(renderer->renderImage(sprites, view, scale, {}).has_value())
            << view.x << " x " << view.y << " at " << scale;
}

// Follows three buffers used in turn. The numbers fit 48 bytes a sprite: 1365 sprites take 65520
// bytes and fit into 65536, while 1366 take 65568, and the grown buffer is twice that, 131136.
TEST_F(SpriteRendererTest, InstanceBuffersTakeTurnsAndGrowOnlyWhenUsed) {
    const ClearColor clear{0, 0, 0, 0};
    auto frame = [&](std::size_t count) {
        const std::vector<Sprite> sprites(
            count, Sprite{{10, 10}, {1, 1}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}});
        return renderer->renderImage(sprites, kView, 1, clear).value();
    };
    // Starting from 0, three frames use buffers 1, 2 and 0, so each has been allocated once before
    // the lengths are read.
    for (int i = 0; i < 3; ++i)
        frame(1);
    EXPECT_EQ(renderer->frame(), 0) << "the first frame used buffer 1";
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(renderer->bufferLength(slot), 65536u);

    for (int i = 0; i < 3; ++i)
        frame(1365);
    for (int slot = 0; slot < 3; ++slot)
        EXPECT_EQ(renderer->bufferLength(slot), 65536u);

    frame(0);
    EXPECT_EQ(renderer->frame(), 0) << "an empty frame uses no buffer";

    frame(1366);
    EXPECT_EQ(renderer->frame(), 1);
    // Only the buffer whose turn it is grows; the other two keep their length until a large frame
    // reaches them.
    EXPECT_EQ(renderer->bufferLength(1), 131136u);
    EXPECT_EQ(renderer->bufferLength(2), 65536u);
    EXPECT_EQ(renderer->bufferLength(0), 65536u);

    // Small frames never shrink a buffer, and only the current sprites reach the GPU.
    frame(1366);
    frame(1);
    // After the second large frame in buffer 2 and the small one in buffer 0, this frame returns
    // to buffer 1, which still holds 1366 old sprites. Drawing by the buffer's length instead of
    // the list's would show their discs at (10, 10).
    const auto picture = renderer->renderImage(
        std::vector<Sprite>{{{24, 16}, {6, 6}, {0, 1}, SpriteShape::box, 0, {0, 1, 0, 1}}}, kView,
        1, clear);
    EXPECT_EQ(renderer->frame(), 1);
    EXPECT_EQ(renderer->bufferLength(1), 131136u);
    EXPECT_EQ(renderer->bufferLength(2), 131136u);
    EXPECT_EQ(renderer->bufferLength(0), 65536u);
    EXPECT_TRUE(pixelNear(picture->pixel(24, 16), {0, 255, 0, 255}, 1));
    EXPECT_TRUE(pixelNear(picture->pixel(10, 10), {0, 0, 0, 0}, 0)) << "no stale sprites";
}

TEST_F(SpriteRendererTest, DrawsIntoALayerAndClearsItWithAnEmptyList) {
    ManualMainLoopScope loop;
    auto layer = DrawableLayer::make(renderer->device());
    layer->setDrawableSize(96, 64); // 2 pixels per point
    // The frame reaches the layer only once the loop has run its completion, so the readback waits
    // until no drawable is in flight.
    auto showFrame = [&](const std::vector<Sprite>& sprites) {
        renderer->draw(sprites, *layer, kView);
        loop.loop().runUntil([&] { return layer->drawablesInFlight() == 0; });
        return layer->readBack();
    };

    auto picture = showFrame({{{10, 8}, {4, 4}, {0, 1}, SpriteShape::box, 0, {0, 0, 1, 1}}});
    ASSERT_EQ(picture.width(), 96);
    EXPECT_TRUE(pixelNear(picture.pixel(20, 16), {0, 0, 255, 255}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(40, 16), {0, 0, 0, 0}, 0));
    EXPECT_EQ(renderer->frame(), 1);

    picture = showFrame({});
    EXPECT_TRUE(pixelNear(picture.pixel(20, 16), {0, 0, 0, 0}, 0)) << "cleared to transparent";
    // An empty list still clears and presents, but it takes no turn of the instance buffers.
    EXPECT_EQ(renderer->frame(), 1);

    // A layer with no drawable to give skips the frame.
    layer->setDrawableSize(0, 0);
    renderer->draw(std::vector<Sprite>(3), *layer, kView);
    EXPECT_EQ(renderer->frame(), 1);
}

// Frames drawn into textures that held other sprites show exactly what a fully cleared frame
// shows, and carry damage that holds every changed pixel without being the whole frame.
TEST_F(SpriteRendererTest, LayerFramesClearOnlyWhereSpritesWereAndCarryTheirDamage) {
    ManualMainLoopScope loop;
    constexpr Float2 view{160, 96};
    auto layer = DrawableLayer::make(renderer->device());
    layer->setDrawableSize(320, 192);
    std::vector<std::optional<std::vector<PixelRect>>> damages;
    // The damage is read while the frame is being presented, one entry per frame. An empty
    // optional stands for a whole frame, an empty list for no change.
    layer->setPresentHandler([&](const auto&) { damages.push_back(layer->presentedDamage()); });
    const auto flake = [](float x, float y, float size) {
        return Sprite{{x, y}, {size, size}, {0, 1}, SpriteShape::disc, 0, {1, 1, 1, 1}};
    };
    const auto drop = Sprite{{120, 60}, {6, 9}, {0.6f, 0.8f}, SpriteShape::dropBody, 3.4f,
                             {0.7f, 0.8f, 0.9f, 0.8f}};
    // Sprites that move, vanish, reach past the edges and lie wholly outside.
    const std::vector<std::vector<Sprite>> frames{
        {flake(10, 10, 3), flake(150, 90, 4)},
        {flake(12, 14, 3), drop, flake(-20, 40, 3)},
        {flake(14, 18, 3), flake(158, 2, 5)},
        {},
        {flake(80, 48, 15), flake(2, 94, 4)},
        {drop},
        {flake(16, 22, 3)},
    };
    Bitmap before;
    for (std::size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE("frame " + std::to_string(index));
        renderer->draw(frames[index], *layer, view);
        loop.loop().runUntil([&] { return layer->drawablesInFlight() == 0; });
        const auto shown = layer->readBack();
        // Drawn from scratch into a picture of its own, so nothing from earlier frames can be in
        // it. At 2 pixels per point it has the layer's 320 x 192 pixels.
        const auto expected = renderer->renderImage(frames[index], view, 2, {0, 0, 0, 0});
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(shown.width(), 320);
        int wrong = 0;
        for (int y = 0; y < 192; ++y)
            for (int x = 0; x < 320; ++x)
                if (!pixelNear(shown.pixel(x, y), expected->pixel(x, y), 0)) ++wrong;
        EXPECT_EQ(wrong, 0) << "pixels that differ from a fully cleared frame";

        // Each draw presents exactly once, also the frame with no sprites, which has to wipe out
        // the ones before it.
        ASSERT_EQ(damages.size(), index + 1);
        const auto& damage = damages.back();
        if (index == 0) {
            EXPECT_FALSE(damage.has_value()) << "nothing was on show before";
        } else {
            ASSERT_TRUE(damage.has_value());
            long area = 0;
            for (const auto& rect : *damage) area += long(rect.width) * rect.height;
            // Without this bound, reporting the whole frame each time would pass the check on
            // changed pixels.
            EXPECT_LT(area, 320 * 192 / 2);
            for (int y = 0; y < 192; ++y)
                for (int x = 0; x < 320; ++x) {
                    // Compared with the frame shown before, not with the texture being drawn into,
                    // because the damage tells what changed on show.
                    if (shown.pixel(x, y) == before.pixel(x, y)) continue;
                    const bool damaged = std::any_of(damage->begin(), damage->end(), [&](auto& r) {
                        return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                    });
                    ASSERT_TRUE(damaged) << "changed pixel " << x << ", " << y << " outside the damage";
                }
        }
        before = shown;
    }

    // A new size starts over: a whole clear and no damage.
    layer->setDrawableSize(160, 96);
    renderer->draw(frames[0], *layer, view);
    loop.loop().runUntil([&] { return layer->drawablesInFlight() == 0; });
    ASSERT_EQ(damages.size(), frames.size() + 1);
    EXPECT_FALSE(damages.back().has_value());
    // The middle of the picture, where an earlier frame had its large disc; nothing of it may
    // survive the change of size.
    EXPECT_TRUE(pixelNear(layer->readBack().pixel(80, 48), {0, 0, 0, 0}, 0));
}

TEST_F(SpriteRendererTest, RenderersOnOneDeviceShareThePipeline) {
    auto other = SpriteRenderer::make(renderer->device());
    ASSERT_NE(other, nullptr);
    // The pointers are compared, so a second pipeline built from the same shader would fail. The
    // shared one matches too, because the fixture's renderer uses the default device.
    EXPECT_EQ(other->pipeline(), renderer->pipeline());
    EXPECT_EQ(SpritePipeline::shared(), renderer->pipeline());
}

TEST_F(SpriteRendererTest, FailuresGiveNoRendererOrSkipTheFrame) {
    {
        // Each fault sits in a block of its own, so it ends before the next case, which needs a
        // working device again.
        GpuFaultScope faults({.noDevice = true});
        EXPECT_EQ(SpritePipeline::make(GpuDevice::systemDefault()), nullptr);
    }
    {
        LogCapture log;
        GpuFaultScope faults({.failingCompile = true});
        // A fresh build is asked for; shared() would hand out the pipeline that the fixture's
        // renderer already uses, and nothing would be compiled.
        EXPECT_EQ(SpritePipeline::make(renderer->device()), nullptr);
        const auto records = log.records();
        ASSERT_EQ(records.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this compares the
        // beginning and leaves the reason after it free.
        EXPECT_EQ(records[0].message.rfind("Tessaly: could not build the sprite pipeline: ", 0), 0u)
            << records[0].message;
    }
    {
        GpuFaultScope faults({.noCommandBuffer = true});
        const std::vector<Sprite> sprites(2);
        EXPECT_FALSE(renderer->renderImage(sprites, kView, 1, {}).has_value());
        auto layer = DrawableLayer::make(renderer->device());
        layer->setDrawableSize(48, 32);
        renderer->draw(sprites, *layer, kView);
        EXPECT_EQ(layer->drawablesInFlight(), 0) << "the unused drawable went back";
        EXPECT_EQ(layer->presentedTexture(), nullptr);
        // Neither the failed picture nor the failed layer frame took a turn of the buffers, so the
        // index is still at its start.
        EXPECT_EQ(renderer->frame(), 0);
    }
}

} // namespace
} // namespace tessaly
