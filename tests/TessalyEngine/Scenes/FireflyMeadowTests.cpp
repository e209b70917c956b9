/*
 * Checks a meadow of fireflies in two parts: how the flies move, and how they are drawn. The
 * movement tests turn a clock by hand, send pointer events and options, and read the flies back.
 * The rendering tests draw a scene, wait for its background picture and look at pixels; a first
 * render comes before each wait. The last test joins both and demands that frames redrawn in
 * changed places equal frames drawn whole.
 */
#include "TessalyEngine/Scenes/Picture/FireflyMeadowRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tessaly::testing {
namespace {

using Kind = ScenePointerKind;
using Fly = FireflyMeadowScene::Fly;

// A scene with a clock of its own. A step moves the clock and the scene together, while a test
// that changes now directly lets time pass without an update.
struct Meadow {
    explicit Meadow(SceneOptionValues options = {}, double width = 800, double height = 500,
                    std::uint64_t seed = 21)
        : scene(width, height, options, seed) {
        // The clock holds a pointer to this Meadow, so a Meadow must not be copied or moved: the
        // scene would go on reading the old object's time.
        scene.setClock([this] { return now; });
    }
    // Moves the clock before the update, so the scene already sees the new time. The result is
    // false once the scene has stopped, which is what rest waits for.
    bool step(double dt = 1.0 / 30) {
        now += dt;
        return scene.update(dt);
    }
    // Steps until the scene stops; the seconds it took (at most `limit`).
    double rest(double limit = 120) {
        // Running into the limit is not reported as such: the result is then about the limit, so
        // callers check the seconds or isAtRest.
        const double start = now;
        while (now - start < limit && step()) {}
        return now - start;
    }
    // A sleeping fly at home at (x, y) in place of fly `index`.
    void sleepAt(std::size_t index, double x, double y) {
        Fly& fly = scene.mutableFlies()[index];
        // Home moves along with the position, and the speed and glow are reset, to match the state
        // in which a fly settles by itself: exactly at home, with its resting glow.
        fly.x = fly.homeX = x;
        fly.y = fly.homeY = y;
        fly.vx = fly.vy = 0;
        fly.asleep = true;
        fly.glow = fly.restGlow;
    }

    // Declared ahead of scene and so destroyed after it, which keeps the value valid for as long
    // as the scene's clock can read it.
    double now = 500;
    FireflyMeadowScene scene;
};

// In a pane 500 high the homes lie between 410 and 485, near the bottom, and the flies start awake
// between 175 and 425.
TEST(FireflyMeadowScene, FliesStartOutAndSettleAtHomeInTheGrass) {
    Meadow meadow(SceneOptionValues{{"wander", "sleep"}});
    ASSERT_EQ(meadow.scene.flies().size(), 60u);
    for (const Fly& fly : meadow.scene.flies()) {
        EXPECT_FALSE(fly.asleep);
        EXPECT_GE(fly.homeY, 500 * 0.82);
        EXPECT_LE(fly.homeY, 500 * 0.97);
        EXPECT_GE(fly.y, 500 * 0.35);
        EXPECT_LE(fly.y, 500 * 0.85);
    }
    EXPECT_FALSE(meadow.scene.isAtRest());
    // While flies are awake there is no waking time to report.
    EXPECT_FALSE(meadow.scene.wakeAfter());
    const double seconds = meadow.rest();
    EXPECT_LT(seconds, 60);
    EXPECT_TRUE(meadow.scene.isAtRest());
    for (const Fly& fly : meadow.scene.flies()) {
        EXPECT_TRUE(fly.asleep);
        // Exact equality holds because settling ends by placing the fly on its home, not merely
        // close to it.
        EXPECT_EQ(fly.x, fly.homeX);
        EXPECT_EQ(fly.glow, fly.restGlow);
    }
}

// A click pushes flies away from the pointer with 60 + 320 * (1 - distance / 420), and flies 420
// points away or more are left asleep. Speeds are read before any step, so nothing else has
// changed them yet.
TEST(FireflyMeadowScene, ClicksScatterTheFliesNearby) {
    Meadow meadow(SceneOptionValues{{"wander", "sleep"}});
    meadow.rest();
    meadow.sleepAt(0, 300, 400);   // exactly under the pointer
    meadow.sleepAt(1, 300.5, 400); // half a point away: counts as one
    meadow.sleepAt(2, 300 + 210, 400);
    meadow.sleepAt(3, 300, 400 - 420); // 420 points away: untouched
    meadow.scene.pointer(Kind::down, 300, 400);
    const auto& flies = meadow.scene.flies();
    // At distance zero the push has no direction, so what remains is a lift of 40; y grows
    // downwards, hence the minus.
    EXPECT_EQ(flies[0].vx, 0);
    EXPECT_EQ(flies[0].vy, -40);
    // The distance of 0.5 is raised to 1, so the push is 60 + 320 * (1 - 1 / 420) = 379.238, and
    // the direction of 0.5 / 1 halves it.
    EXPECT_NEAR(flies[1].vx, 0.5 * 379.2380952, 1e-6);
    // Halfway to the limit the push is 60 + 320 * 0.5 = 220, pointing straight to the right.
    EXPECT_NEAR(flies[2].vx, 0.5 * 320 + 60, 1e-9);
    EXPECT_FALSE(flies[2].asleep);
    EXPECT_TRUE(flies[3].asleep);
    EXPECT_EQ(flies[3].vx, 0);
    EXPECT_FALSE(meadow.scene.isAtRest());
}

TEST(FireflyMeadowScene, FliesFollowThePointerOrHideFromIt) {
    Meadow meadow(SceneOptionValues{{"wander", "sleep"}});
    meadow.rest();
    meadow.sleepAt(0, 100, 450);
    meadow.sleepAt(1, 700, 450);
    // Passing high above a sleeping fly, within 160 points sideways, wakes it.
    meadow.scene.pointer(Kind::move, 220, 20);
    // Fly 0 is 120 points away sideways but 430 below the pointer, so height plays no part in
    // waking it. Fly 1 is 480 away sideways and sleeps on.
    EXPECT_FALSE(meadow.scene.flies()[0].asleep);
    EXPECT_TRUE(meadow.scene.flies()[1].asleep);
    // Awake flies gather around the pointer.
    for (int i = 0; i < 90; ++i) {
        meadow.scene.pointer(Kind::move, 220, 150);
        meadow.step();
    }
    const Fly& follower = meadow.scene.flies()[0];
    EXPECT_LT(std::hypot(follower.x - 220, follower.y - 150), 160);

    Meadow shy(SceneOptionValues{{"wander", "sleep"}, {"mood", "flee"}});
    shy.rest();
    shy.sleepAt(0, 400, 400);
    shy.scene.pointer(Kind::move, 400, 300); // 100 points away: wakes and flees
    EXPECT_FALSE(shy.scene.flies()[0].asleep);
    for (int i = 0; i < 30; ++i) {
        shy.scene.pointer(Kind::move, 400, 300);
        shy.step();
    }
    // The fly began 100 points away, so a distance above 140 after one second shows that it fled
    // and did not just wake.
    EXPECT_GT(std::hypot(shy.scene.flies()[0].x - 400, shy.scene.flies()[0].y - 300), 140);
}

// The result of setOption does not tell whether a value took effect: mood and wander return false
// here and still change the scene, while count and night return true.
TEST(FireflyMeadowScene, CountAndOptions) {
    Meadow meadow(SceneOptionValues{{"count", "160"}});
    EXPECT_EQ(meadow.scene.flies().size(), 160u);
    // Has to be a copy, as changing the count alters the list of flies it is compared with.
    const auto first = meadow.scene.flies()[0];
    EXPECT_TRUE(meadow.scene.setOption("count", "25"));
    EXPECT_EQ(meadow.scene.flies().size(), 25u);
    EXPECT_EQ(meadow.scene.flies()[0].x, first.x); // the oldest are kept as they were
    EXPECT_EQ(meadow.scene.flies()[0].homeY, first.homeY);
    // Puts the 25 kept flies to sleep, so the five added next can be told apart by being awake.
    meadow.rest(200);
    EXPECT_TRUE(meadow.scene.setOption("count", "30"));
    ASSERT_EQ(meadow.scene.flies().size(), 30u);
    EXPECT_TRUE(meadow.scene.flies()[0].asleep);
    EXPECT_FALSE(meadow.scene.flies()[29].asleep); // new ones take off at once
    EXPECT_FALSE(meadow.scene.setOption("count", "5"));
    EXPECT_FALSE(meadow.scene.setOption("mood", "flee"));
    EXPECT_TRUE(meadow.scene.flees());
    const auto looks = meadow.scene.looksVersion();
    EXPECT_TRUE(meadow.scene.setOption("night", "0.75"));
    EXPECT_EQ(meadow.scene.looksVersion(), looks + 1);
    EXPECT_FALSE(meadow.scene.setOption("wander", "always"));
    EXPECT_FALSE(meadow.scene.isAtRest()); // about 35 % are always out
    for (int i = 0; i < 30 * 30; ++i) meadow.step();
    // After 30 seconds about 0.35 * 30 = 10.5 flies are out, give or take 4. That fits 30 flies
    // but not 5, so the count of 5 above was not taken.
    EXPECT_NEAR(meadow.scene.flying(), 0.35 * 30, 4);
}

TEST(FireflyMeadowScene, OutingsWakeTheSceneByItself) {
    Meadow meadow; // "now": an outing about every 90 s
    meadow.rest();
    ASSERT_TRUE(meadow.scene.isAtRest());
    // Can be dereferenced because the scene is at rest, as asserted above; the value is the
    // seconds until the next outing, at most 1.3 * 90 = 117.
    const double wake = *meadow.scene.wakeAfter();
    EXPECT_GT(wake, 0.05);
    EXPECT_LE(wake, 1.3 * 90);
    // Moving the clock alone ends the rest, without an update: isAtRest compares the time with the
    // planned outing. The step after it sends between one and eight flies out.
    meadow.now += wake;
    EXPECT_FALSE(meadow.scene.isAtRest());
    meadow.step();
    EXPECT_GE(meadow.scene.flying(), 1);
    EXPECT_LE(meadow.scene.flying(), 8);
}

TEST(FireflyMeadowScene, MovesStayNearThePaneAndRepeatForASeed) {
    // Each call builds a new meadow, so nothing but the seed can differ between runs. The flies
    // are returned by value because the meadow ends with the call.
    auto run = [](std::uint64_t seed) {
        Meadow meadow(SceneOptionValues{}, 300, 200, seed);
        meadow.scene.shake();
        for (int i = 0; i < 200; ++i) {
            meadow.scene.pointer(Kind::move, i * 1.5, 100);
            meadow.step(i % 7 == 0 ? 0.5 : 1.0 / 30); // long frames count as 0.1 s
        }
        return meadow.scene.flies();
    };
    const auto flies = run(4);
    EXPECT_EQ(flies, run(4));
    EXPECT_NE(flies, run(5));
    for (const Fly& fly : flies) {
        // Flies may leave the 300 by 200 pane by up to 20 points on each side.
        EXPECT_GE(fly.x, -20);
        EXPECT_LE(fly.x, 320);
        EXPECT_GE(fly.y, -20);
        EXPECT_LE(fly.y, 220);
    }
    Meadow tiny(SceneOptionValues{}, 100, 100);
    const double homeX = tiny.scene.flies()[0].homeX;
    // A size of zero is raised to 1, and homes scale with the pane: one at 50 of 100 ends up at
    // 0.5 of 1.
    tiny.scene.resize(0, 0);
    EXPECT_EQ(tiny.scene.width(), 1);
    EXPECT_DOUBLE_EQ(tiny.scene.flies()[0].homeX, homeX / 100);
}

// The renderer.

using FireflyMeadowRendering = PictureSceneTest;

// Lamps are indices into the flies, brightest first and at most 16. Three dim flies leave 17
// bright ones, so the limit itself is put to the test.
TEST(FireflyMeadowRenderer, LampsAreTheBrightestFlies) {
    FireflyMeadowScene scene(100, 100, {{"count", "20"}}, 1);
    auto& flies = scene.mutableFlies();
    for (std::size_t i = 0; i < flies.size(); ++i) flies[i].glow = i < 3 ? 0.01 : 0.5;
    flies[10].glow = 0.9;
    const auto lit = FireflyMeadowRenderer::lamps(scene.snapshot().flies);
    ASSERT_EQ(lit.size(), 16u);
    EXPECT_EQ(lit[0], 10u);
    EXPECT_EQ(lit[1], 3u); // array order among equals
    EXPECT_EQ(lit[2], 4u);
    for (std::size_t i = 0; i < 200; ++i) {
        EXPECT_GE(FireflyMeadowRenderer::depthOf(i), 0.0f);
        EXPECT_LT(FireflyMeadowRenderer::depthOf(i), 1.0f);
    }
}

TEST_F(FireflyMeadowRendering, GlowingFliesOverTheMeadow) {
    // The resolver belongs to SceneAssets as a whole, not to one renderer, so each test that loads
    // pictures sets its own before drawing.
    SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        const auto path = std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file;
        if (!std::filesystem::exists(path)) return std::nullopt;
        return path;
    });
    FireflyMeadowRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                   platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    FireflyMeadowScene scene(160, 100, {{"count", "10"}, {"night", "0"}}, 1);
    // Parks the flies unlit in a corner, so the one set up next is the sole source of light. The
    // scene is not stepped, so they stay there, and at 160 by 100 one point is one pixel.
    for (auto& fly : scene.mutableFlies()) {
        fly.x = 140;
        fly.y = 90;
        fly.glow = 0;
    }
    scene.mutableFlies()[0] = {.x = 40, .y = 30, .glow = 1};

    // Drawn before the picture has loaded: the renderer is not complete yet, but the fly already
    // shows.
    const auto waiting = render(renderer, scene, 160, 100);
    EXPECT_FALSE(renderer.isComplete(scene));
    EXPECT_GT(brightness(waiting.pixel(40, 30)), brightness(waiting.pixel(100, 30)) + 200);
    ASSERT_TRUE(waitForPicture(renderer, scene));
    EXPECT_TRUE(renderer.cache().pictures().contains("meadow#160x100"));
    const auto shown = render(renderer, scene, 160, 100);
    // The grass of the meadow is green at the bottom, the sky dark blue at the top.
    const auto grass = shown.pixel(100, 92);
    EXPECT_GT(grass.g, grass.r);
    EXPECT_GT(grass.g, grass.b);
    const auto sky = shown.pixel(20, 4);
    EXPECT_GT(sky.b, sky.g);
    // The fly glows white hot at its core and amber around it, and its pool of light brightens
    // the meadow around it.
    EXPECT_GT(brightness(shown.pixel(40, 30)), 600);
    // Drawing the same scene with the fly unlit gives a frame to subtract, so what the picture
    // itself contributes does not count as glow.
    scene.mutableFlies()[0].glow = 0;
    const auto dark = render(renderer, scene, 160, 100);
    const auto halo = shown.pixel(44, 30);
    const auto unlit = dark.pixel(44, 30);
    // Amber means that the light adds more red than blue, here by over 20 levels.
    EXPECT_GT(halo.r - unlit.r, halo.b - unlit.b + 20);
    EXPECT_GT(brightness(shown.pixel(40, 45)), brightness(dark.pixel(40, 45)) + 15);
}

TEST_F(FireflyMeadowRendering, APictureThatCannotBeMadeIsNotTriedAgain) {
    // Every file of the chain exists but none can be read.
    std::ofstream(folder / "broken.jpg") << "not a picture";
    pictures["desktop"] = folder / "broken.jpg";
    SceneAssets::setResolve([this](const std::string&, const std::string&)
                                -> std::optional<std::filesystem::path> {
        return folder / "broken.jpg";
    });
    FireflyMeadowRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                   platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    FireflyMeadowScene scene(20, 20, {}, 1);
    render(renderer, scene, 20, 20);
    // The wait also ends when loading fails; the failure shows in the cache, under the picture's
    // name and size.
    ASSERT_TRUE(waitForPicture(renderer, scene));
    EXPECT_TRUE(renderer.cache().failed().contains("meadow#20x20"));
    render(renderer, scene, 20, 20);
    // The second render starts no new load, and a failed picture counts as complete, so nobody
    // keeps waiting for it.
    EXPECT_TRUE(renderer.cache().loading().empty());
    EXPECT_TRUE(renderer.isComplete(scene));
    // Another size is another key and is tried.
    render(renderer, scene, 10, 10);
    EXPECT_FALSE(renderer.isComplete(scene));
    ASSERT_TRUE(waitForPicture(renderer, scene));
}

TEST_F(FireflyMeadowRendering, FramesDrawnOnlyWhereTheyChangeMatchWholeFrames) {
    SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        const auto path = std::filesystem::path(TESSALY_RESOURCES_DIR) / "Scenes" / scene / file;
        if (!std::filesystem::exists(path)) return std::nullopt;
        return path;
    });
    addPicture("desktop", 40, 30, {90, 120, 60, 255});
    FireflyMeadowRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                   platform::PixelFormat::depth32Float, 1, pictureDecoder());
    // Pools of light end where their quads do only where they are drawn as quads.
    const bool quads = SceneRenderPlan::isSoftwareRasteriser(device->name());
    Meadow meadow({{"count", "30"}}, 960, 600, 8);
    auto& scene = meadow.scene;
    meadow.rest();
    ASSERT_TRUE(scene.isAtRest());
    // Half a pixel a point, as a wake is drawn where pixels are dear; places fall between pixels.
    const int width = 480, height = 300;
    // Loads the picture before the first compared frame, so its arrival is not mixed up with the
    // flies' first changes.
    render(renderer, scene, width, height);
    ASSERT_TRUE(waitForPicture(renderer, scene));
    const auto target = keptTarget(width, height);

    // Each moment has a frame, a name and an action; a final true marks a change that needs the
    // whole frame redrawn. The first sets the clock to the next outing instead of waiting for it.
    const std::vector<SceneMoment> moments = {
        {1, "an outing", [&] { meadow.now = scene.nextOuting(); }},
        {30, "the pointer comes near", [&] { scene.pointer(Kind::move, 180, 450); }},
        {36, "the pointer leaves", [&] { scene.pointer(Kind::leave, 0, 0); }},
        {50, "a click scatters them", [&] { scene.pointer(Kind::down, 480, 510); }},
        {56, "the light's colour", [&] { scene.setOption("light", "#7fd8ff"); }, true},
        {60, "another picture, loading", [&] { scene.setOption("picture", "desktop"); }, true},
        {61, "the picture arrives", [&] { ASSERT_TRUE(waitForPicture(renderer, scene)); }, true},
    };
    int inPlaces = 0, unchanged = 0;
    for (int frame = 0; frame < 600; ++frame) {
        const auto* moment = momentAt(moments, frame);
        if (moment) moment->act();
        // The flies are drawn at 12 frames a second while nobody is near.
        meadow.step(1.0 / 12);
        const auto places = renderChanged(renderer, scene, *queue, target);
        const std::string what = moment ? moment->what : "the flies moving";
        // Frame 0 is drawn whole because the kept target holds no earlier frame to build on.
        EXPECT_EQ(places.has_value(), quads && frame != 0 && !(moment && moment->whole))
            << "frame " << frame << ": " << what;
        if (frame < 30 && placesShare(places, width, height) < 0.5) ++inPlaces;
        // An empty list means that nothing had to be redrawn, whereas no list at all means a whole
        // frame.
        if (places && places->empty()) ++unchanged;
        // Stops at the first difference, since later frames build on the kept target and would
        // carry the wrong pixels along.
        ASSERT_EQ(pixelsApart(target->readBitmap(), render(renderer, scene, width, height), 0), 0)
            << "frame " << frame << " (" << what << ") differs from the whole frame";
        // Leaves early once the moments are over, the flies sleep and two frames needed no
        // drawing. Where frames are drawn whole, unchanged stays 0 and all 600 frames run, 50
        // seconds of scene time.
        if (frame > 70 && scene.isAtRest() && unchanged >= 2) break;
    }
    EXPECT_TRUE(scene.isAtRest()) << "the flies went back to sleep";
    if (!quads) return;
    EXPECT_GE(inPlaces, 25) << "an outing's frames were drawn in places";
    EXPECT_GE(unchanged, 2) << "sleeping flies draw nothing";
}

} // namespace
} // namespace tessaly::testing
