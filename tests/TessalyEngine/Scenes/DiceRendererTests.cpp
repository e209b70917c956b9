#include "tests/TessalyEngine/Scenes/SceneRenderProbe.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"

#include "TessalyEngine/Scenes/Dice/DiceAtlas.hpp"
#include "TessalyEngine/Scenes/Dice/DiceRenderer.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tessaly::testing {
namespace {

TEST(DiceRenderer, LinearAndCameraMatrix) {
    EXPECT_EQ(DiceRenderer::linear({0, 1, 0.04045})[0], 0.0f);
    EXPECT_EQ(DiceRenderer::linear({0, 1, 0.04045})[1], 1.0f);
    EXPECT_FLOAT_EQ(DiceRenderer::linear({0, 1, 0.04045})[2], float(0.04045 / 12.92));
    EXPECT_NEAR(DiceRenderer::linear({0.5, 0, 0})[0], 0.214, 0.001);
    const auto m = DiceRenderer::viewProjection(1);
    EXPECT_NEAR(m[5], 4.70463, 1e-4);
    EXPECT_NEAR(m[10], -1.0050251, 1e-6);
    EXPECT_EQ(m[11], -1);
    EXPECT_NEAR(m[14], 51.005962, 1e-4);
    EXPECT_NEAR(m[15], 51.750931, 1e-5);
}

TEST(DiceRenderer, AtlasHasBlankCellZeroPipsAndUnderlinedSixAndNine) {
    const DiceAtlas atlas;
    const auto pixels = DiceRenderer::atlasPixels(atlas);
    auto inkIn = [&](int cell) {
        int count = 0;
        const int x0 = cell % 8 * 128, y0 = cell / 8 * 128;
        for (int y = y0; y < y0 + 128; ++y)
            for (int x = x0; x < x0 + 128; ++x)
                count += pixels[y * 1024 + x] > 128;
        return count;
    };
    EXPECT_EQ(inkIn(0), 0);
    for (const auto& glyph : atlas.glyphs)
        EXPECT_GT(inkIn(glyph.cell), 0) << glyph.cell;
    // The d6 faces carry their number of equal pips: more pips, more ink.
    std::map<int, int> pipInk;
    for (const auto& glyph : atlas.glyphs)
        if (glyph.kind == DieKind::d6) pipInk[glyph.value] = inkIn(glyph.cell);
    ASSERT_EQ(pipInk.size(), 6u);
    for (int value = 2; value <= 6; ++value)
        EXPECT_GT(pipInk[value], pipInk[value - 1]);
    // A "6" and a "9" are underlined: the bar sits below the digit's own ink, where a "5" has none.
    auto inkBelowCentre = [&](int cell, int from) {
        int count = 0;
        const int x0 = cell % 8 * 128, y0 = cell / 8 * 128;
        for (int y = y0 + from; y < y0 + 128; ++y)
            for (int x = x0; x < x0 + 128; ++x)
                count += pixels[y * 1024 + x] > 128;
        return count;
    };
    int six = -1, five = -1;
    for (const auto& glyph : atlas.glyphs)
        if (glyph.kind == DieKind::d20 && glyph.value == 6)
            six = glyph.cell;
        else if (glyph.kind == DieKind::d20 && glyph.value == 5)
            five = glyph.cell;
    EXPECT_GT(inkBelowCentre(six, 82), inkBelowCentre(five, 82));
    EXPECT_EQ(inkIn(61), 0);
}

TEST(DiceRenderer, DrawsTableShadowAndTheTopFaceNumber) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    const auto renderer =
        std::make_shared<DiceRenderer>(probe.device, probe.format, probe.depth, 1);

    // An empty table: the radial gradient only, a little darker toward the corners.
    DiceScene empty(480, 360,
                    DiceScene::descriptor().resolve({{"table", "gradient:#e6d8bd,#a8936d"}}), 1);
    empty.world.removeAllBodies();
    empty.kinds.clear();
    const auto table = probe.render(*renderer, empty, 120, 90);
    EXPECT_GT(brightness(table.pixel(60, 45)), brightness(table.pixel(1, 1)) + 20);

    // One d6 flat on the table with its three-pip face (+z) up, under the camera.
    DiceScene scene(480, 360,
                    DiceScene::descriptor().resolve(
                        {{"set", "d6"}, {"count", "1"}, {"diceColours", "#f0e4bd"}}),
                    1);
    const double half = scene.world.shapes()[0].vertices()[0].z;
    scene.world.bodies[0].position = {0, 0, std::abs(half)};
    scene.world.bodies[0].orientation = Quat::identity();
    const auto picture = probe.render(*renderer, scene, 480, 360);
    dumpPicture(picture, "dice-one");
    // Pip in the middle of the face is ink; a little beside it the pale body shows.
    double darkest = 255;
    for (int y = 178; y <= 182; ++y)
        for (int x = 238; x <= 242; ++x)
            darkest = std::min(darkest, brightness(picture.pixel(x, y)));
    const double body = brightness(picture.pixel(240 + 5, 180));
    EXPECT_GT(body, 150);
    EXPECT_LT(darkest, body - 50);
    // The table beyond the die is the dark default.
    EXPECT_LT(brightness(picture.pixel(20, 20)), 40);
}

TEST(DiceRenderer, RegisteredForTheDiceScene) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    DiceScene scene(100, 100, DiceScene::descriptor().defaults(), 1);
    EXPECT_EQ(NativeSceneRenderers::keyFor(scene, probe.format, 4), "dice#4#81");
    EXPECT_NE(NativeSceneRenderers::make(scene, probe.device, probe.format, probe.depth, 1, tessaly::testing::pictureDecoder()),
              nullptr);
}

} // namespace
} // namespace tessaly::testing

namespace tessaly::testing {
namespace {

TEST(DiceRenderer, SettledTableShowsEveryDie) {
    SceneRenderProbe probe;
    if (!probe.device) GTEST_SKIP() << "no GPU device";
    const auto renderer =
        std::make_shared<DiceRenderer>(probe.device, probe.format, probe.depth, 1);
    DiceScene scene(756, 491, DiceScene::descriptor().defaults(), 9);
    for (int frame = 0; frame < 1200 && scene.update(1.0 / 60); ++frame) {
    }
    ASSERT_TRUE(scene.isAtRest());
    const auto picture = probe.render(*renderer, scene, 756, 491);
    dumpPicture(picture, "dice-table");
    // Each die's centre is drawn far brighter than the dark table around it.
    for (const auto& body : scene.world.bodies) {
        const auto at = scene.viewPoint(body.position);
        EXPECT_GT(brightness(picture.pixel(int(at.x), int(at.y))), 80) << at.x << "," << at.y;
    }
}

// A frame drawn only where dice changed, over the frame before, shows what the whole frame does:
// while a die is picked up, carried over the others and thrown among them, through a change of
// table and of the dice's finish, and once everything is at rest again. The places of one frame
// overlap (a die where it was and where it is), and the target has a third of a pixel a point, so
// that they fall between pixels.
TEST(DiceRenderer, FramesDrawnOnlyWhereDiceChangedMatchWholeFrames) {
    SceneFrameHarness harness;
    if (!harness.device) GTEST_SKIP() << "no GPU device";
    DiceRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    DiceScene scene(756, 491, DiceScene::descriptor().defaults(), 9);
    double clock = 100;
    scene.now = [&] { return clock; };
    for (int step = 0; step < 1200 && scene.update(1.0 / 60); ++step) {
    }
    ASSERT_TRUE(scene.isAtRest());
    const int width = 252, height = 164;
    const auto target = keptTarget(*harness.device, width, height);
    const auto start = scene.viewPoint(scene.world.bodies[0].position);
    const auto hand = [&](int frame) {
        return std::pair{start.x + 14.0 * frame, start.y + 40 * std::sin(frame * 0.3)};
    };

    const std::vector<SceneMoment> moments = {
        {1, "a die picked up", [&] { scene.pointer(ScenePointerKind::down, start.x, start.y); }},
        {14, "the die thrown",
         [&] {
             const auto [x, y] = hand(14);
             scene.pointer(ScenePointerKind::up, x, y);
         }},
        {20, "another table", [&] { scene.setOption("table", "gradient:#e6d8bd,#a8936d"); }, true},
        {22, "another finish", [&] { scene.setOption("material", "resin"); }},
        {40, "the dice settled",
         [&] {
             for (int step = 0; step < 2400 && scene.update(1.0 / 60); ++step) {
             }
         }},
        {41, "nothing", [] {}},
    };
    int inPlaces = 0;
    for (int frame = 0; frame <= 41; ++frame) {
        const auto* moment = momentAt(moments, frame);
        if (moment) moment->act();
        if (scene.held) {
            const auto [x, y] = hand(frame);
            clock += 1.0 / 30;
            scene.pointer(ScenePointerKind::move, x, y);
        }
        scene.update(1.0 / 30);
        const auto places = renderChanged(renderer, scene, *harness.queue, target);
        const std::string what = moment ? moment->what : scene.held ? "the die carried" : "rolling";
        EXPECT_EQ(places.has_value(), frame != 0 && !(moment && moment->whole))
            << "frame " << frame << ": " << what;
        if (frame > 1 && frame < 14) {
            EXPECT_LT(placesShare(places, width, height), 0.25) << frame;
        }
        if (placesShare(places, width, height) < 0.5) ++inPlaces;
        if (frame == 41) {
            EXPECT_TRUE(places && places->empty()) << "dice at rest draw nothing";
        }
        ASSERT_EQ(pixelsApart(target->readBitmap(), harness.frame(renderer, scene, width, height), 0),
                  0)
            << "frame " << frame << " (" << what << ") differs from the whole frame";
    }
    EXPECT_GE(inPlaces, 12) << "the carried die's frames were drawn in places";
}

} // namespace
} // namespace tessaly::testing
