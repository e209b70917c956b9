#include "tests/TessalyEngine/Scenes/SceneRenderProbe.hpp"
#include "tests/TessalyEngine/Scenes/SceneSteps.hpp"

#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleOptics.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleRenderer.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tessaly::testing {
namespace {

BlackHoleScene makeHole(SceneOptionValues options = {}, std::uint64_t seed = 3) {
    return BlackHoleScene(800, 500, BlackHoleScene::descriptor().resolve(options), seed);
}

TEST(BlackHoleScene, DescriptorAndOptions) {
    const auto& d = BlackHoleScene::descriptor();
    EXPECT_EQ(d.id, "black-hole");
    ASSERT_EQ(d.options->size(), 6u);
    EXPECT_EQ(d.presets->size(), 4u);
    ASSERT_NE(NativeScenes::typeFor("black-hole"), nullptr);
    EXPECT_FALSE(NativeScenes::typeFor("black-hole")->needsMultisampling);

    auto scene = makeHole();
    EXPECT_EQ(scene.snapshot().radius, 15);
    const int version = scene.snapshot().version;
    EXPECT_TRUE(scene.setOption("distance", "far"));
    EXPECT_EQ(scene.snapshot().camera.position.length(), 22);
    EXPECT_FALSE(scene.setOption("distance", "far"));
    EXPECT_FALSE(scene.setOption("beaming", "1.2"));
    EXPECT_FALSE(scene.setOption("nothing", "1"));
    EXPECT_EQ(scene.snapshot().version, version + 1);

    scene.resize(800, 500);
    EXPECT_EQ(scene.snapshot().version, version + 1);
    scene.resize(0, 0);
    EXPECT_EQ(scene.width(), 1);
    EXPECT_EQ(scene.height(), 1);
    EXPECT_EQ(scene.snapshot().version, version + 2);
}

TEST(BlackHoleScene, FlaresFromClicksAndShakes) {
    auto a = makeHole({}, 11);
    auto b = makeHole({}, 11);
    EXPECT_EQ(a.snapshot().spin, b.snapshot().spin);
    EXPECT_GE(a.snapshot().spin, 0);
    EXPECT_LT(a.snapshot().spin, 400);
    a.pointer(ScenePointerKind::down, 10, 490);
    b.pointer(ScenePointerKind::down, 10, 490);
    ASSERT_EQ(a.snapshot().flares.size(), 1u);
    EXPECT_EQ(a.snapshot().flares, b.snapshot().flares);

    // A click on the disk plane at distance 2 from the hole gives radius 3.8; far out, 10.
    auto scene = makeHole();
    const auto camera = scene.snapshot().camera;
    auto clickAt = [&](double distance) {
        // Search the screen column through the hole's screen point for a hit at that distance.
        for (double fy = 0.5; fy < 1; fy += 0.0005)
            if (const auto hit = camera.onPlane(0.56, fy, scene.aspect()))
                if (std::hypot(hit->x, hit->z) >= distance) return fy;
        return -1.0;
    };
    const double near = clickAt(2);
    ASSERT_GT(near, 0);
    scene.pointer(ScenePointerKind::down, 0.56 * scene.width(), near * scene.height());
    EXPECT_DOUBLE_EQ(scene.snapshot().flares.back().radius, 3.8);
    // Above the horizon: a random radius.
    scene.pointer(ScenePointerKind::down, 400, 0);
    EXPECT_GE(scene.snapshot().flares.back().radius, 4.5);
    EXPECT_LT(scene.snapshot().flares.back().radius, 8);

    scene.pointer(ScenePointerKind::down, 400, 0);
    scene.pointer(ScenePointerKind::down, 400, 0);
    const auto third = scene.snapshot().flares[2];
    scene.shake();
    const auto shaken = scene.snapshot();
    ASSERT_EQ(shaken.flares.size(), 4u);
    EXPECT_EQ(shaken.flares[0], third);
    EXPECT_EQ(shaken.surge, 1);
}

TEST(BlackHoleScene, SettlesAfterItsFlaresDie) {
    auto scene = makeHole();
    const double idle = secondsUntilRest(scene, 60);
    EXPECT_GT(idle, 5);
    EXPECT_LT(idle, 20);
    EXPECT_TRUE(scene.isAtRest());
    scene.pointer(ScenePointerKind::down, 400, 250);
    EXPECT_FALSE(scene.isAtRest());
    EXPECT_GE(secondsUntilRest(scene, 60), 14);

    auto always = makeHole({{"motion", "always"}});
    EXPECT_FALSE(always.isAtRest());
    EXPECT_FALSE(always.frameRateLimit());
    for (int i = 0; i < 60 * 6; ++i)
        always.update(1.0 / 60);
    EXPECT_EQ(always.frameRateLimit(), 30);
    EXPECT_TRUE(always.update(1.0 / 60));
}

TEST(BlackHoleRenderer, ShadowIsDarkWithABrightRingAndGlowFollowsTheVersion) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    const auto renderer =
        std::make_shared<BlackHoleRenderer>(probe.device, probe.format, probe.depth, 1);
    auto scene = makeHole();
    scene.update(1.0 / 60);
    const int width = 400, height = 250;
    const auto picture = probe.render(*renderer, scene, width, height);
    dumpPicture(picture, "black-hole");
    // Drawn below one pixel per point (as a CPU rasteriser may), the glow keeps the size it has at
    // one pixel per point: a quarter of the scene's 800 x 500 points.
    EXPECT_EQ(renderer->glowSizes(scene),
              (std::vector<std::pair<int, int>>{
                  {200, 125}, {200, 125}, {100, 62}, {100, 62}, {50, 31}, {50, 31}}));
    // At one pixel per point or more it is a quarter of the target.
    auto sharp = makeHole({}, 9);
    probe.render(*renderer, sharp, 1000, 625);
    EXPECT_EQ(renderer->glowSizes(sharp)[0], (std::pair<int, int>{250, 156}));
    renderer->releaseResources(sharp);
    EXPECT_EQ(renderer->tableCount(), 1);
    // The hole sits at 56 % of the width, a little above the middle: its shadow is black...
    // (the near side of the disk crosses just below the centre, so look a little above it).
    const int cx = int(0.56 * width), cy = int(0.49 * height);
    double darkest = 255;
    for (int y = cy - 12; y <= cy - 6; ++y)
        for (int x = cx - 3; x <= cx + 3; ++x)
            darkest = std::min(darkest, brightness(picture.pixel(x, y)));
    // ...and the disk around it is bright (its glow spills a little into the shadow).
    double brightest = 0;
    for (int x = 0; x < width; ++x)
        brightest = std::max(brightest, brightness(picture.pixel(x, cy)));
    EXPECT_GT(brightest, 200);
    EXPECT_LT(darkest, brightest * 0.5);
    // Drawn without a prepared glow, black stands in for it and the shadow is black.
    scene.update(1.0 / 60);
    const auto unglowing = probe.render(*renderer, scene, width, height, false);
    EXPECT_LT(brightness(unglowing.pixel(cx, cy - 9)), 6);

    // Another scene at the same distance shares the table; another distance makes a second one;
    // releasing drops the scene's state and its table.
    auto same = makeHole({}, 8);
    probe.render(*renderer, same, 32, 20);
    EXPECT_EQ(renderer->tableCount(), 1);
    auto far = makeHole({{"distance", "far"}});
    probe.render(*renderer, far, 32, 20);
    EXPECT_EQ(renderer->tableCount(), 2);
    EXPECT_EQ(renderer->glowSizes(far)[0], (std::pair<int, int>{200, 125}));
    renderer->releaseResources(far);
    EXPECT_EQ(renderer->tableCount(), 1);
    EXPECT_TRUE(renderer->glowSizes(far).empty());

    // Without stars only the disk and its glow light the sky: the top row is much darker.
    auto dark = makeHole({{"stars", "0"}});
    dark.update(1.0 / 60);
    const auto sky = probe.render(*renderer, dark, width, height);
    double starry = 0, starless = 0;
    for (int x = 0; x < width; ++x) {
        starry += brightness(picture.pixel(x, 0));
        starless += brightness(sky.pixel(x, 0));
    }
    EXPECT_LT(starless, starry * 0.7);
}

// Where each pixel of a picture of the scene looks, seen from the hole: the angle between its ray
// and the direction of the hole, and its direction about the hole on the screen.
struct HoleSight {
    double fromHole = 0;
    double around = 0;
};

HoleSight sight(const BlackHoleSnapshot& snapshot, int x, int y, int width, int height) {
    const SpaceCamera& camera = snapshot.camera;
    const Vec3 ray = camera.ray((x + 0.5) / width, (y + 0.5) / height, snapshot.aspect);
    const Vec3 toHole = (-camera.position).normalized();
    const Vec3 side = ray - toHole * ray.dot(toHole);
    return {std::acos(std::clamp(ray.dot(toHole), -1.0, 1.0)),
            std::atan2(side.dot(camera.up), side.dot(camera.right))};
}

TEST(BlackHoleRenderer, PhotonRingIsUnbrokenAndTheShadowInsideIsBlack) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    BlackHoleRenderer renderer(probe.device, probe.format, probe.depth, 1);
    auto scene = makeHole({{"stars", "0"}});
    scene.update(1.0 / 60);
    const int width = 640, height = 400;
    const auto picture = probe.render(renderer, scene, width, height);
    dumpPicture(picture, "black-hole-ring");
    const auto snapshot = scene.snapshot();
    const double critical = BlackHoleOptics(snapshot.radius).criticalAngle;
    const double pixel = 2 * snapshot.camera.tanHalfFov / height;

    // Above the hole, where no disk passes in front, every stretch of the shadow's edge has a
    // bright pixel (the ring has no gaps) and deep inside nothing glows.
    constexpr int kStretches = 90;
    std::array<double, kStretches> ring{};
    double inside = 0;
    int insideCount = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const HoleSight s = sight(snapshot, x, y, width, height);
            const double b = brightness(picture.pixel(x, y));
            if (s.fromHole >= critical && s.fromHole <= critical + 4 * pixel) {
                const int stretch =
                    static_cast<int>((s.around + std::numbers::pi) / (2 * std::numbers::pi) *
                                     kStretches) % kStretches;
                ring[stretch] = std::max(ring[stretch], b);
            }
            if (s.fromHole < 0.6 * critical && s.around > 0.3 && s.around < std::numbers::pi - 0.3) {
                inside = std::max(inside, b);
                ++insideCount;
            }
        }
    ASSERT_GT(insideCount, 100);
    EXPECT_LT(inside, 4);
    double dimmest = 255;
    for (int stretch = 0; stretch < kStretches; ++stretch) {
        const double around = (stretch + 0.5) / kStretches * 2 * std::numbers::pi - std::numbers::pi;
        if (around > 0.3 && around < std::numbers::pi - 0.3)
            dimmest = std::min(dimmest, ring[stretch]);
    }
    EXPECT_GT(dimmest, 180);
}

// The milky way read from its table (as on a CPU rasteriser) shows as it does worked out for
// each pixel, wherever the bent rays look.
TEST(BlackHoleRenderer, TheMilkyWaysTableShowsTheSameSky) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    BlackHoleRenderer table(probe.device, probe.format, probe.depth, 1, true);
    BlackHoleRenderer exact(probe.device, probe.format, probe.depth, 1, false);
    auto scene = makeHole({{"stars", "1.5"}});
    scene.update(1.0 / 60);
    const int width = 480, height = 300;
    const auto fromTable = probe.render(table, scene, width, height);
    const auto worked = probe.render(exact, scene, width, height);
    dumpPicture(fromTable, "black-hole-milky-way");
    EXPECT_LE(worstDifference(fromTable, worked), 2);
}

TEST(BlackHoleRenderer, RegisteredForTheScene) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    auto scene = makeHole();
    EXPECT_EQ(NativeSceneRenderers::keyFor(scene, probe.format, 1), "black-hole#1#81");
    EXPECT_NE(NativeSceneRenderers::make(scene, probe.device, probe.format, probe.depth, 1, tessaly::testing::pictureDecoder()),
              nullptr);
}

} // namespace
} // namespace tessaly::testing
