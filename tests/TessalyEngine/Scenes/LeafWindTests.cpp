#include "TessalyEngine/Scenes/Leaves/LeafWindRenderer.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"
#include "tests/TessalyEngine/Scenes/SceneRenderProbe.hpp"
#include "tests/TessalyEngine/Scenes/SceneResourceFiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace tessaly {
namespace {

struct Clocked {
    double time = 100;
    std::shared_ptr<LeafWindScene> scene;
    explicit Clocked(SceneOptionValues options = {}, double w = 1200, double h = 800,
                     std::uint64_t seed = 5) {
        scene = std::make_shared<LeafWindScene>(w, h, LeafWindScene::descriptor().resolve(options),
                                                seed);
        scene->setNow([this] { return time; });
    }
    LeafWindScene* operator->() { return scene.get(); }
    // Steps until everything has settled (or a limit); the number of steps taken.
    int settle(int limit = 4000) {
        int steps = 0;
        while (scene->update(1.0 / 30) && steps < limit) {
            time += 1.0 / 30;
            ++steps;
        }
        return steps;
    }
};

TEST(LeafWindScene, TheSameSeedScattersTheSameLeavesMostlyInClumps) {
    Clocked a, b;
    EXPECT_EQ(a->leaves(), b->leaves());
    EXPECT_EQ(a->leaves().size(), 130u);
    EXPECT_TRUE(a->needsFrame());
    EXPECT_FALSE(a->isAtRest());
    for (const auto& leaf : a->leaves()) {
        EXPECT_TRUE(leaf.isAtRest());
        EXPECT_LE(leaf.kind, 7);
        EXPECT_GE(leaf.size, 100);
        EXPECT_LT(leaf.size, 150);
    }
    Clocked lots(SceneOptionValues{{"count", "300"}, {"season", "elm"}});
    EXPECT_EQ(lots->leaves().size(), 300u);
    for (const auto& leaf : lots->leaves()) {
        EXPECT_GE(leaf.kind, 8);
        EXPECT_LE(leaf.kind, 13);
    }
    EXPECT_EQ(NativeScenes::typeFor("leaf-wind")->wakesByItself, true);
}

TEST(LeafWindScene, WindDecidesGustsAndWakes) {
    Clocked still(SceneOptionValues{{"wind", "still"}});
    EXPECT_FALSE(still->wakeAfter());
    still->update(1.0 / 30);
    EXPECT_TRUE(still->isAtRest());

    Clocked gusty(SceneOptionValues{{"wind", "gusty"}});
    gusty->update(1.0 / 30); // the first reading puts the first gust onto the clock
    ASSERT_TRUE(gusty->wakeAfter());
    EXPECT_GE(*gusty->wakeAfter(), 0.05);
    EXPECT_LE(*gusty->wakeAfter(), 15.6);
    // When it is due the gust crosses the screen and carries leaves off.
    gusty.time += *gusty->wakeAfter();
    EXPECT_FALSE(gusty->isAtRest());
    const auto before = gusty->leaves();
    gusty->update(1.0 / 30);
    EXPECT_TRUE(gusty->gust());
    for (int i = 0; i < 150; ++i) {
        gusty.time += 1.0 / 30;
        gusty->update(1.0 / 30);
    }
    int moved = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (gusty->leaves()[i].x != before[i].x) ++moved;
    EXPECT_GT(moved, 30);
    EXPECT_FALSE(gusty->gust()); // long gone past the far edge

    Clocked breeze;
    breeze->update(0);
    EXPECT_FALSE(breeze->setOption("wind", "gusty"));
    EXPECT_GE(breeze->nextGust() - breeze.time, 8.4);
    EXPECT_LE(breeze->nextGust() - breeze.time, 15.6);
    EXPECT_FALSE(breeze->setOption("wind", "gusty"));
}

// A gust drawn at a paced rate (a third of 30 frames a second) moves the leaves as one drawn at
// 30: the same places at the same moments, not a slower, weaker gust.
TEST(LeafWindScene, AGustStepsItsLeavesAtTheirOwnSpeedWhateverTheFrameRate) {
    Clocked every(SceneOptionValues{{"wind", "gusty"}}),
        paced(SceneOptionValues{{"wind", "gusty"}});
    for (Clocked* s : {&every, &paced}) {
        (*s)->update(1.0 / 30);
        s->time = (*s)->nextGust();
    }
    int moving = 0;
    for (int frame = 1; frame <= 60; ++frame) {
        every.time += 1.0 / 30;
        every->update(1.0 / 30);
        if (frame % 3 != 0) continue;
        paced.time += 0.1;
        paced->update(0.1);
        ASSERT_EQ(every->leaves().size(), paced->leaves().size());
        moving = 0;
        for (std::size_t i = 0; i < every->leaves().size(); ++i) {
            const auto &a = every->leaves()[i], &b = paced->leaves()[i];
            ASSERT_NEAR(a.x, b.x, 1e-6) << "leaf " << i << " at frame " << frame;
            ASSERT_NEAR(a.y, b.y, 1e-6) << "leaf " << i << " at frame " << frame;
            ASSERT_NEAR(a.z, b.z, 1e-6) << "leaf " << i << " at frame " << frame;
            if (!a.isAtRest()) ++moving;
        }
    }
    EXPECT_GT(moving, 30) << "the gust carried leaves off";
}

TEST(LeafWindScene, SweepsBlowsAndShakesMoveLeavesThatThenSettle) {
    Clocked s(SceneOptionValues{{"wind", "still"}});
    s.settle();
    EXPECT_TRUE(s->isAtRest());
    const auto before = s->leaves();
    // Steps of half a point or less, or 400 points or more, sweep nothing.
    s->pointer(ScenePointerKind::move, 600, 600);
    s.time += 0.01;
    s->pointer(ScenePointerKind::move, 600.4, 600);
    s.time += 0.01;
    s->pointer(ScenePointerKind::move, 1100, 600);
    EXPECT_EQ(s->leaves(), before);
    EXPECT_TRUE(s->isAtRest());
    // A click on an empty spot still asks for a frame.
    s->pointer(ScenePointerKind::down, -5000, -5000);
    EXPECT_TRUE(s->needsFrame());
    s->update(1.0 / 30);
    s->pointer(ScenePointerKind::up, 600, 500);
    s->blow(600, 500);
    s->update(1.0 / 30);
    EXPECT_GT(s->flying(), 0);
    EXPECT_LT(s.settle(), 4000);
    EXPECT_EQ(s->flying(), 0);
    s->shake();
    EXPECT_EQ(s->flying(), 0); // lifted on the next step
    s->update(1.0 / 30);
    EXPECT_EQ(s->flying(), 130);
    EXPECT_LT(s.settle(), 4000);
    EXPECT_TRUE(s->isAtRest());
}

TEST(LeafWindScene, DragSweepsOnlyWhilePressed) {
    Clocked s(SceneOptionValues{{"sweep", "drag"}, {"wind", "still"}});
    s.settle();
    s->pointer(ScenePointerKind::move, 0, 500);
    for (int i = 1; i <= 20; ++i) {
        s.time += 0.01;
        s->pointer(ScenePointerKind::move, 60.0 * i, 500);
    }
    EXPECT_EQ(s->moving(), 0);
    s->pointer(ScenePointerKind::down, 1200, 500);
    s.settle();
    for (int i = 19; i >= 0; --i) {
        s.time += 0.01;
        s->pointer(ScenePointerKind::move, 60.0 * i, 500);
    }
    EXPECT_GT(s->moving(), 0);
}

TEST(LeafWindScene, LandingKeepsTheSideShownAndEdgesWrap) {
    Clocked s(SceneOptionValues{{"wind", "still"}, {"count", "30"}});
    auto& leaf = s->leaves()[0];
    leaf.z = 1;
    leaf.vz = -50;
    leaf.flip = std::numbers::pi; // showing its back
    leaf.flipSpeed = 0;
    s->update(1.0 / 30);
    EXPECT_EQ(s->leaves()[0].z, 0);
    EXPECT_LT(std::cos(s->leaves()[0].flip), 0);

    auto& runner = s->leaves()[1];
    runner.x = -0.6 * runner.size - 0.5;
    runner.vx = -300;
    s->update(1.0 / 30);
    EXPECT_GT(s->leaves()[1].x, 1000);
}

TEST(LeafWindScene, OptionsChangeLeavesInPlace) {
    Clocked s;
    const auto before = s->leaves();
    EXPECT_TRUE(s->setOption("count", "220"));
    ASSERT_EQ(s->leaves().size(), 220u);
    for (std::size_t i = 130; i < 220; ++i) {
        EXPECT_GE(s->leaves()[i].z, 80);
        EXPECT_LT(s->leaves()[i].z, 300);
    }
    EXPECT_TRUE(s->setOption("count", "30"));
    EXPECT_EQ(s->leaves().size(), 30u);
    EXPECT_EQ(s->leaves()[3].x, before[3].x);
    EXPECT_TRUE(s->setOption("season", "mixed"));
    EXPECT_EQ(s->looksVersion(), 1);
    EXPECT_EQ(s->leaves()[3].x, before[3].x);
    EXPECT_TRUE(s->setOption("ground", "wood"));
    EXPECT_EQ(s->groundIndex(), 1);
    EXPECT_FALSE(s->setOption("sweep", "drag"));
    EXPECT_FALSE(s->sweepsOnMove());
    EXPECT_FALSE(s->setOption("count", "20"));
    s->resize(600, 400);
    EXPECT_DOUBLE_EQ(s->leaves()[3].x, before[3].x / 2);
}

class LeafWindRendererTest : public ::testing::Test {
protected:
    testing::SceneFrameHarness harness;
    void SetUp() override {
        if (!harness.device) GTEST_SKIP() << "no GPU device";
    }
};

TEST_F(LeafWindRendererTest, InstancesPutFlyingLeavesAboveLyingOnes) {
    Clocked s(SceneOptionValues{{"count", "30"}});
    auto& leaves = s->leaves();
    leaves[2].flip = std::numbers::pi / 2; // edge-on
    auto data = LeafWindRenderer::instances(s->snapshot().leaves);
    ASSERT_EQ(data.size(), 30u * 8);
    EXPECT_FLOAT_EQ(data[0], float(leaves[0].x)); // all lying: array order
    EXPECT_FLOAT_EQ(data[2 * 8 + 6], 0.38f);
    leaves[5].z = 30;
    leaves[1].z = 10;
    data = LeafWindRenderer::instances(s->snapshot().leaves);
    EXPECT_FLOAT_EQ(data[28 * 8], float(leaves[1].x));
    EXPECT_FLOAT_EQ(data[29 * 8], float(leaves[5].x));
    EXPECT_FLOAT_EQ(data[0], float(leaves[0].x));
}

// A run ends where a leaf's shadow would fall on a leaf drawn before it in the run, including
// a shadow cast far from its leaf by the leaf's height (down and to the right).
TEST(LeafWindRenderer, RunsEndWhereAShadowFallsOnAnEarlierLeafOfTheRun) {
    const auto lying = [](double x, double y, double z = 0) {
        return WindLeaf{.x = x, .y = y, .z = z, .size = 60, .kind = 2};
    };
    using Run = LeafWindRenderer::Run;
    struct Case {
        const char* name;
        std::vector<WindLeaf> leaves;
        std::size_t longest;
        std::vector<Run> runs;
    };
    const std::size_t any = std::numeric_limits<std::size_t>::max();
    const std::vector<Case> cases{
        {"none", {}, any, {}},
        {"apart", {lying(100, 100), lying(400, 100), lying(100, 400)}, any, {{0, 3}}},
        {"touching", {lying(100, 100), lying(150, 120), lying(400, 400)}, any, {{0, 1}, {1, 2}}},
        {"cast onto", {lying(300, 300), lying(210, 185, 200)}, any, {{0, 1}, {1, 1}}},
        {"cast away", {lying(120, 115), lying(210, 185, 200)}, any, {{0, 2}}},
        {"one a run", {lying(100, 100), lying(400, 100), lying(100, 400)}, 1,
         {{0, 1}, {1, 1}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LeafWindRenderer::runs(LeafWindRenderer::instances(c.leaves), c.longest), c.runs);
    }
}

// Drawing the leaves in runs shows the picture of drawing each leaf right after its shadow, in a
// crowded pile with leaves aloft casting their shadows on the leaves below, at half a pixel per
// point as on a CPU rasteriser.
TEST_F(LeafWindRendererTest, RunsDrawThePictureOfEachLeafAfterItsShadow) {
    testing::SceneResourceFiles files;
    Clocked s(SceneOptionValues{{"count", "160"}}, 960, 640);
    auto& leaves = s->leaves();
    for (std::size_t i = 0; i < leaves.size(); i += 9) leaves[i].z = double(20 + 10 * (i % 20));
    const auto data = LeafWindRenderer::instances(s->snapshot().leaves);
    const auto runs = LeafWindRenderer::runs(data);
    ASSERT_GT(runs.size(), 2u);
    ASSERT_LT(runs.size(), leaves.size() / 2);
    LeafWindRenderer grouped(harness.device, harness.kColour, harness.kDepth, 1);
    LeafWindRenderer single(harness.device, harness.kColour, harness.kDepth, 1);
    single.setLongestRun(1);
    const auto picture = harness.frame(grouped, *s.scene, 480, 320);
    testing::dumpPicture(picture, "leaf-runs");
    EXPECT_LE(testing::worstDifference(picture, harness.frame(single, *s.scene, 480, 320)), 1);
}

// Shadows read their blurred outlines from the outlines baked once from the leaf sheet, and look
// as when every shadow works out its B-splines from the sheet: on leaves lying, aloft and high
// (blurred between two levels, and at the most blurred level), few pixels change at all and
// none by more than the sheet's own 8-bit rounding shows.
TEST_F(LeafWindRendererTest, BakedShadowOutlinesLookAsOutlinesWorkedOutInTheFrame) {
    testing::SceneResourceFiles files;
    Clocked s(SceneOptionValues{{"count", "160"}}, 960, 640);
    auto& leaves = s->leaves();
    for (std::size_t i = 0; i < leaves.size(); i += 5)
        leaves[i].z = double(15 * (i % 23));
    LeafWindRenderer baked(harness.device, harness.kColour, harness.kDepth, 1);
    LeafWindRenderer worked(harness.device, harness.kColour, harness.kDepth, 1);
    worked.setBakesShadows(false);
    const auto picture = harness.frame(baked, *s.scene, 480, 320);
    const auto expected = harness.frame(worked, *s.scene, 480, 320);
    testing::dumpPicture(picture, "leaf-baked-shadows");
    EXPECT_LE(testing::worstDifference(picture, expected), 3);
    EXPECT_LT(testing::pixelsApart(picture, expected, 1), 480 * 320 / 500);
}

// Leaves and shadows drawn only over the boxes their outlines keep to look as drawn over their
// whole quads: maple and elm leaves lying, aloft (with shadows blurred to the coarsest outlines)
// and turned nearly edge-on, at a pixel a point and at a half and a third of one, where leaves
// are read from coarser levels of the sheet (whose blurred outlines reach further across a cell).
TEST_F(LeafWindRendererTest, LeavesCutDownToTheirOutlinesLookAsWholeQuads) {
    testing::SceneResourceFiles files;
    Clocked s(SceneOptionValues{{"count", "200"}, {"season", "mixed"}}, 960, 640);
    auto& leaves = s->leaves();
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (i % 4 == 1) leaves[i].z = double(12 * (i % 25));
        if (i % 6 == 2) leaves[i].flip = std::numbers::pi / 2 - 0.05 * double(i % 5);
    }
    for (const int width : {960, 480, 320}) {
        SCOPED_TRACE(width);
        const int height = width * 2 / 3;
        LeafWindRenderer cut(harness.device, harness.kColour, harness.kDepth, 1);
        LeafWindRenderer whole(harness.device, harness.kColour, harness.kDepth, 1);
        whole.setCutsOutlines(false);
        const auto picture = harness.frame(cut, *s.scene, width, height);
        const auto expected = harness.frame(whole, *s.scene, width, height);
        testing::dumpPicture(picture, "leaf-outlines-" + std::to_string(width));
        EXPECT_LE(testing::worstDifference(picture, expected), 2);
        EXPECT_LT(testing::pixelsApart(picture, expected, 1), width * height / 1000);
    }
}

TEST_F(LeafWindRendererTest, WithoutPicturesTheGroundIsFlatGreyAndMissingFilesAreRemembered) {
    LeafWindRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    Clocked s;
    const auto picture = harness.frame(renderer, *s.scene, 120, 80);
    const auto p = picture.pixel(60, 40);
    EXPECT_NEAR(p.r, p.g, 30); // grey ground, warmed a little by the sun
    EXPECT_GT(p.r, 40);
    EXPECT_TRUE(renderer.missing().contains("leaves_albedo.png"));
    EXPECT_TRUE(renderer.missing().contains("ground_stone_albedo.jpg"));
}

TEST_F(LeafWindRendererTest, EachViewHasItsOwnInstanceBuffers) {
    testing::SceneResourceFiles files;
    LeafWindRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    Clocked a, b(SceneOptionValues{{"ground", "wood"}});
    const auto first = harness.frame(renderer, *a.scene, 120, 80);
    EXPECT_TRUE(renderer.textures().contains("leaves_albedo.png"));
    EXPECT_TRUE(renderer.textures().contains("ground_stone_albedo.jpg"));
    harness.frame(renderer, *b.scene, 120, 80);
    EXPECT_TRUE(renderer.textures().contains("ground_wood_albedo.jpg"));
    EXPECT_FALSE(renderer.textures().contains("ground_stone_albedo.jpg"));
    ASSERT_TRUE(renderer.buffers(*a.scene));
    ASSERT_TRUE(renderer.buffers(*b.scene));
    EXPECT_EQ(renderer.buffers(*a.scene)->size(), 3u);
    EXPECT_NE((*renderer.buffers(*a.scene))[0], (*renderer.buffers(*b.scene))[0]);
    renderer.releaseResources(*a.scene);
    EXPECT_FALSE(renderer.buffers(*a.scene));
    EXPECT_TRUE(renderer.textures().empty());
}

// The ground is shaded once and kept: a kept ground looks the same as one shaded in the frame,
// and a change of ground (or of size) is shaded afresh rather than showing the old one.
TEST_F(LeafWindRendererTest, TheKeptGroundMatchesAGroundShadedInTheFrame) {
    testing::SceneResourceFiles files;
    testing::SceneRenderProbe probe;
    const auto worst = testing::worstDifference;
    LeafWindRenderer kept(harness.device, harness.kColour, harness.kDepth, 1);
    Clocked a;
    probe.render(kept, *a.scene, 240, 160);
    a->setOption("ground", "wood");
    const auto wood = probe.render(kept, *a.scene, 240, 160);
    LeafWindRenderer direct(harness.device, harness.kColour, harness.kDepth, 1);
    EXPECT_LE(worst(wood, probe.render(direct, *a.scene, 240, 160, false)), 1);
    const auto larger = probe.render(kept, *a.scene, 300, 200);
    EXPECT_LE(worst(larger, probe.render(direct, *a.scene, 300, 200, false)), 1);
}

// A high leaf's shadow is a soft shape: along lines through the part of its shadow that the leaf
// itself does not cover, the darkening it adds to the ground changes by small steps only, with
// no seams from the texture's coarse levels and no cut at the edge of the shadow's quad.
// A frame drawn only where leaves changed, over the frame before, shows what the whole frame does:
// through a gust, a click that blows leaves into the air and a change of ground, at a third of a
// pixel a point, so that places fall between pixels.
TEST_F(LeafWindRendererTest, FramesDrawnOnlyWhereLeavesChangedMatchWholeFrames) {
    testing::SceneResourceFiles files;
    LeafWindRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    Clocked s(SceneOptionValues{{"count", "40"}}, 720, 480, 3);
    const int width = 240, height = 160;
    const auto target = testing::keptTarget(*harness.device, width, height);

    const std::vector<testing::SceneMoment> moments = {
        {1, "a gust", [&] { s.time = s->nextGust(); }},
        {6, "a click", [&] { s->pointer(ScenePointerKind::down, 200, 150); }},
        {9, "another ground", [&] { s->setOption("ground", "wood"); }, true},
        // The leaves come to rest between two frames, then nothing moves.
        {13, "the leaves settled", [&] { s.settle(); }},
        {14, "nothing", [] {}},
    };
    int inPlaces = 0;
    for (int frame = 0; frame <= 14; ++frame) {
        const auto* moment = testing::momentAt(moments, frame);
        if (moment) moment->act();
        s.time += 0.25;
        s->update(0.25);
        const auto places = testing::renderChanged(renderer, *s.scene, *harness.queue, target);
        const std::string what = moment ? moment->what : "the leaves moving";
        EXPECT_EQ(places.has_value(), frame != 0 && !(moment && moment->whole))
            << "frame " << frame << ": " << what;
        if (testing::placesShare(places, width, height) < 0.5) ++inPlaces;
        if (frame == 14) {
            EXPECT_TRUE(places && places->empty()) << "leaves at rest draw nothing";
        }
        ASSERT_EQ(testing::pixelsApart(target->readBitmap(),
                                       harness.frame(renderer, *s.scene, width, height), 0),
                  0)
            << "frame " << frame << " (" << what << ") differs from the whole frame";
    }
    EXPECT_GE(inPlaces, 6) << "frames of the gust were drawn in places";
}

TEST_F(LeafWindRendererTest, ShadowsOfHighLeavesFadeSmoothly) {
    testing::SceneResourceFiles files;
    // Only the leaf pictures (the guard above restores the resolver): the flat fallback ground
    // keeps the ground free of texture detail.
    SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        if (!file.starts_with("leaves_")) return std::nullopt;
        return std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file;
    });
    LeafWindRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    const int side = 480;
    for (const double z : {90.0, 150.0, 220.0, 300.0}) {
        SCOPED_TRACE(z);
        Clocked s(SceneOptionValues{{"wind", "still"}}, side, side);
        s->leaves().resize(1);
        auto& leaf = s->leaves()[0];
        leaf = {.x = 150, .y = 150, .z = z, .size = 120, .kind = 1, .hue = 0.3};
        const auto lit = harness.frame(renderer, *s.scene, side, side);
        leaf.x = -1000;
        const auto bare = harness.frame(renderer, *s.scene, side, side);
        testing::dumpPicture(lit, "leaf-shadow-" + std::to_string(int(z)));
        // The unturned leaf covers `reach` points each way; its shadow lies down and to the right.
        const double reach = 0.5 * 120 * (1 + 0.004 * z);
        const int from = int(150 + reach) + 2;
        const auto darkening = [&](int x, int y) {
            return testing::brightness(lit.pixel(x, y)) - testing::brightness(bare.pixel(x, y));
        };
        double deepest = 0, steepest = 0;
        for (int a = 100; a < side - 1; ++a)
            for (int b = from; b < side - 1; b += 7) {
                // A row below the leaf and a column to its right.
                deepest = std::min({deepest, darkening(a, b), darkening(b, a)});
                steepest = std::max({steepest, std::abs(darkening(a + 1, b) - darkening(a, b)),
                                     std::abs(darkening(b, a + 1) - darkening(b, a))});
            }
        EXPECT_LT(deepest, -1.5); // there is a shadow to look at
        EXPECT_LT(steepest, 2.0);
    }
}

} // namespace
} // namespace tessaly
