/*
 * Checks how a silk scene's state reaches the GPU: the uniform slots packed from a snapshot, the
 * 16-bit form of grid offsets, and the drawing and per-scene bookkeeping of the renderer. The
 * uniform and offset tests call static functions and need no device, while the fixture's tests are
 * skipped without one. Time comes from a clock the test sets, so a ripple's age is exact. The
 * upload test draws, moves, resizes and frees scenes in a fixed order, because its counts build on
 * each other.
 */
#include "TessalyEngine/Scenes/Silk/SilkRenderer.hpp"

#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Silk/PetalsScene.hpp"
#include "TessalyEngine/Scenes/Silk/RibbonsScene.hpp"
#include "TessalyEngine/Scenes/Silk/WavesScene.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using testing::SceneFrameHarness;

// Options pass through the descriptor's resolve, so a test names just the values it cares about
// and the others take their defaults.
template <typename Scene>
std::shared_ptr<Scene> makeScene(SceneOptionValues options = {}, double w = 160, double h = 100) {
    return std::make_shared<Scene>(w, h, Scene::descriptor().resolve(options), 1);
}

class SilkRendererTest : public ::testing::Test {
protected:
    SceneFrameHarness harness;
    void SetUp() override {
        if (!harness.device) GTEST_SKIP() << "no GPU device";
    }
    std::shared_ptr<SilkRenderer> make(SilkScene::Kind kind) {
        return std::make_shared<SilkRenderer>(harness.device, SceneFrameHarness::kColour,
                                              SceneFrameHarness::kDepth, 1, kind);
    }
};

TEST(SilkRendererUniforms, TheArrayHoldsSizesOptionsPaletteRipplesAndLayers) {
    auto scene = makeScene<PetalsScene>({{"rim", "0.25"}, {"layers", "8"}});
    double now = 10;
    scene->setNow([&] { return now; });
    scene->pointer(ScenePointerKind::down, 20, 30);
    // The clock moves between the touch and the snapshot, which is why the ripple in slot 9 has an
    // age of 0.5.
    now = 10.5;
    const auto u = SilkRenderer::uniforms(scene->snapshot());
    EXPECT_EQ(u[0], (std::array<float, 4>{160, 100, 11, 8}));
    EXPECT_EQ(u[1], (std::array<float, 4>{16, 600, 0.25f, 0.6f}));
    EXPECT_EQ(u[2], (std::array<float, 4>{0, 8, 1, 0}));
    EXPECT_EQ(u[9], (std::array<float, 4>{20, 30, 0.5f, 0.76f}));
    EXPECT_EQ(u[10], (std::array<float, 4>{}));
    // Layers start at slot 13 and take four slots each, so layer 7's last part is at 13 + 7 * 4 +
    // 3 = 44.
    EXPECT_EQ(u[13], scene->layers()[0][0]);
    EXPECT_EQ(u[44], scene->layers()[7][3]);
    EXPECT_FLOAT_EQ(u[3][3], 1);

    auto few = makeScene<WavesScene>({{"layers", "3"}, {"appearance", "light"}});
    const auto v = SilkRenderer::uniforms(few->snapshot());
    EXPECT_EQ(v[2][0], 1);
    EXPECT_EQ(v[2][1], 3);
    for (int slot = 13 + 12; slot < SilkRenderer::kUniformSlots; ++slot)
        EXPECT_EQ(v[slot], (std::array<float, 4>{}));
}

TEST(SilkRendererUniforms, OffsetsAreStoredInSixHundredPointsOfRange) {
    EXPECT_EQ(SilkRenderer::encodeOffset(700), 32767);
    EXPECT_EQ(SilkRenderer::encodeOffset(-700), -32767);
    // One point is 32767 / 600, about 54.6 steps, and the fraction is cut off: 1 becomes 54, and
    // -0.01, about -0.55 steps, becomes 0 instead of -1. Values beyond 600 either way are clamped.
    EXPECT_EQ(SilkRenderer::encodeOffset(-0.01f), 0);
    EXPECT_EQ(SilkRenderer::encodeOffset(600), 32767);
    EXPECT_EQ(SilkRenderer::encodeOffset(1), 54);
}

TEST_F(SilkRendererTest, EachKindDrawsItsLayersOverTheBackground) {
    struct Case {
        SilkScene::Kind kind;
        std::shared_ptr<SilkScene> scene;
    };
    for (const Case& c : {Case{SilkScene::Kind::petals, makeScene<PetalsScene>()},
                          Case{SilkScene::Kind::ribbons, makeScene<RibbonsScene>()},
                          Case{SilkScene::Kind::waves, makeScene<WavesScene>()}}) {
        auto renderer = make(c.kind);
        const auto picture = harness.frame(*renderer, *c.scene, 160, 100);
        // Layers of the palette's brighter colours show somewhere over the dark background.
        int bright = 0;
        for (int y = 0; y < 100; y += 2)
            for (int x = 0; x < 160; x += 2)
                if (std::max({picture.pixel(x, y).r, picture.pixel(x, y).g, picture.pixel(x, y).b}) > 90)
                    ++bright;
        EXPECT_GT(bright, 20) << static_cast<int>(c.kind);
    }
}

TEST_F(SilkRendererTest, OffsetsAreUploadedOnlyWhenTheGridMoved) {
    auto scene = makeScene<RibbonsScene>();
    double now = 5;
    scene->setNow([&] { return now; });
    auto renderer = make(SilkScene::Kind::ribbons);
    harness.frame(*renderer, *scene, 160, 100);
    harness.frame(*renderer, *scene, 160, 100);
    EXPECT_EQ(renderer->uploads(*scene), 1);
    scene->pointer(ScenePointerKind::move, 50, 50);
    now += 0.02;
    // A push needs two samples close in time. The first move gives the starting point, and this
    // one, 0.02 s later, sets the cloth moving.
    scene->pointer(ScenePointerKind::move, 90, 50);
    scene->update(1.0 / 60);
    harness.frame(*renderer, *scene, 160, 100);
    EXPECT_EQ(renderer->uploads(*scene), 2);
    scene->resize(200, 120);
    harness.frame(*renderer, *scene, 200, 120);
    // A resize changes the number of grid columns, so the texture has to follow it and be filled
    // again even though no push happened.
    EXPECT_EQ(renderer->offsetsTexture(*scene)->width(), scene->columns());
    EXPECT_EQ(renderer->uploads(*scene), 3);

    // A freed scene's state goes at the next draw.
    scene.reset();
    auto other = makeScene<RibbonsScene>();
    harness.frame(*renderer, *other, 160, 100);
    EXPECT_EQ(renderer->stateCount(), 1u);
    renderer->releaseResources(*other);
    EXPECT_EQ(renderer->stateCount(), 0u);
}

} // namespace
} // namespace tessaly
