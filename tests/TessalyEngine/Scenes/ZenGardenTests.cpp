/*
 * Checks the zen garden scene and its renderer, from rock shapes and seeded layout to raking,
 * options and partial redraws. Scene tests go through a wrapper that replaces the scene's clock
 * with a plain number, so press lengths and settling times need no waiting. Pointer events change
 * rocks or sand, a sand change raises the height version and marks a dirty box, and update tells
 * whether the scene is still active. Renderer tests draw frames and then read upload and shading
 * counts, which describe the latest frame, so the order of raking, drawing and counting matters.
 */
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenRenderer.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"
#include "TessalyEngine/Scenes/Zen/ZenRocks.hpp"
#include "tests/TessalyEngine/Scenes/SceneFrameHarness.hpp"
#include "tests/TessalyEngine/Scenes/SceneResourceFiles.hpp"

#include "Platform/Gpu/Texture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaly {
namespace {

// Owns a scene whose clock reads the time member. The clock lambda captures this, so a Clocked has
// to stay where it was built; a copy would share the scene but leave its clock tied to the first
// object.
struct Clocked {
    double time = 100;
    std::shared_ptr<ZenGardenScene> scene;
    explicit Clocked(SceneOptionValues options = {}, double w = 1169, double h = 800,
                     std::uint64_t seed = 3) {
        // The options go through the descriptor's resolve first, so a test names just the ones it
        // cares about and an empty set is enough to build a scene.
        scene = std::make_shared<ZenGardenScene>(w, h, ZenGardenScene::descriptor().resolve(options),
                                                 seed);
        scene->setNow([this] { return time; });
    }
    ZenGardenScene* operator->() { return scene.get(); }
};

TEST(ZenRocks, DistancesAreNegativeInsideAndGrowOutsideTheSquare) {
    for (int kind = 0; kind < ZenRocks::kinds; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_LT(ZenRocks::distance(kind, 0, 0), -0.5);
        EXPECT_GT(ZenRocks::distance(kind, 0.99, 0.99), 0.3);
        // Beyond the square the distance grows with the way out.
        EXPECT_NEAR(ZenRocks::distance(kind, 3, 0) - ZenRocks::distance(kind, 1, 0), 2, 1e-9);
    }
    // Kinds outside the table use the nearest one.
    EXPECT_EQ(ZenRocks::distance(-4, 0.3, 0.2), ZenRocks::distance(0, 0.3, 0.2));
    // Kind 40 has to answer like kind 10 and kind -4 like kind 0, which makes 10 the last entry.
    // Adding a rock kind means changing this line.
    EXPECT_EQ(ZenRocks::distance(40, 0.3, 0.2), ZenRocks::distance(10, 0.3, 0.2));
}

// The ridge repeats with period 1, crests at 0.8 halfway and drops to -0.8 at whole numbers. For q
// = 0.25 the distance from the crest, scaled to 0..1, is 0.5, giving (1 - 2 * 0.5^1.6) * 0.8,
// about 0.272. The q = -0.5 case proves that negative positions wrap to a crest as well.
TEST(ZenGardenScene, RidgeProfilesFollowTheTable) {
    struct Case {
        double q, expected;
    };
    for (const Case& c : {Case{0.5, 0.8}, Case{0, -0.8}, Case{1, -0.8}, Case{2.5, 0.8},
                          Case{0.25, (1 - 2 * std::pow(0.5, 1.6)) * 0.8}, Case{-0.5, 0.8}})
        EXPECT_NEAR(ZenGardenScene::profile(c.q), c.expected, 1e-12) << c.q;
}

TEST(ZenGardenScene, TheSameSeedSetsTheSameRocksAndFreshSand) {
    Clocked a, b;
    EXPECT_EQ(a->stones(), b->stones());
    EXPECT_EQ(a->heights(), b->heights());
    EXPECT_GE(a->stones().size(), 2u);
    EXPECT_LE(a->stones().size(), 5u);
    // Height samples sit 2 points apart with one more to close the far edge: 1169 / 2 rounds up to
    // 585, plus 1 is 586, and 800 / 2 + 1 is 401.
    EXPECT_EQ(a->columns(), 586);
    EXPECT_EQ(a->rows(), 401);
    EXPECT_EQ(a->heightVersion() > 0, true);
    // One seed could meet the layout rules by luck, so 39 of them are tried.
    for (std::uint64_t seed = 1; seed < 40; ++seed) {
        Clocked s({}, 1169, 800, seed);
        ASSERT_LE(s->stones().size(), 5u);
        for (const auto& stone : s->stones()) {
            // Seeded rocks keep their whole radius clear of the margins: x stays above 116.9 plus
            // the radius and y below 688 minus the radius. The click test relies on this to find
            // empty sand.
            EXPECT_GT(stone.x, 0.1 * 1169 + stone.radius);
            EXPECT_LT(stone.y, 0.86 * 800 - stone.radius);
        }
        // Rocks never sit closer than their gap.
        for (std::size_t i = 0; i < s->stones().size(); ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const auto& p = s->stones()[i];
                const auto& q = s->stones()[j];
                // The gap scales with the scene's proportions: 20 * 800 / 1169 is about 13.7. Two
                // rocks of radius 30 and 40 would need 13.7 + 70 * 1.15, about 94.2 points between
                // centres. The 1e-9 absorbs rounding.
                EXPECT_GE(std::hypot(p.x - q.x, p.y - q.y),
                          20 * 800.0 / 1169 + (p.radius + q.radius) * 1.15 - 1e-9);
            }
    }
    // Smooth sand is level and the first rocks get no rings.
    Clocked smooth(SceneOptionValues{{"pattern", "smooth"}});
    // ASSERT stops at the first uneven sample; EXPECT could print a failure for each of the 586 *
    // 401 samples.
    for (auto h : smooth->heights()) ASSERT_EQ(h, 0);
    EXPECT_TRUE(NativeScenes::typeFor("zen-garden"));
}

TEST(ZenGardenScene, ClicksSetDownAndTakeAwayRocks) {
    Clocked s(SceneOptionValues{{"pattern", "smooth"}});
    const auto count = s->stones().size();
    // This spot is free of seeded rocks, since they stay right of x 116.9 and at y below 688. Down
    // and up at the same place, 0.1 s apart, make a click.
    s->pointer(ScenePointerKind::move, 100, 700);
    s->pointer(ScenePointerKind::down, 100, 700);
    s.time += 0.1;
    s->pointer(ScenePointerKind::up, 100, 700);
    ASSERT_EQ(s->stones().size(), count + 1);
    // A rock added by a click gets its rings even on smooth sand.
    bool ringed = false;
    // Walks the row through the new rock in steps of 2, the sample spacing. Crests reach 0.8, so
    // 0.5 is passed by a real ring but not by level sand.
    for (int x = 0; x < 300; x += 2)
        if (std::abs(s->heightAt(x, 700)) > 0.5) ringed = true;
    EXPECT_TRUE(ringed);
    // Clicking it again takes it away and leaves level sand where it stood.
    s->pointer(ScenePointerKind::down, 100, 700);
    s.time += 0.1;
    s->pointer(ScenePointerKind::up, 100, 700);
    EXPECT_EQ(s->stones().size(), count);
    EXPECT_EQ(s->heightAt(100, 700), 0);
    // A slow press does not count as a click.
    s->pointer(ScenePointerKind::down, 100, 700);
    // The press limit lies somewhere between the 0.1 s that counted above and these 0.7 s.
    s.time += 0.7;
    s->pointer(ScenePointerKind::up, 100, 700);
    EXPECT_EQ(s->stones().size(), count);
    // With twelve rocks a click on empty sand does nothing, but one on a rock still takes it.
    while (s->stones().size() < 12) s->toggleStone(50.0 + 90 * s->stones().size(), 40);
    // The filling loop goes no further right than 50 + 90 * 11 = 1040, at y 40, and seeded rocks
    // end before y 688. This place is therefore empty sand, and the limit of twelve is what
    // refuses the rock.
    EXPECT_FALSE(s->toggleStone(1100, 780));
    // A copy, because the next call takes this rock out of the list it came from.
    const auto last = s->stones().back();
    EXPECT_TRUE(s->toggleStone(last.x, last.y));
    EXPECT_EQ(s->stones().size(), 11u);
}

TEST(ZenGardenScene, DraggingRakesGroovesAndRestsAQuarterSecondLater) {
    Clocked s;
    s->update(0);
    EXPECT_TRUE(s->isAtRest());
    // Empties the box left by laying the sand, so the one taken after the drag covers the raked
    // part alone.
    s->takeDirty();
    const int version = s->heightVersion();
    s->pointer(ScenePointerKind::move, 50, 50);
    s->pointer(ScenePointerKind::down, 50, 50);
    s->pointer(ScenePointerKind::move, 53, 50); // four points or less: still a click
    EXPECT_EQ(s->heightVersion(), version);
    s->pointer(ScenePointerKind::move, 150, 50);
    EXPECT_GT(s->heightVersion(), version);
    const auto box = s->takeDirty();
    ASSERT_TRUE(box);
    // The drag spans 100 points, about 50 columns, and the rake's width adds some. Staying under
    // 120 of 586 columns shows that the box is local.
    EXPECT_LT(box->c1 - box->c0, 120);
    EXPECT_FALSE(s->isAtRest());
    EXPECT_TRUE(s->update(1.0 / 60));
    // The button is still down here: coming to rest depends on the time since the last raking, not
    // on the release.
    s.time += 0.3;
    EXPECT_FALSE(s->update(1.0 / 60));
    EXPECT_TRUE(s->isAtRest());
    const auto count = s->stones().size();
    s->pointer(ScenePointerKind::up, 150, 50);
    EXPECT_EQ(s->stones().size(), count); // a drag does not toggle
    // A jump of 400 points or more rakes nothing.
    Clocked m(SceneOptionValues{{"rake", "move"}});
    m->pointer(ScenePointerKind::move, 10, 10);
    const int before = m->heightVersion();
    m->pointer(ScenePointerKind::move, 500, 10);
    EXPECT_EQ(m->heightVersion(), before);
    // The refused jump of 490 still moved the starting place to 500. Measured from 10, this move
    // would be 510 points long and be refused too.
    m->pointer(ScenePointerKind::move, 520, 10);
    EXPECT_GT(m->heightVersion(), before);
}

TEST(ZenGardenScene, OptionsReLayTheSandOrOnlyChangeTheLook) {
    Clocked s;
    // Setting teeth answers false for 8 and 12 alike, while light, rakeSize and stones below
    // answer true.
    EXPECT_FALSE(s->setOption("teeth", "8"));
    EXPECT_EQ(s->teeth(), 8);
    EXPECT_FALSE(s->setOption("teeth", "12"));
    EXPECT_TRUE(s->setOption("light", "evening"));
    EXPECT_EQ(s->light()[0], 0.78);
    EXPECT_EQ(s->looksVersion(), 1);
    // Held by value so that it keeps the old sand for comparison after the next option lays it
    // anew.
    const auto heights = s->heights();
    EXPECT_TRUE(s->setOption("rakeSize", "wide"));
    EXPECT_NE(s->heights(), heights);
    EXPECT_TRUE(s->setOption("stones", "granite"));
    for (const auto& stone : s->stones()) EXPECT_EQ(stone.kind, 0);
    const auto before = s->stones();
    s->shake();
    EXPECT_NE(s->stones(), before);
    s->resize(600, 400);
    EXPECT_EQ(s->columns(), 301);
}

class ZenGardenRendererTest : public ::testing::Test {
protected:
    testing::SceneFrameHarness harness;
    // Skipping in SetUp keeps the test body from running, so the tests below may use the device
    // without checking it.
    void SetUp() override {
        if (!harness.device) GTEST_SKIP() << "no GPU device";
    }
};

TEST_F(ZenGardenRendererTest, UploadsOnlyTheChangedBoxAndKeepsOneTexturePerScene) {
    testing::SceneResourceFiles files;
    ZenGardenRenderer renderer(harness.device, harness.kColour, harness.kDepth, 1);
    Clocked a({}, 400, 300), b({}, 300, 200, 8);
    const auto picture = harness.frame(renderer, *a.scene, 200, 150);
    // The first frame has no texture to build on and sends the full grid: 201 * 151 = 30351
    // heights for 400 by 300 points.
    EXPECT_EQ(renderer.lastUploadTexels(*a.scene), long(a->columns()) * a->rows());
    harness.frame(renderer, *a.scene, 200, 150);
    EXPECT_EQ(renderer.lastUploadTexels(*a.scene), 0);
    a->rake(100, 100, 120, 100);
    harness.frame(renderer, *a.scene, 200, 150);
    EXPECT_GT(renderer.lastUploadTexels(*a.scene), 0);
    EXPECT_LT(renderer.lastUploadTexels(*a.scene), 3000); // of 30351
    harness.frame(renderer, *b.scene, 150, 100);
    EXPECT_NE(renderer.heightTexture(*a.scene), renderer.heightTexture(*b.scene));
    // Two textures per scene, and releasing one scene below does not shrink the list while the
    // other lives.
    EXPECT_EQ(renderer.textures().size(), 4u);
    renderer.releaseResources(*a.scene);
    EXPECT_EQ(renderer.textures().size(), 4u); // b still lives
    // The wider scene has 211 columns instead of 201, so the old texture no longer fits and the
    // next frame must use one of the new size.
    a->resize(420, 300);
    harness.frame(renderer, *a.scene, 210, 150);
    EXPECT_EQ(renderer.heightTexture(*a.scene)->width(), a->columns());
    // The sand is lit: a mid-grey to light picture, not black.
    const auto p = picture.pixel(100, 20);
    EXPECT_GT(p.r, 60);
    EXPECT_GT(p.r, p.b);
}

// The kept picture, shaded again only around raked sand, must match a picture shaded in full:
// a shading reach too short or a misplaced area would leave stale furrow shadows behind.
TEST_F(ZenGardenRendererTest, RakedPictureMatchesAFullShadingAndShadesOnlyAroundTheRake) {
    testing::SceneResourceFiles files;
    for (const char* light : {"morning", "evening", "noon"}) {
        SCOPED_TRACE(light);
        ZenGardenRenderer kept(harness.device, harness.kColour, harness.kDepth, 1);
        Clocked a({{"light", light}}, 400, 300);
        harness.frame(kept, *a.scene, 300, 225);
        // Nothing is kept yet, so all 67500 pixels are shaded. The repeat without a change must
        // then shade none, which makes the count after the raking meaningful.
        EXPECT_EQ(kept.lastShadedPixels(*a.scene), 300L * 225);
        harness.frame(kept, *a.scene, 300, 225);
        EXPECT_EQ(kept.lastShadedPixels(*a.scene), 0);
        a->rake(40, 40, 150, 60);
        const auto raked = harness.frame(kept, *a.scene, 300, 225);
        EXPECT_GT(kept.lastShadedPixels(*a.scene), 0);
        EXPECT_LT(kept.lastShadedPixels(*a.scene), 300L * 225 / 2);

        // A new renderer holds no earlier picture, so it shades the same raked sand in full and
        // serves as the reference.
        ZenGardenRenderer fresh(harness.device, harness.kColour, harness.kDepth, 1);
        const auto whole = harness.frame(fresh, *a.scene, 300, 225);
        int worst = 0;
        for (int y = 0; y < 225; ++y)
            for (int x = 0; x < 300; ++x) {
                const auto p = raked.pixel(x, y), q = whole.pixel(x, y);
                worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g),
                                  std::abs(p.b - q.b)});
            }
        // One step per colour channel is allowed for rounding. Taking the worst difference of the
        // whole picture gives a single failure instead of one per pixel.
        EXPECT_LE(worst, 1);
    }
}

} // namespace
} // namespace tessaly
