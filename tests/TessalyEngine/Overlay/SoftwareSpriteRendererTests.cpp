#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"

#include "Platform/Windowing/PixelLayer.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;

constexpr Float2 kCpuView{160, 100};

// One sprite of every shape the CPU draws, some turned, in the colours the weather uses.
std::vector<Sprite> everySpriteShape() {
    const Float2 upright{0, 1};
    const Float2 turned{std::sin(0.5f), std::cos(0.5f)};
    return {
        Sprite({15, 20}, {2, 12}, turned, SpriteShape::streak, 0.8f, {0.8f, 0.85f, 0.95f, 0.9f}),
        Sprite({40, 20}, {8, 8}, upright, SpriteShape::disc, 0.65f, {1, 1, 1, 0.9f}),
        Sprite({65, 20}, {10, 6}, turned, SpriteShape::ring, 0, {0.9f, 0.95f, 1, 0.8f}),
        Sprite({90, 20}, {6, 9}, upright, SpriteShape::box, 0, {0.64f, 0.72f, 0.88f, 0.9f}),
        Sprite({115, 20}, {1.5f, 10}, turned, SpriteShape::line, 0.4f, {1, 0.97f, 0.8f, 1}),
        Sprite({20, 65}, {9, 11}, upright, SpriteShape::dropBody, 2.37f, {0.7f, 0.8f, 0.9f, 0.5f}),
        Sprite({50, 65}, {9, 11}, upright, SpriteShape::dropShadow, 1.61f, {0.1f, 0.1f, 0.2f, 0.6f}),
        Sprite({80, 65}, {9, 11}, turned, SpriteShape::dropLight, 3.12f, {1, 1, 1, 0.8f}),
        Sprite({110, 65}, {9, 11}, upright, SpriteShape::dropLens, 2.5f, {1, 1, 1, 1}),
        // Overlapping, so the blending order shows.
        Sprite({140, 60}, {10, 10}, upright, SpriteShape::disc, 0.3f, {1, 0.5f, 0.2f, 0.7f}),
        Sprite({146, 66}, {8, 8}, upright, SpriteShape::disc, 0.9f, {0.2f, 0.4f, 1, 0.6f}),
    };
}

int largestChannelDifference(Rgba8 a, Rgba8 b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// The CPU draws what the sprite shader draws: every shape, turned or not, blended in order.
TEST(SoftwareSpriteRendererTest, DrawsEveryShapeAsTheGpuDoes) {
    auto gpu = SpriteRenderer::make();
    if (!gpu) GTEST_SKIP() << "no sprite renderer on the default device";
    const auto sprites = everySpriteShape();
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(scale);
        const auto expected = gpu->renderImage(sprites, kCpuView, scale, {0, 0, 0, 0});
        const auto drawn = SoftwareSpriteRenderer::renderImage(sprites, kCpuView, scale, {0, 0, 0, 0});
        ASSERT_TRUE(expected && drawn);
        ASSERT_EQ(drawn->width(), expected->width());
        ASSERT_EQ(drawn->height(), expected->height());
        long covered = 0, off = 0;
        int worst = 0;
        for (int y = 0; y < drawn->height(); ++y)
            for (int x = 0; x < drawn->width(); ++x) {
                const int difference = largestChannelDifference(drawn->pixel(x, y), expected->pixel(x, y));
                if (expected->pixel(x, y).a > 0 || drawn->pixel(x, y).a > 0) ++covered;
                if (difference > 2) ++off;
                worst = std::max(worst, difference);
            }
        EXPECT_GT(covered, 1000);
        EXPECT_LE(off, covered / 200) << "pixels more than 2 levels from the GPU's; worst " << worst;
        EXPECT_LE(worst, 24);
    }
}

// Checks one incremental frame against a whole one and the frame before: the picture is what a
// fresh drawing of the sprites gives, and outside the damage no pixel changed.
void expectSoundFrame(const PixelLayer& layer, const Bitmap& before, std::span<const Sprite> sprites,
                      Float2 view) {
    const auto whole = SoftwareSpriteRenderer::renderImage(sprites, view, 1, {0, 0, 0, 0});
    ASSERT_TRUE(whole);
    ASSERT_TRUE(layer.pixels() == *whole) << "the incremental frame differs from a whole one";
    const auto& damage = layer.presentedDamage();
    if (!damage) return;
    std::vector<std::uint8_t> damaged(std::size_t(whole->width()) * std::size_t(whole->height()), 0);
    for (const auto& rect : *damage) {
        ASSERT_TRUE(rect.x >= 0 && rect.y >= 0 && rect.width > 0 && rect.height > 0 &&
                    rect.x + rect.width <= whole->width() && rect.y + rect.height <= whole->height());
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                auto& mark = damaged[std::size_t(y) * std::size_t(whole->width()) + std::size_t(x)];
                ASSERT_EQ(mark, 0) << "damage rectangles overlap at " << x << ", " << y;
                mark = 1;
            }
    }
    for (int y = 0; y < whole->height(); ++y)
        for (int x = 0; x < whole->width(); ++x)
            if (!damaged[std::size_t(y) * std::size_t(whole->width()) + std::size_t(x)]) {
                ASSERT_EQ(whole->pixel(x, y), before.pixel(x, y)) << "changed outside the damage at " << x << ", " << y;
            }
}

// Snow falling and settling into piles, frame after frame into the same picture: every frame
// equals a whole drawing, its damage covers every changed pixel, and once the snow lies the
// damage is a small part of the picture.
TEST(SoftwareSpriteRendererTest, IncrementalFramesMatchWholeOnesAndDamageCoversEveryChange) {
    constexpr Float2 view{320, 200};
    WeatherScene scene(view, 11);
    scene.setSurfaces({SurfaceBuilder::ground(view, {}, std::nullopt, 30)});
    scene.snow().setTargetIntensity(1);
    const auto layer = PixelLayer::make();
    layer->setSize(320, 200);
    SoftwareSpriteRenderer renderer;
    std::vector<Sprite> sprites;
    long damagedLate = 0, framesLate = 0;
    for (int frame = 0; frame < 240; ++frame) {
        scene.step(1.0f / 30);
        scene.collectSprites(sprites);
        const Bitmap before = layer->pixels();
        renderer.draw(sprites, *layer, view);
        if (frame % 8 != 0 && frame < 230) continue;
        SCOPED_TRACE(frame);
        EXPECT_EQ(layer->presentedDamage().has_value(), frame > 0) << "only the first frame is whole";
        expectSoundFrame(*layer, before, sprites, view);
        if (frame < 180 || !layer->presentedDamage()) continue;
        for (const auto& rect : *layer->presentedDamage()) damagedLate += long(rect.width) * rect.height;
        ++framesLate;
    }
    ASSERT_GT(framesLate, 0);
    EXPECT_FALSE(scene.context().piles.isEmpty()) << "snow lies on the ground";
    EXPECT_LT(damagedLate / framesLate, 320L * 200 / 2) << "the frames redraw what changed, not the piles";
}

// Fixtures a frame-to-frame comparison could get wrong.
TEST(SoftwareSpriteRendererTest, RedrawsWhereOrderChangesAndWholeWhereNothingCanBeTold) {
    constexpr Float2 view{60, 40};
    const Sprite under({20, 20}, {8, 8}, {0, 1}, SpriteShape::disc, 0.3f, {1, 0.4f, 0.1f, 0.8f});
    const Sprite over({26, 22}, {8, 8}, {0, 1}, SpriteShape::disc, 0.3f, {0.1f, 0.4f, 1, 0.8f});
    const Sprite still({50, 10}, {3, 3}, {0, 1}, SpriteShape::box, 0, {1, 1, 1, 1});
    Sprite lost = still;
    lost.center.x = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<Sprite>> frames{
        {under, over, still},
        {over, under, still}, // the same sprites, the other on top
        {over, under, still},  // nothing changed: no damage
        {over, still},         // one gone
        {over, still, lost},   // one whose place cannot be told
        {over, still},
    };
    const auto layer = PixelLayer::make();
    layer->setSize(60, 40);
    SoftwareSpriteRenderer renderer;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const Bitmap before = layer->pixels();
        renderer.draw(frames[i], *layer, view);
        expectSoundFrame(*layer, before, frames[i], view);
        if (i == 2) {
            ASSERT_TRUE(layer->presentedDamage());
            EXPECT_TRUE(layer->presentedDamage()->empty());
        }
        if (i == 4) {
            EXPECT_FALSE(layer->presentedDamage()) << "the whole frame counts as changed";
        }
    }
    // A new size starts afresh.
    layer->setSize(30, 20);
    renderer.draw(frames.back(), *layer, {30, 20});
    EXPECT_FALSE(layer->presentedDamage());
}

// Over the desktop's picture (where nothing blends a clear window with the desktop): every
// frame, incremental or whole, is the sprites drawn over the backdrop, scaled to the layer by
// nearest pixel when its size differs; without a backdrop again, the frame is clear around them.
TEST(SoftwareSpriteRendererTest, DrawsOverAnOpaqueBackdrop) {
    constexpr Float2 view{60, 40};
    Bitmap desk(60, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) desk.setPixel(x, y, {std::uint8_t(x * 4), std::uint8_t(y * 6), 90, 255});
    Bitmap small(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) small.setPixel(x, y, desk.pixel(x * 2, y * 2));
    const auto layer = PixelLayer::make();
    layer->setSize(60, 40);
    SoftwareSpriteRenderer renderer;
    const auto flake = [](float x) {
        return std::vector<Sprite>{Sprite({x, 15}, {6, 6}, {0, 1}, SpriteShape::disc, 0.5f, {1, 1, 1, 0.9f})};
    };
    const auto expectOver = [&](const Bitmap& backdrop, float x) {
        const auto sprites = flake(x);
        renderer.draw(sprites, *layer, view);
        Bitmap expected = backdrop;
        SoftwareSpriteRenderer::drawSprites(sprites, expected, view, {0, 0, 60, 40});
        int worst = 0;
        for (int y = 0; y < 40; ++y)
            for (int px = 0; px < 60; ++px)
                worst = std::max(worst, largestChannelDifference(layer->pixels().pixel(px, y), expected.pixel(px, y)));
        EXPECT_EQ(worst, 0);
    };
    renderer.setBackdrop(std::make_shared<const Bitmap>(desk));
    for (const float x : {10.0f, 14.0f, 30.0f}) { // whole, then moved: the old place shows the desk
        SCOPED_TRACE(x);
        expectOver(desk, x);
    }
    EXPECT_TRUE(layer->presentedDamage()) << "the flake's moves are drawn incrementally";
    // A backdrop of another size is stretched over the layer (each pixel of it doubled here).
    Bitmap doubled(60, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x) doubled.setPixel(x, y, small.pixel(x / 2, y / 2));
    renderer.setBackdrop(std::make_shared<const Bitmap>(small));
    expectOver(doubled, 40);
    EXPECT_FALSE(layer->presentedDamage()) << "a new backdrop is drawn whole";
    renderer.setBackdrop(nullptr);
    expectOver(Bitmap(60, 40), 40);
    EXPECT_EQ(layer->pixels().pixel(2, 2), (Rgba8{0, 0, 0, 0}));
}

} // namespace
} // namespace tessaly
