#include "TessalyEngine/Scenes/Ink/InkRenderer.hpp"

#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Ink/InkFluid.hpp"
#include "TessalyEngine/Scenes/Ink/NeonInkScene.hpp"
#include "TessalyEngine/Scenes/Ink/WatercolourScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace tessaly {
namespace {

using testing::SceneFrameHarness;

float halfToFloat(std::uint16_t h) {
    const int exponent = (h >> 10) & 31, mantissa = h & 1023;
    const float sign = (h & 0x8000) ? -1.0f : 1.0f;
    if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return sign * INFINITY;
    return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// The texels of an rgba16Float texture as floats.
std::vector<float> texels(const platform::Texture& texture) {
    std::vector<std::uint16_t> halves(std::size_t(texture.width()) * texture.height() * 4);
    texture.getBytes(halves.data(), std::size_t(texture.width()) * 8,
                     platform::GpuRegion::make2D(0, 0, texture.width(), texture.height()), 0);
    std::vector<float> values;
    values.reserve(halves.size());
    for (auto h : halves) values.push_back(halfToFloat(h));
    return values;
}

float largest(const std::vector<float>& values) {
    float most = 0;
    for (float v : values) most = std::max(most, std::abs(v));
    return most;
}

using Place = InkRenderer::FluidPlace;

class InkRendererTest : public ::testing::Test {
protected:
    SceneFrameHarness harness;
    void SetUp() override {
        if (!harness.device) GTEST_SKIP() << "no GPU device";
    }
    std::shared_ptr<InkRenderer> make(bool watercolour, Place place = Place::automatic) {
        return std::make_shared<InkRenderer>(harness.device, SceneFrameHarness::kColour,
                                             SceneFrameHarness::kDepth, 1, watercolour, place);
    }
};

// The renderer's behaviours hold wherever the fluid is computed.
class InkFluidPlaceTest : public InkRendererTest, public ::testing::WithParamInterface<Place> {
protected:
    std::shared_ptr<InkRenderer> make(bool watercolour) {
        return InkRendererTest::make(watercolour, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(Places, InkFluidPlaceTest, ::testing::Values(Place::gpu, Place::cpu),
                         [](const auto& info) { return info.param == Place::gpu ? "gpu" : "cpu"; });

TEST_F(InkRendererTest, TheRegistryBuildsOneRendererPerInkScene) {
    auto neon = std::make_shared<NeonInkScene>(200, 100, NeonInkScene::descriptor().defaults(), 1);
    auto renderer = NativeSceneRenderers::make(*neon, harness.device, SceneFrameHarness::kColour,
                                               SceneFrameHarness::kDepth, 1, tessaly::testing::pictureDecoder());
    ASSERT_TRUE(renderer);
    EXPECT_TRUE(dynamic_cast<InkRenderer*>(renderer.get()));
    auto water =
        std::make_shared<WatercolourScene>(200, 100, WatercolourScene::descriptor().defaults(), 1);
    EXPECT_NE(NativeSceneRenderers::make(*water, harness.device, SceneFrameHarness::kColour,
                                         SceneFrameHarness::kDepth, 1, tessaly::testing::pictureDecoder()),
              renderer);
    // A CPU rasteriser computes the fluid on the processor.
    EXPECT_EQ(dynamic_cast<InkRenderer&>(*renderer).fluidOnCpu(),
              SceneRenderPlan::isSoftwareRasteriser(harness.device->name()));
}

TEST_F(InkRendererTest, WithoutInkEachLookShowsItsBackground) {
    auto neon = std::make_shared<NeonInkScene>(
        64, 48, NeonInkScene::descriptor().resolve({{"backdrop", "solid:#000000"}}), 1);
    neon->takeWork(); // no work reaches the renderer: it draws its empty placeholder
    auto picture = harness.frame(*make(false), *neon, 64, 48);
    for (auto [x, y] : {std::pair{0, 0}, {32, 24}, {63, 47}})
        EXPECT_LE(picture.pixel(x, y).r + picture.pixel(x, y).g + picture.pixel(x, y).b, 6);

    auto water = std::make_shared<WatercolourScene>(
        64, 48, WatercolourScene::descriptor().resolve({{"grain", "0"}, {"paper", "#c08040"}}), 1);
    auto renderer = make(true);
    water->takeWork();
    const auto pixel = harness.frame(*renderer, *water, 64, 48).pixel(20, 20);
    EXPECT_NEAR(pixel.r, 0xc0, 2);
    EXPECT_NEAR(pixel.g, 0x80, 2);
    EXPECT_NEAR(pixel.b, 0x40, 2);
}

TEST_P(InkFluidPlaceTest, TheFirstFrameMarblesTheInkAndSetsTheFluidMoving) {
    auto scene = std::make_shared<NeonInkScene>(120, 90, NeonInkScene::descriptor().defaults(), 5);
    auto renderer = make(false);
    auto picture = harness.frame(*renderer, *scene, 120, 90);
    auto ink = renderer->inkTexture(*scene);
    ASSERT_TRUE(ink);
    EXPECT_EQ(ink->width(), 80);
    EXPECT_EQ(ink->height(), 60);
    const auto values = texels(*ink);
    EXPECT_GT(largest(values), 0.3f);
    EXPECT_LE(largest(values), 4.0f);
    EXPECT_GT(largest(texels(*renderer->velocityTexture(*scene))), 1.0f);
    // Bright bands show over the dark backdrop.
    int lit = 0;
    for (int y = 0; y < 90; y += 3)
        for (int x = 0; x < 120; x += 3) {
            const auto p = picture.pixel(x, y);
            if (std::max({p.r, p.g, p.b}) > 120) ++lit;
        }
    EXPECT_GT(lit, 50);
}

TEST_P(InkFluidPlaceTest, PigmentAddsUpToTheLimitAndLightReplacesItsColour) {
    auto water = std::make_shared<WatercolourScene>(60, 60, WatercolourScene::descriptor().defaults(), 2);
    auto renderer = make(true);
    water->takeWork();
    // Ten clicks on one spot: pigment adds up, but never past 4 in a lane.
    for (int i = 0; i < 10; ++i) water->pointer(ScenePointerKind::down, 30, 30);
    harness.frame(*renderer, *water, 60, 60);
    const auto pigment = texels(*renderer->inkTexture(*water));
    EXPECT_GT(largest(pigment), 3.0f);
    EXPECT_LE(largest(pigment), 4.0f);

    auto neon = std::make_shared<NeonInkScene>(
        60, 60, NeonInkScene::descriptor().resolve({{"colourMode", "stroke"}}), 2);
    auto light = make(false);
    neon->takeWork();
    for (int i = 0; i < 10; ++i) neon->pointer(ScenePointerKind::down, 30, 30);
    harness.frame(*light, *neon, 60, 60);
    EXPECT_LE(largest(texels(*light->inkTexture(*neon))), 1.4f * 0.85f + 0.01f);
}

TEST_P(InkFluidPlaceTest, AResizedRestingSceneStretchesItsInkAtOnce) {
    auto scene = std::make_shared<NeonInkScene>(90, 60, NeonInkScene::descriptor().defaults(), 3);
    auto renderer = make(false);
    harness.frame(*renderer, *scene, 90, 60);
    scene->settle();
    ASSERT_FALSE(scene->takeWork());
    scene->resize(120, 75); // less than twice the area: no reseed, no work
    ASSERT_FALSE(scene->takeWork());
    harness.frame(*renderer, *scene, 120, 75);
    EXPECT_EQ(renderer->inkTexture(*scene)->width(), 80);
    EXPECT_EQ(renderer->inkTexture(*scene)->height(), 50);
    EXPECT_GT(largest(texels(*renderer->inkTexture(*scene))), 0.3f);
}

TEST_P(InkFluidPlaceTest, ReleasingKeepsTheInkButRestartsTheMotion) {
    auto scene = std::make_shared<NeonInkScene>(90, 60, NeonInkScene::descriptor().defaults(), 3);
    auto renderer = make(false);
    harness.frame(*renderer, *scene, 90, 60);
    renderer->releaseResources(*scene);
    EXPECT_TRUE(renderer->inkTexture(*scene));
    EXPECT_FALSE(renderer->velocityTexture(*scene));
    EXPECT_EQ(scene->speed(), 0);
    scene->pointer(ScenePointerKind::down, 45, 30);
    harness.frame(*renderer, *scene, 90, 60);
    EXPECT_TRUE(renderer->velocityTexture(*scene));
    // A scene that is gone loses its state at the next lookup.
    const auto before = renderer->stateCount();
    scene.reset();
    auto other = std::make_shared<NeonInkScene>(40, 40, NeonInkScene::descriptor().defaults(), 4);
    harness.frame(*renderer, *other, 40, 40);
    EXPECT_EQ(renderer->stateCount(), before);
}

// The opening frame of neon ink on a black backdrop glows and is marbled: the backdrop beside
// the ink is lit by it, less and less further away, and the ink's density varies within its bands
// instead of filling each flat.
TEST_P(InkFluidPlaceTest, NeonInkOpensGlowingAndMarbled) {
    auto options = NeonInkScene::descriptor().defaults();
    options["backdrop"] = "solid:#000000";
    auto scene = std::make_shared<NeonInkScene>(480, 300, options, 5);
    auto renderer = make(false);
    const int width = 480, height = 300;
    const auto picture = harness.frame(*renderer, *scene, width, height);
    auto light = [&](int x, int y) {
        const auto p = picture.pixel(x, y);
        return (p.r + p.g + p.b) / 3.0;
    };

    // Mean brightness of the pixels short of ink by their distance along the row to it.
    constexpr double kInk = 110;
    std::array<double, 12> byDistance{};
    std::array<int, 12> counts{};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (light(x, y) >= kInk) continue;
            for (int d = 1; d < 12; ++d)
                if ((x - d >= 0 && light(x - d, y) >= kInk) ||
                    (x + d < width && light(x + d, y) >= kInk)) {
                    byDistance[d] += light(x, y);
                    ++counts[d];
                    break;
                }
        }
    for (int d = 1; d < 12; ++d) {
        ASSERT_GT(counts[d], 50) << d;
        byDistance[d] /= counts[d];
    }
    EXPECT_GT(byDistance[3], 40);
    EXPECT_GT(byDistance[3], byDistance[10] + 8);

    // The spread of the ink's density where it lies thick, relative to its mean.
    const auto values = texels(*renderer->inkTexture(*scene));
    double sum = 0, squares = 0;
    int thick = 0;
    for (std::size_t i = 0; i + 3 < values.size(); i += 4) {
        const double d = std::max({values[i], values[i + 1], values[i + 2]});
        if (d < 0.3) continue;
        sum += d;
        squares += d * d;
        ++thick;
    }
    ASSERT_GT(thick, 1000);
    const double mean = sum / thick;
    EXPECT_GT(std::sqrt(squares / thick - mean * mean) / mean, 0.33);
}

// The share by which two fields differ: the summed absolute difference over the summed magnitude.
double relativeDifference(const std::vector<float>& a, const std::vector<float>& b) {
    double difference = 0, amount = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        difference += std::abs(a[i] - b[i]);
        amount += std::abs(a[i]);
    }
    return amount > 0 ? difference / amount : 1;
}

// The fluid computed on the processor follows the GPU's kernels: the same scene and input, run
// through both, give the same ink and velocity within the rounding of the GPU's half floats, which
// grows slowly from frame to frame. A flipped sign, a half-cell offset, a wrong wall or a missing
// term moves the fields by far more.
TEST_F(InkRendererTest, TheProcessorsFluidMatchesTheGpus) {
    constexpr int kWidth = 150, kHeight = 100;
    for (const bool watercolour : {false, true}) {
        SCOPED_TRACE(watercolour ? "watercolour" : "neon ink");
        const auto makeScene = [&]() -> std::shared_ptr<InkScene> {
            if (watercolour)
                return std::make_shared<WatercolourScene>(
                    kWidth, kHeight, WatercolourScene::descriptor().defaults(), 6);
            return std::make_shared<NeonInkScene>(
                kWidth, kHeight, NeonInkScene::descriptor().resolve({{"colourMode", "stroke"}}), 6);
        };
        std::shared_ptr<InkScene> scenes[2] = {makeScene(), makeScene()};
        std::shared_ptr<InkRenderer> renderers[2] = {make(watercolour, Place::gpu),
                                                     make(watercolour, Place::cpu)};
        double now = 0;
        for (int i = 0; i < 2; ++i) {
            // An empty screen and the pointer's own ink: a burst by the left wall, then a stroke
            // up and across towards the top edge.
            scenes[i]->setNow([&now] { return now; });
            scenes[i]->takeWork();
            harness.frame(*renderers[i], *scenes[i], kWidth, kHeight);
            scenes[i]->pointer(ScenePointerKind::down, 12, 50);
        }
        for (int frame = 0; frame < 12; ++frame) {
            now += 1.0 / 30;
            for (int i = 0; i < 2; ++i) {
                if (frame > 0)
                    scenes[i]->pointer(ScenePointerKind::move, 12 + 9 * frame, 50 - 3.5 * frame);
                scenes[i]->update(1.0 / 30);
                harness.frame(*renderers[i], *scenes[i], kWidth, kHeight);
            }
            if (frame != 3 && frame != 11) continue;
            const auto gpuInk = texels(*renderers[0]->inkTexture(*scenes[0]));
            const auto cpuInk = texels(*renderers[1]->inkTexture(*scenes[1]));
            ASSERT_EQ(gpuInk.size(), cpuInk.size());
            ASSERT_GT(largest(gpuInk), 0.3f);
            const double late = frame == 11 ? 2.5 : 1;
            EXPECT_LT(relativeDifference(gpuInk, cpuInk), 0.012 * late) << "frame " << frame;
            EXPECT_LT(relativeDifference(texels(*renderers[0]->velocityTexture(*scenes[0])),
                                         texels(*renderers[1]->velocityTexture(*scenes[1]))),
                      0.02 * late)
                << "frame " << frame;
        }
    }
}

// On the processor a large scene's head start is spread over its first frames, so that none holds
// the main loop for long: the first frame marbles the ink and takes a share of the steps, and the
// scene asks for the rest on the next frames (staying awake until then). A small scene still opens
// whole in its first frame.
TEST_F(InkRendererTest, ALargeScenesHeadStartIsSpreadOverItsFirstFrames) {
    struct Case {
        const char* what;
        double width, height;
        bool spread;
    };
    for (const auto& c : {Case{"small", 120, 90, false}, Case{"a laptop's screen", 1512, 982, true}}) {
        auto scene = std::make_shared<NeonInkScene>(c.width, c.height, NeonInkScene::descriptor().defaults(), 5);
        auto renderer = make(false, Place::cpu);
        harness.frame(*renderer, *scene, 60, 40);
        EXPECT_GT(largest(texels(*renderer->inkTexture(*scene))), 0.3f) << c.what << ": no ink in the first frame";
        if (c.spread) {
            EXPECT_FALSE(scene->isAtRest()) << c.what << ": at rest with steps to come";
        }
        const auto left = scene->takeWork();
        const int steps = left ? left->headStart : 0;
        if (c.spread) {
            EXPECT_GT(steps, 0) << c.what;
            EXPECT_LT(steps, 36) << c.what;
            EXPECT_FALSE(left->reset) << c.what << ": the pattern was laid again";
        } else {
            EXPECT_EQ(steps, 0) << c.what;
        }
    }
}

// The large passes split their rows among threads; each band must compute exactly what one thread
// would, at its edges too.
TEST(InkFluidTest, BandsOnThreadsComputeWhatOneThreadDoes) {
    InkFluid banded(0), single(std::numeric_limits<int>::max());
    for (InkFluid* fluid : {&banded, &single}) {
        fluid->fit(203, 101, 77, 38);
        InkMarbling marbling{.band = 20, .colours = {{0.9f, 0.2f, 0.1f, 0}, {0.1f, 0.5f, 0.9f, 0}}};
        marbling.waves = {{0.05f, 0.02f, 1, 6}};
        fluid->marble(marbling, 1.5f);
        for (int k = 0; k < 8; ++k)
            fluid->pushVelocity({.x = 30.0f + 35 * k, .y = 20.0f + 14 * k, .vx = 900.0f - 250 * k,
                                 .vy = 400.0f * (k % 3 - 1), .radius = 30},
                                4);
        for (int step = 0; step < 4; ++step)
            fluid->step({.dt = 1.0f / 60, .vorticity = 20, .damping = 1, .fade = 0.1f});
    }
    std::vector<std::uint16_t> a, b;
    banded.inkHalves(a);
    single.inkHalves(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(banded.velocityX(), single.velocityX());
    EXPECT_EQ(banded.velocityY(), single.velocityY());
    EXPECT_NE(banded.velocityX(), std::vector<float>(banded.velocityX().size(), 0.0f));
}

} // namespace
} // namespace tessaly
