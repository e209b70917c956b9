/*
 * Checks the fogged glass scene alone, then its renderer, then both inside a window. The scene
 * tests drive pointer, update and setOption and read back the fog grid, the drops and the answers
 * about rest and waking; their clock is a number moved by hand, so they need no real waiting. The
 * rendering tests with a picture render once to ask for it, wait until it is loaded and then
 * compare pixels. The two longest tests let the renderer redraw just the changed places over many
 * frames and hold the results against whole frames of the same states.
 */
#include "TessalyEngine/Scenes/Picture/FoggedGlassRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly::testing {
namespace {

using Kind = ScenePointerKind;
// As a drop's hold it makes the drop a bead, which stays where it is until shaken; as nextDrop it
// means that no drop is scheduled.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// A scene on a clock the test moves by hand.
struct Glass {
    explicit Glass(SceneOptionValues options = {}, double width = 200, double height = 120,
                   std::uint64_t seed = 11)
        : scene(width, height, options, seed) {
        // The clock captures this, so a Glass must stay where it was built: the scene in a copy
        // would go on reading the first object's time.
        scene.setClock([this] { return now; });
    }
    void step(double seconds, int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            // Time moves before the update, so the scene's clock already shows the end of the
            // frame it is told about.
            now += seconds;
            scene.update(seconds);
        }
    }
    float fog(double x, double y) const { return scene.fogAt(x, y); }

    double now = 100;
    FoggedGlassScene scene;
};

TEST(FoggedGlassScene, StartsFullyFoggedWithTheFirstDropScheduled) {
    Glass glass;
    // The counts fit one fog sample every 8 points plus a closing one: 200 / 8 + 1 = 26 columns
    // and 120 / 8 + 1 = 16 rows.
    EXPECT_EQ(glass.scene.columns(), 26);
    EXPECT_EQ(glass.scene.rows(), 16);
    EXPECT_TRUE(std::all_of(glass.scene.fog().begin(), glass.scene.fog().end(),
                            [](float f) { return f == 1.0f; }));
    // thinBox has a value only while some glass is wiped, so the tests use it as the sign of
    // untouched fog.
    EXPECT_FALSE(glass.scene.thinBox());
    EXPECT_TRUE(glass.scene.isAtRest());
    // "calm": the first drop of a burst comes 3 to 8 s after the clock was set.
    EXPECT_GE(glass.scene.nextDrop(), 103);
    EXPECT_LE(glass.scene.nextDrop(), 108);
    // The clock stands at 100, so the wait is the drop's time less 100.
    EXPECT_NEAR(*glass.scene.wakeAfter(), glass.scene.nextDrop() - 100, 1e-9);
    EXPECT_EQ(glass.scene.frameRateLimit(), FoggedGlassScene::slowFrames);

    // With drops off nothing is due, so the scene must not ask to be woken at all.
    Glass off(SceneOptionValues{{"drops", "off"}});
    EXPECT_EQ(off.scene.nextDrop(), kInfinity);
    EXPECT_FALSE(off.scene.wakeAfter());

    // Sizes of a point or less are raised to one.
    FoggedGlassScene tiny(0, -5, {}, 1);
    // A width of 1 still gives two columns, so there is a sample on either side of the pane.
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.columns(), 2);
}

// Drops are switched off so that the pointer alone can change the fog. The points checked lie
// before the start, on the stroke, at its end and at two distances to its side.
TEST(FoggedGlassScene, MovingWipesAStrokeOfDiscs) {
    Glass glass(SceneOptionValues{{"drops", "off"}});
    glass.scene.pointer(Kind::move, 40, 60); // the first move only records the position
    EXPECT_FALSE(glass.scene.thinBox());
    glass.scene.pointer(Kind::move, 140, 60);
    // The move starts at x = 40, so the first disc sits at 50 and leaves x = 8 untouched.
    EXPECT_EQ(glass.fog(8, 60), 1.0f); // discs start one step (10 points) after the start
    EXPECT_EQ(glass.fog(80, 60), 0.0f);
    EXPECT_EQ(glass.fog(140, 60), 0.0f);
    EXPECT_EQ(glass.fog(100, 60 + 40), 1.0f); // beyond 1.25 R
    EXPECT_GT(glass.fog(100, 60 + 24), 0.0f); // in the falloff
    EXPECT_LT(glass.fog(100, 60 + 24), 1.0f);
    EXPECT_FALSE(glass.scene.isAtRest());
    // Returning fog lifts the slow frame limit that the resting scene had.
    EXPECT_EQ(glass.scene.frameRateLimit(), std::nullopt);
    ASSERT_TRUE(glass.scene.thinBox());

    // A press alone wipes nothing with "move"; after a leave the next move only records.
    const auto before = glass.scene.fog();
    // The leave forgets the last position. Without it the stroke could go on from (140, 60), and
    // the press would not be tested alone.
    glass.scene.pointer(Kind::leave, 0, 0);
    glass.scene.pointer(Kind::down, 100, 20);
    glass.scene.pointer(Kind::up, 100, 20);
    EXPECT_EQ(glass.scene.fog(), before);
}

// Same pointer calls as with "move", but here the button decides: moves before the press and after
// the release must leave the fog whole.
TEST(FoggedGlassScene, DragWipesOnlyWithTheButtonDown) {
    Glass glass(SceneOptionValues{{"drops", "off"}, {"wipe", "drag"}, {"brush", "32"}});
    glass.scene.pointer(Kind::move, 40, 40);
    glass.scene.pointer(Kind::move, 120, 40);
    EXPECT_FALSE(glass.scene.thinBox());
    glass.scene.pointer(Kind::down, 100, 80); // a press clears one disc
    EXPECT_EQ(glass.fog(100, 80), 0.0f);
    EXPECT_EQ(glass.fog(40, 40), 1.0f);
    // The press at (100, 80) is the start of this stroke, so no extra move is needed to record a
    // position.
    glass.scene.pointer(Kind::move, 160, 80);
    EXPECT_EQ(glass.fog(160, 80), 0.0f);
    glass.scene.pointer(Kind::up, 160, 80);
    glass.scene.pointer(Kind::move, 160, 20);
    // The point lies 56 points above the stroke at y = 80, out of the brush's reach, so clear
    // glass here would mean that the move after the release had wiped.
    EXPECT_EQ(glass.fog(160, 24), 1.0f);
}

// The pane is 1200 wide so that one straight stroke can pass the 900 points after which a drop
// forms.
TEST(FoggedGlassScene, LongWipesPushADropTogether) {
    Glass glass(SceneOptionValues{{"drops", "off"}}, 1200, 400);
    glass.scene.pointer(Kind::move, 50, 100);
    glass.scene.pointer(Kind::move, 950, 100); // 900 points: not yet more than 900
    EXPECT_TRUE(glass.scene.drops().empty());
    // 50 points more bring the stroke to 950, which is over the limit, and exactly one drop
    // appears.
    glass.scene.pointer(Kind::move, 1000, 100);
    ASSERT_EQ(glass.scene.drops().size(), 1u);
    const auto& drop = glass.scene.drops()[0];
    // The drop forms below the stroke's end, at 100 + 22.4 = 122.4, and at most 14 points to
    // either side of it.
    EXPECT_DOUBLE_EQ(drop.y, 100 + 0.8 * 28);
    EXPECT_NEAR(drop.x, 1000, 14);
    // It starts partly grown and has to hang for a moment before it may run.
    EXPECT_DOUBLE_EQ(drop.grown, 0.6);
    EXPECT_GE(drop.hold, 0.1);
}

// Steps of 1/8 s stay below the quarter second at which a frame's time is cut off, so the
// simulated seconds count in full.
TEST(FoggedGlassScene, FogReturnsAndTheSceneRests) {
    Glass glass(SceneOptionValues{{"drops", "off"}, {"returns", "fast"}});
    glass.scene.pointer(Kind::move, 40, 60);
    glass.scene.pointer(Kind::move, 140, 60);
    // 40 steps of 1/8 s make 5 s, long enough for some fog to return but too short for all of it.
    glass.step(1.0 / 8, 8 * 5);
    EXPECT_GT(glass.fog(80, 60), 0.2f);
    EXPECT_LT(glass.fog(80, 60), 1.0f);
    EXPECT_FALSE(glass.scene.isAtRest());
    // Another 10 s make 15 s, past the 12.5 s a full return takes, so the fog must be back at
    // exactly 1 and the wiped box gone.
    glass.step(1.0 / 8, 8 * 10); // about 1.25 x 10 s in all
    EXPECT_EQ(glass.fog(80, 60), 1.0f);
    EXPECT_FALSE(glass.scene.thinBox());
    EXPECT_TRUE(glass.scene.isAtRest());

    // "never" keeps the glass clear; switching back is a change only while glass is wiped.
    Glass kept(SceneOptionValues{{"drops", "off"}, {"returns", "never"}});
    kept.scene.pointer(Kind::move, 40, 60);
    kept.scene.pointer(Kind::move, 140, 60);
    // 100 steps of 0.25 s make 25 s, twice what the fast return needs, so clear glass here is due
    // to "never".
    kept.step(0.25, 100);
    EXPECT_EQ(kept.fog(80, 60), 0.0f);
    // At rest does not mean fully fogged: with "never" nothing moves although the glass is clear,
    // and choosing "fast" starts the motion again.
    EXPECT_TRUE(kept.scene.isAtRest());
    EXPECT_TRUE(kept.scene.setOption("returns", "fast"));
    EXPECT_FALSE(kept.scene.isAtRest());
    EXPECT_FALSE(glass.scene.setOption("returns", "slow")); // nothing wiped there
}

// The result of setOption says whether the picture on screen changes, not whether the value was
// accepted. False can therefore mean an unknown id, a value already set or a setting that matters
// only for later wipes.
TEST(FoggedGlassScene, OptionsAreCheckedAndReportWhetherTheLookChanged) {
    Glass glass;
    EXPECT_FALSE(glass.scene.setOption("nope", "1"));
    EXPECT_FALSE(glass.scene.setOption("fog", "2"));
    EXPECT_FALSE(glass.scene.setOption("picture", "desktop")); // already set
    EXPECT_TRUE(glass.scene.setOption("picture", "golden-train"));
    EXPECT_TRUE(glass.scene.setOption("tint", "#3a4048"));
    EXPECT_TRUE(glass.scene.setOption("fog", "0.45"));
    // The brush is taken over, as the next line shows, but no glass already drawn looks different,
    // so the result is false.
    EXPECT_FALSE(glass.scene.setOption("brush", "96"));
    EXPECT_DOUBLE_EQ(glass.scene.brush(), 96);
    EXPECT_FALSE(glass.scene.setOption("wipe", "drag"));
    EXPECT_FALSE(glass.scene.wipesOnMove());
    EXPECT_EQ(glass.scene.tint(), SceneColor::fromHex("#3a4048"));
}

// Runs 600 steps of 1/30 s, 20 s in all, with a fixed seed, so the drops seen here are the same on
// each run.
TEST(FoggedGlassScene, DropsHangRunClearATrailAndLeaveBeads) {
    Glass glass(SceneOptionValues{{"drops", "heavy"}}, 300, 400, 5);
    // Make drops come and run for a while.
    for (int i = 0; i < 30 * 20; ++i) glass.step(1.0 / 30);
    const auto& drops = glass.scene.drops();
    ASSERT_FALSE(drops.empty());
    EXPECT_LE(drops.size(), FoggedGlassScene::maxDrops);
    // Running drops have cleared trails: some glass is clear.
    EXPECT_TRUE(std::any_of(glass.scene.fog().begin(), glass.scene.fog().end(),
                            [](float f) { return f < 0.5f; }));
    for (const auto& drop : drops) {
        // Drops may pass the edge a little before they are removed, so the bounds allow 20 points
        // beyond the 300 by 400 pane.
        EXPECT_GE(drop.x, -20);
        EXPECT_LE(drop.y, 420);
        // A bead is what a running drop leaves behind; it must stand still.
        if (drop.isBead()) {
            EXPECT_EQ(drop.speed, 0);
        }
    }

    // Switching the drops off keeps only the beads.
    const auto beads = std::count_if(drops.begin(), drops.end(),
                                     [](const auto& drop) { return drop.isBead(); });
    // The beads have to be counted before this call, because it takes the other drops out of the
    // list.
    EXPECT_TRUE(glass.scene.setOption("drops", "off"));
    EXPECT_EQ(static_cast<long>(glass.scene.drops().size()), beads);
    EXPECT_EQ(glass.scene.nextDrop(), kInfinity);
    EXPECT_FALSE(glass.scene.wakeAfter());
}

// Randomness may come from the seed alone: two fresh scenes given the same input must end with
// equal drops and equal fog.
TEST(FoggedGlassScene, TheSameSeedAndInputGiveTheSameScene) {
    auto run = [](std::uint64_t seed) {
        Glass glass(SceneOptionValues{{"drops", "steady"}}, 320, 240, seed);
        glass.scene.pointer(Kind::move, 10, 10);
        // The pointer runs right one point a frame while y climbs from 10 to 59 and jumps back
        // every 50 frames, so the strokes mix short and long steps.
        for (int i = 0; i < 300; ++i) {
            glass.scene.pointer(Kind::move, 10 + i, 10 + (i % 50));
            glass.step(1.0 / 30);
        }
        glass.scene.shake();
        glass.step(1.0 / 30, 30);
        // The pair holds copies, which outlive the scene that ends with this call.
        return std::pair(glass.scene.drops(), glass.scene.fog());
    };
    EXPECT_EQ(run(3), run(3));
    EXPECT_NE(run(3).first, run(4).first);
}

// Fills the list to maxDrops to test the limit: a new drop may take the place of a bead, but not
// of a drop that hangs or runs.
TEST(FoggedGlassScene, AFullListMakesRoomOnlyByDroppingBeads) {
    Glass glass(SceneOptionValues{{"drops", "off"}});
    auto& drops = glass.scene.mutableDrops();
    FoggedGlassScene::Drop hanging{.x = 50, .y = 50, .radius = 5, .speed = 0, .hold = 1000,
                                   .grown = 1, .wobble = 0};
    drops.assign(FoggedGlassScene::maxDrops, hanging);
    glass.scene.shake(); // every drop gets a short hold; four spawns find no bead
    EXPECT_EQ(glass.scene.drops().size(), FoggedGlassScene::maxDrops);
    auto bead = hanging;
    // An infinite hold turns the copy into a bead, the kind that may be dropped to make room.
    bead.hold = kInfinity;
    glass.scene.mutableDrops()[3] = bead;
    glass.scene.mutableDrops()[7] = bead;
    // The order inside shake matters here: the beads get a finite hold before the new drops look
    // for room, so the list must stay at its full size.
    glass.scene.shake(); // beads are shaken loose too: none is left to drop
    EXPECT_EQ(glass.scene.drops().size(), FoggedGlassScene::maxDrops);
}

// Gravity has y pointing up while the scene's y points down, so the sign of y is turned: (0.6,
// -0.8) gives (0.6, 0.8).
TEST(FoggedGlassScene, GravitySetsTheRunningDirection) {
    struct Case {
        Vec3 gravity;
        std::pair<double, double> direction;
    };
    // The downward part is at least 0.2 and the sideways part at most 0.98, so a pane held
    // sideways still lets drops run down a little.
    const Case cases[] = {
        {{0, 0, -1}, {0, 1}},      // lying flat
        {{0, 0, 0}, {0, 1}},       // no gravity
        {{0, -1, 0}, {0, 1}},      // upright
        {{1, 0, 0}, {0.98, 0.2}},  // to the right
        {{-1, 0, 0}, {-0.98, 0.2}},
        {{0, 1, 0}, {0.98, 0.2}},  // up the screen: never runs upwards
        {{0.6, -0.8, 0}, {0.6, 0.8}},
    };
    for (const Case& c : cases) {
        Glass glass;
        glass.scene.setGravity(c.gravity);
        // The tolerance takes up rounding from scaling the vector.
        EXPECT_NEAR(glass.scene.direction().first, c.direction.first, 1e-12);
        EXPECT_NEAR(glass.scene.direction().second, c.direction.second, 1e-12);
    }
}

// One drop lies inside the new width plus its margin and one outside it, so a single resize shows
// both outcomes.
TEST(FoggedGlassScene, ResizeRefogsAndDropsWhatLiesOutside) {
    Glass glass(SceneOptionValues{{"drops", "off"}});
    glass.scene.pointer(Kind::move, 40, 60);
    glass.scene.pointer(Kind::move, 140, 60);
    FoggedGlassScene::Drop drop{.x = 150, .y = 50, .radius = 5, .speed = 0,
                                .hold = kInfinity, .grown = 1, .wobble = 0};
    auto left = drop;
    left.x = -10;
    glass.scene.mutableDrops() = {drop, left};
    const auto version = glass.scene.fogVersion();
    glass.scene.resize(200, 120);
    // Resizing to the same size must keep the wiped stroke, so the version of the fog stays the
    // same.
    EXPECT_EQ(glass.scene.fogVersion(), version);
    glass.scene.resize(100, 120);
    // 100 / 8 is 12.5, which is rounded up to 13 before the closing column is added.
    EXPECT_EQ(glass.scene.columns(), 14);
    EXPECT_FALSE(glass.scene.thinBox());
    ASSERT_EQ(glass.scene.drops().size(), 1u);
    // The drop at x = 150 lies outside the 100 points and goes, while the one at -10 is still
    // within the margin kept for drops that cross the edge.
    EXPECT_EQ(glass.scene.drops()[0].x, -10);
}

// Two equal scenes get one update each, of 2 s and of 0.25 s. Equal fog shows that the longer one
// was cut, so a stalled view does not make the mist jump.
TEST(FoggedGlassScene, ALongFrameCountsAsAQuarterSecond) {
    Glass a(SceneOptionValues{{"drops", "off"}});
    Glass b(SceneOptionValues{{"drops", "off"}});
    for (Glass* glass : {&a, &b}) {
        glass->scene.pointer(Kind::move, 40, 60);
        glass->scene.pointer(Kind::move, 140, 60);
    }
    // update is called directly, so the hand-moved clock stands still; with the drops off this
    // makes no difference.
    a.scene.update(2);
    b.scene.update(0.25);
    EXPECT_EQ(a.scene.fog(), b.scene.fog());
}

// Looks the scene up by its id, as a host would, and checks what the registration says about it.
TEST(FoggedGlassScene, IsRegisteredWithItsRenderer) {
    const SceneType* type = NativeScenes::typeFor("fogged-glass");
    ASSERT_TRUE(type);
    EXPECT_TRUE(type->wakesByItself);
    const auto scene = type->make(100, 100, {{"fog", "7"}}, 3, {});
    // The "7" in the options does not reach the scene as it is; the fog amount ends at 0.8.
    EXPECT_EQ(static_cast<FoggedGlassScene&>(*scene).fogAmount(), 0.8);
    // The key joins the scene id, the sample count 4 and the number of the pixel format, so
    // renderers for different targets do not share a key.
    EXPECT_EQ(NativeSceneRenderers::keyFor(*scene, platform::PixelFormat::bgra8Unorm_srgb, 4),
              "fogged-glass#4#81");
}

// The renderer.

using FoggedGlassRendering = PictureSceneTest;

TEST(FoggedGlassRenderer, FogValuesAndSoftPictureSizes) {
    // 0.5 * 65535 is 32767.5 and the fraction is cut off; values outside 0 to 1 are clamped to the
    // ends before they are scaled.
    EXPECT_EQ(FoggedGlassRenderer::encodeFog(0.5f), 32767);
    EXPECT_EQ(FoggedGlassRenderer::encodeFog(1.0f), 65535);
    EXPECT_EQ(FoggedGlassRenderer::encodeFog(3.0f), 65535);
    EXPECT_EQ(FoggedGlassRenderer::encodeFog(-1.0f), 0);
    auto tiny = FoggedGlassRenderer::makePicture(*tessaly::testing::pictureDecoder(), std::nullopt, 8, 8);
    ASSERT_TRUE(tiny);
    // The soft picture has an eighth of each side, rounded down: 8 gives 1, 100 gives 12 and 50
    // gives 6.
    EXPECT_EQ(tiny->soft.width(), 1);
    EXPECT_EQ(tiny->soft.height(), 1);
    auto wide = FoggedGlassRenderer::makePicture(*tessaly::testing::pictureDecoder(), std::nullopt, 100, 50);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->soft.width(), 12);
    EXPECT_EQ(wide->soft.height(), 6);
    // A picture without width cannot be made, and the caller gets an empty result instead.
    EXPECT_FALSE(FoggedGlassRenderer::makePicture(*tessaly::testing::pictureDecoder(), std::nullopt, 0, 10));
}

// The stroke clears the left half, so one frame shows both wiped glass at x = 16 and fogged glass
// near the right edge.
TEST_F(FoggedGlassRendering, ShowsThePictureWhereTheFogWasWiped) {
    addPicture("desktop", 64, 32, {200, 30, 30, 255});
    FoggedGlassRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                 platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    FoggedGlassScene scene(64, 32, {{"drops", "off"}, {"brush", "32"}}, 1);
    scene.pointer(Kind::move, 0, 16);
    scene.pointer(Kind::move, 30, 16);

    // While the picture loads the pane is mist over a dark picture.
    auto first = render(renderer, scene, 64, 32);
    // The first render is what asks for the picture, so the scene counts as incomplete until the
    // wait below has ended.
    EXPECT_FALSE(renderer.isComplete(scene));
    EXPECT_LT(first.pixel(16, 16).r, 40); // wiped glass over the dark stand-in
    EXPECT_GT(brightness(first.pixel(56, 16)), brightness(first.pixel(16, 16)));

    ASSERT_TRUE(waitForPicture(renderer, scene));
    EXPECT_EQ(renderer.cache().pictures().size(), 1u);
    // The cache key is the picture's name with its size in pixels, so another size gets an entry
    // of its own.
    EXPECT_TRUE(renderer.cache().pictures().contains("desktop#64x32"));
    auto shown = render(renderer, scene, 64, 32);
    EXPECT_TRUE(near(shown.pixel(16, 16), {194, 29, 29, 255}, 8)); // 0.97 of the picture
    // Still fogged at the right: pale, mixed with the mist.
    const auto fogged = shown.pixel(58, 16);
    EXPECT_GT(fogged.g, 60);
    EXPECT_GT(fogged.b, 60);

    // Unchanged fog is not uploaded again.
    const int uploads = renderer.fogUploads();
    render(renderer, scene, 64, 32);
    EXPECT_EQ(renderer.fogUploads(), uploads);
    scene.pointer(Kind::move, 50, 16);
    render(renderer, scene, 64, 32);
    EXPECT_EQ(renderer.fogUploads(), uploads + 1);
}

// Draws the same scene with and without one drop and compares the two, as the fog and the picture
// are equal in both.
TEST_F(FoggedGlassRendering, DropsAreDrawnAsLensesOnceThePictureIsThere) {
    addPicture("golden-train", 40, 40, {30, 160, 40, 255});
    FoggedGlassRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                 platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    FoggedGlassScene scene(40, 40, {{"drops", "off"}, {"picture", "golden-train"}}, 1);
    // The drop is a full-grown bead in the middle, so it fills the circle of 10 points around (20,
    // 20).
    scene.mutableDrops() = {{.x = 20, .y = 20, .radius = 10, .speed = 0, .hold = kInfinity,
                             .grown = 1, .wobble = 0}};
    render(renderer, scene, 40, 40);
    ASSERT_TRUE(waitForPicture(renderer, scene));
    auto withDrop = render(renderer, scene, 40, 40);
    scene.mutableDrops().clear();
    auto without = render(renderer, scene, 40, 40);
    // The drop shows the green picture through the mist.
    const auto centre = withDrop.pixel(20, 20);
    EXPECT_GT(centre.g, centre.r + 40);
    EXPECT_FALSE(near(centre, without.pixel(20, 20), 10));
    // The corner lies about 25 points from the centre, outside the drop, so it must look the same
    // in both frames.
    EXPECT_TRUE(near(withDrop.pixel(2, 2), without.pixel(2, 2), 1));
}

// The same target is kept for 70 frames and patched in places. A place the renderer fails to
// report would leave old pixels behind, which the comparison with a whole frame finds.
TEST_F(FoggedGlassRendering, FramesDrawnOnlyWhereTheyChangeMatchWholeFrames) {
    addPicture("desktop", 120, 80, {40, 150, 210, 255});
    FoggedGlassRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                 platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    // The scene's clock reads this variable by reference, so it has to be declared before the
    // scene.
    double now = 100;
    FoggedGlassScene scene(320, 200, {{"drops", "heavy"}, {"returns", "fast"}}, 3, [&] { return now; });
    // A drop running, one hanging, a bead, and a wiped stroke for the mist to come back over.
    scene.mutableDrops() = {
        {.x = 20, .y = 8, .radius = 6, .speed = 0, .hold = 0, .grown = 1, .wobble = 0},
        {.x = 90, .y = 20, .radius = 5, .speed = 0, .hold = 0.6, .grown = 0.4, .wobble = 1},
        {.x = 60, .y = 70, .radius = 1.6, .speed = 0, .hold = kInfinity, .grown = 1, .wobble = 0}};
    scene.pointer(Kind::move, 50, 40);
    scene.pointer(Kind::move, 110, 44);
    // 1.5 pixels a point, so places fall between pixels.
    const int width = 480, height = 300;
    render(renderer, scene, width, height);
    // The picture must be there before the target is first used, or its arrival would change whole
    // frames during the count.
    ASSERT_TRUE(waitForPicture(renderer, scene));
    auto descriptor = platform::TextureDescriptor::texture2D(platform::PixelFormat::bgra8Unorm_srgb,
                                                             width, height, false);
    descriptor.usage = platform::TextureUsage::renderTarget;
    auto target = device->makeTexture(descriptor);

    int inPlaces = 0;
    for (int frame = 0; frame < 70; ++frame) {
        // Drops run at 20 frames a second, then the mist comes back at 4.
        const double step = frame < 45 ? 0.05 : 0.25;
        // 45 steps of 0.05 s and 25 of 0.25 s give 8.5 s: the first part is for running drops, the
        // second for the mist.
        now += step;
        scene.update(step);
        if (frame == 30) scene.setGravity({0.5, -1, 0}); // the drops turn: drawn whole
        // No value means the whole frame was drawn; an empty list means that nothing changed,
        // which counts as drawn in places with an area of 0.
        const auto places = renderChanged(renderer, scene, *queue, target);
        double area = 0;
        for (const auto& place : places.value_or(std::vector<platform::PixelRect>{}))
            area += double(place.width) * place.height;
        if (places && area < 0.5 * width * height) ++inPlaces;
        // Frame 0 finds a target with no earlier picture to build on, and frame 30 follows the
        // turn of gravity. In the others the places must be given.
        EXPECT_EQ(places.has_value(), frame != 0 && frame != 30) << "frame " << frame;

        // The whole frame is drawn in between by the same renderer, so this also checks that
        // another render does not upset what it knows about the target.
        const auto whole = render(renderer, scene, width, height);
        const auto drawn = target->readBitmap();
        int far = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!near(drawn.pixel(x, y), whole.pixel(x, y), 1)) ++far;
        // Stops at the first bad frame, because wrong pixels stay in the target and would fail the
        // later frames too.
        ASSERT_EQ(far, 0) << "frame " << frame << " differs from the whole frame";
    }
    // Without this count the test would also pass if the renderer reported nearly the whole area
    // each time.
    EXPECT_GT(inPlaces, 50) << "most frames were drawn in places";
}

// A view in a window draws a frame while the last goes up, into targets one to four frames
// behind: each frame it shows is what drawing the same state whole gives.
TEST_F(FoggedGlassRendering, AViewDrawingOnlyWhatChangedShowsWholeFrames) {
    addPicture("desktop", 160, 100, {200, 120, 40, 255});
    auto server = platform::VirtualWindowServer::make(loop(), notifications);
    auto screen = platform::VirtualWindowServer::defaultScreen();
    screen.frame = screen.visibleFrame = {0, 0, 240, 150};
    server->setScreens({screen});
    const std::vector<SceneRendererRow> rows = {
        SceneRendererRow::of<FoggedGlassScene, FoggedGlassRenderer>(tessaly::testing::pictureDecoder())};
    const SceneType type = SceneType::of<FoggedGlassScene>();
    // Drops are off and the fog does not return, so the state changes only when the test moves a
    // bead or wipes.
    auto made = type.make(240, 150, {{"drops", "off"}, {"returns", "never"}, {"brush", "32"}}, 3,
                          sceneClock(loop()));
    auto& scene = static_cast<FoggedGlassScene&>(*made);
    auto view = NativeSceneView::make(made, type, {0, 0, 240, 150}, 1, loop(), notifications, rows);
    ASSERT_TRUE(view);
    auto window = std::make_shared<platform::Window>(server, platform::Rect{0, 0, 240, 150});
    window->contentLayer()->addSublayer(view->layer());
    window->orderFrontRegardless();
    view->setWindow(window);
    // A renderer of its own for the expected frames, so drawing them leaves the view's renderer as
    // it is.
    FoggedGlassRenderer reference(device, platform::PixelFormat::bgra8Unorm_srgb,
                                  platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    const int width = int(view->pixelSize().width), height = int(view->pixelSize().height);
    const auto far = [&](const platform::Bitmap& a, const platform::Bitmap& b) {
        int count = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (!near(a.pixel(x, y), b.pixel(x, y), 1)) ++count;
        return count;
    };
    render(reference, scene, width, height);
    ASSERT_TRUE(waitForPicture(reference, scene));
    // Taken before any wipe or drop, so it is the picture the view must settle on before the
    // frames are recorded.
    const auto still = render(reference, scene, width, height);
    // Until the view shows the picture loaded.
    ASSERT_TRUE(loop().runUntil([&] {
        loop().advance(0.1);
        const auto picture = view->snapshot(width);
        return !view->isMoving() && picture && far(*picture, still) == 0;
    }, 20));

    std::vector<platform::Bitmap> shown;
    // Called when the layer is given new contents. The pixels are copied at once, since the
    // surface may be drawn into again for a later frame.
    view->stillLayer()->setContentsHandler([&] {
        const auto* surface =
            std::get_if<std::shared_ptr<platform::SharedSurface>>(&view->stillLayer()->contents());
        ASSERT_TRUE(surface && *surface);
        auto& picture = **surface;
        picture.lock(platform::SharedSurface::LockMode::readOnly);
        platform::Bitmap copy(width, height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Rows can be longer than width * 4 bytes, hence bytesPerRow. The bytes are in the
                // order blue, green, red, so they are swapped for the bitmap.
                const auto* p = picture.baseAddress() + picture.bytesPerRow() * y + x * 4;
                copy.setPixel(x, y, {p[2], p[1], p[0], 255});
            }
        picture.unlock(platform::SharedSurface::LockMode::readOnly);
        shown.push_back(std::move(copy));
    });
    // The frames run while a drop hangs out of sight, changing nothing; between frames a bead
    // moves and a stroke is wiped. Each frame shown is of the state after the last change, or of
    // the one before when it was drawn before that change.
    std::vector<platform::Bitmap> expected;
    std::vector<std::size_t> latest;
    // At x = -19 with a radius of 3 the drop lies wholly left of the pane but still inside the
    // margin of 20. Its hold is long but finite, so it is no bead and the scene does not come to
    // rest.
    const GlassDrop hidden{.x = -19, .y = 50, .radius = 3, .speed = 0, .hold = 1e9, .grown = 1,
                           .wobble = 0};
    scene.mutableDrops() = {hidden};
    view->requestFrames();
    double x = 10;
    for (int change = 0; change < 12; ++change) {
        // x grows by 6 with each change, so the bead goes 18 points right and 6 down: from (50,
        // 20) to (68, 26) and on. Both its old and its new place need drawing.
        scene.mutableDrops() = {hidden, {.x = 20 + 3 * x, .y = 10 + x, .radius = 5, .speed = 0,
                                         .hold = kInfinity, .grown = 1, .wobble = 0}};
        // This repeats the end of the last stroke, so the next move wipes just 6 points more.
        scene.pointer(Kind::move, x, 100);
        x += 6;
        scene.pointer(Kind::move, x, 100);
        expected.push_back(render(reference, scene, width, height));
        const std::size_t before = shown.size();
        // Waits for at least one new frame, for at most 600 turns of 1/60 s, which is 10 s on the
        // loop's clock. The short runUntil leaves time for work that ends outside that clock.
        for (int turn = 0; turn < 600 && shown.size() == before; ++turn) {
            loop().advance(1.0 / 60);
            loop().runUntil([&] { return shown.size() > before; }, 0.01);
        }
        // resize fills only the entries it adds, so each new frame gets the index of the newest
        // state while earlier frames keep theirs.
        latest.resize(shown.size(), expected.size() - 1);
    }
    // The handler writes to shown, which is destroyed before the view, so it has to be removed
    // before the test ends.
    view->stillLayer()->setContentsHandler(nullptr);
    ASSERT_GE(shown.size(), 12u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::size_t k = latest[i];
        // A frame may have been started before the last change, so the state before it is accepted
        // too; for k = 0 there is none.
        EXPECT_TRUE(far(shown[i], expected[k]) == 0 || (k > 0 && far(shown[i], expected[k - 1]) == 0))
            << "frame " << i << " is neither of the last two states drawn whole";
    }
}

// Asks for a picture that was not added, first with the desktop picture present and then with no
// pictures at all. With "drag" a single press clears the disc that is looked at.
TEST_F(FoggedGlassRendering, AMissingPictureFallsBackToTheDesktopThenTheGradient) {
    addPicture("desktop", 16, 16, {20, 40, 220, 255});
    FoggedGlassRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                 platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    FoggedGlassScene scene(16, 16, {{"drops", "off"}, {"picture", "desk-2am"}, {"wipe", "drag"}},
                           1);
    scene.pointer(Kind::down, 8, 8);
    render(renderer, scene, 16, 16);
    ASSERT_TRUE(waitForPicture(renderer, scene));
    // Clear glass shows 0.97 of the desktop picture: 20, 40 and 220 become about 19, 39 and 213.
    EXPECT_TRUE(near(render(renderer, scene, 16, 16).pixel(8, 8), {19, 39, 213, 255}, 8));

    pictures.clear();
    FoggedGlassScene other(16, 16, {{"drops", "off"}, {"picture", "desk-2am"}, {"wipe", "drag"}},
                           1);
    other.pointer(Kind::down, 8, 8);
    // Rendered at 20 pixels instead of 16, so the desktop picture cached for the first size cannot
    // be used again. Pixel 10 is then point 8, the middle of the cleared disc.
    render(renderer, other, 20, 20);
    ASSERT_TRUE(waitForPicture(renderer, other));
    const auto night = render(renderer, other, 20, 20).pixel(10, 10);
    EXPECT_LT(brightness(night), 120); // the night-dark gradient
    EXPECT_GT(night.b, night.r);
    // Both scenes have to let go before the cache is expected to be empty, as each holds a picture
    // of its own size.
    renderer.releaseResources(scene);
    renderer.releaseResources(other);
    EXPECT_TRUE(renderer.cache().pictures().empty());
}

} // namespace
} // namespace tessaly::testing
