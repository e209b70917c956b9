/*
 * Checks the rain puddle's water as a grid of heights under a clock moved by hand, then what the
 * renderer makes of it. In the scene tests pointer input and rain dent the grid and raise its
 * height version, updates step the waves, and heights, versions and rest are read back directly.
 * The rendering tests wait for the scene's picture and compare pixels, first against calm water
 * and then, for a target kept between frames, against whole frames. Where rain matters, clock and
 * time step must advance together: showers go by the clock, waves by the step.
 */
#include "TessalyEngine/Scenes/Picture/RainPuddleRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"

#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/TessalyEngine/Scenes/PictureSceneFixture.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace tessaly::testing {
namespace {

using Kind = ScenePointerKind;

// The clock's lambda holds `this`, so a Puddle has to stay where it was built; a copy's scene
// would go on reading the first object's time.
struct Puddle {
    explicit Puddle(SceneOptionValues options = {}, double width = 300, double height = 200,
                    std::uint64_t seed = 9)
        : scene(width, height, options, seed) {
        scene.setClock([this] { return now; });
    }
    bool step(double dt = 1.0 / 30) {
        // Time moves first, so the scene sees the end of the step as the present: step(3.1) from
        // 1000 is an update at 1003.1.
        now += dt;
        return scene.update(dt);
    }
    // Steps until the water is calm and the scene stops; the seconds it took.
    double calm(double limit = 120) {
        const double start = now;
        // Ends when update returns false or the limit has passed, so water that does not calm
        // gives about `limit` instead of hanging the test.
        while (now - start < limit && step()) {}
        return now - start;
    }
    float lowest() const { return *std::min_element(scene.heights().begin(), scene.heights().end()); }

    // Declared before the scene, so that it is initialised before and destroyed after the scene
    // whose clock reads it.
    double now = 1000;
    RainPuddleScene scene;
};

TEST(RainPuddleScene, APebbleDentsTheWaterThatThenCalmsDown) {
    Puddle puddle(SceneOptionValues{{"rain", "off"}});
    // Grid points stand 5 apart with one at each end: 300 / 5 + 1 = 61 and 200 / 5 + 1 = 41.
    EXPECT_EQ(puddle.scene.columns(), 61);
    EXPECT_EQ(puddle.scene.rows(), 41);
    EXPECT_TRUE(puddle.scene.isAtRest());
    EXPECT_FALSE(puddle.scene.wakeAfter());
    puddle.scene.pointer(Kind::down, 100, 100);
    EXPECT_FLOAT_EQ(puddle.scene.heightAt(100, 100), -1.2f);
    EXPECT_EQ(puddle.scene.heightAt(100, 119), 0.0f); // the cell at 120, beyond the radius
    EXPECT_LT(puddle.scene.heightAt(100, 110), 0.0f);
    puddle.scene.pointer(Kind::down, 100, 100);
    // Two dents of 1.2 would add up to 2.4; the depth is held at 1.6.
    EXPECT_FLOAT_EQ(puddle.lowest(), -1.6f); // never deeper
    EXPECT_FALSE(puddle.scene.isAtRest());
    EXPECT_EQ(puddle.scene.frameRateLimit(), 30);

    // The ring spreads, dies down, and the water is flat and resting again.
    puddle.step();
    // Two frames are about four water steps, enough for the ring to reach 125, a place the dent
    // itself left flat.
    puddle.step();
    EXPECT_NE(puddle.scene.heightAt(100, 125), 0.0f);
    const double seconds = puddle.calm();
    EXPECT_LT(seconds, 60);
    EXPECT_FALSE(puddle.scene.hasWaves());
    EXPECT_TRUE(puddle.scene.isAtRest());
    // Exactly 0, not merely small: waves that only decayed would leave faint remains and fail
    // here.
    EXPECT_TRUE(std::all_of(puddle.scene.heights().begin(), puddle.scene.heights().end(),
                            [](float h) { return h == 0.0f; }));
}

TEST(RainPuddleScene, MovesDrawAWake) {
    Puddle puddle(SceneOptionValues{{"rain", "off"}});
    puddle.scene.pointer(Kind::move, 50, 50); // the first position
    EXPECT_FALSE(puddle.scene.hasWaves());
    // No update runs in this test, so the version counts dents alone, one for every 10 points of
    // travel.
    const auto version = puddle.scene.heightVersion();
    puddle.scene.pointer(Kind::move, 100, 50); // 50 points: five dents
    EXPECT_EQ(puddle.scene.heightVersion(), version + 5);
    // Jumps of 400 points or more, and of half a point or less, make no wake.
    puddle.scene.pointer(Kind::move, 100, 450);
    puddle.scene.pointer(Kind::move, 100.3, 450);
    // The first jump, from y 50 to 450, is exactly 400 points, so the limit itself already makes
    // no wake.
    EXPECT_EQ(puddle.scene.heightVersion(), version + 5);

    Puddle dragged(SceneOptionValues{{"rain", "off"}, {"stir", "drag"}});
    dragged.scene.pointer(Kind::move, 50, 50);
    dragged.scene.pointer(Kind::move, 100, 50);
    EXPECT_FALSE(dragged.scene.hasWaves());
    dragged.scene.pointer(Kind::down, 100, 50);
    // Read after the press, which dents the water too; the 20 points dragged next then add two.
    const auto pressed = dragged.scene.heightVersion();
    dragged.scene.pointer(Kind::move, 120, 50);
    EXPECT_EQ(dragged.scene.heightVersion(), pressed + 2);
    dragged.scene.pointer(Kind::up, 120, 50);
    dragged.scene.pointer(Kind::move, 160, 50);
    EXPECT_EQ(dragged.scene.heightVersion(), pressed + 2);
}

TEST(RainPuddleScene, ShowersComeAndGoWhileDrizzleNeverStops) {
    Puddle showers; // "showers" by default
    EXPECT_TRUE(showers.scene.isAtRest()); // the first reading rebases: a shower in 3 s
    EXPECT_NEAR(*showers.scene.wakeAfter(), 3, 1e-9);
    showers.step(3.1);
    // The end is counted from the update that started the shower, 1003.1, not from the planned
    // 1003.
    EXPECT_NEAR(showers.scene.showerEnds(), 1003.1 + 9, 1e-9);
    // The next start is 44 to 66 s after this one, which is 55 s give or take a fifth.
    EXPECT_GE(showers.scene.nextShower(), 1003.1 + 44);
    EXPECT_LE(showers.scene.nextShower(), 1003.1 + 66);
    EXPECT_TRUE(showers.scene.hasWaves());
    for (int i = 0; i < 30 * 9; ++i) showers.step();
    showers.calm();
    EXPECT_TRUE(showers.scene.isAtRest()); // between showers
    // With the shortest gap, 44 s less 9 s of rain, this leaves the rings about 25 s to die down.
    EXPECT_GT(*showers.scene.wakeAfter(), 10);

    // Drizzle rains all the time, whatever the shower times say.
    Puddle drizzle(SceneOptionValues{{"rain", "drizzle"}});
    EXPECT_FALSE(drizzle.scene.isAtRest());
    EXPECT_FALSE(drizzle.scene.wakeAfter());
    // A first shower would have ended after 3 + 9 = 12 s, so rain still falling after 40 s does
    // not come from it.
    for (int i = 0; i < 30 * 40; ++i) drizzle.step();
    const auto version = drizzle.scene.heightVersion();
    drizzle.step(0.5);
    EXPECT_TRUE(drizzle.scene.hasWaves());
    EXPECT_GT(drizzle.scene.heightVersion(), version);
    EXPECT_FALSE(drizzle.scene.isAtRest());

    // Choosing showers starts one at the next update.
    Puddle off(SceneOptionValues{{"rain", "off"}});
    // The result tells whether anything changed, so setting the value already in force gives
    // false.
    EXPECT_FALSE(off.scene.setOption("rain", "off"));
    EXPECT_TRUE(off.scene.setOption("rain", "showers"));
    off.step();
    // The shower starts within this update, without the 3 s wait of a new scene.
    EXPECT_NEAR(off.scene.showerEnds(), off.now + 9, 1e-9);
    EXPECT_FALSE(off.scene.setOption("lasts", "long"));
    EXPECT_FALSE(off.scene.setOption("lasts", "forever"));
    EXPECT_TRUE(off.scene.setOption("shine", "1"));
    // The rain option was changed above as well, yet it does not count as a change of look.
    EXPECT_EQ(off.scene.looksVersion(), 1);
}

TEST(RainPuddleScene, ALongPauseStepsAtMostFourTimes) {
    Puddle puddle(SceneOptionValues{{"rain", "downpour"}});
    puddle.step();
    const auto version = puddle.scene.heightVersion();
    puddle.now += 30;
    // Unlimited, 30 s at sixty water steps a second would be 1800 steps in one update.
    puddle.scene.update(30);
    // Drops of the last 0.3 s at most (about 5 at 0.06 s) plus four steps.
    EXPECT_LE(puddle.scene.heightVersion() - version, 4 + 0.3 / (0.06 * 0.4) + 1);
    // Each water step raises the version, and drops add to it. The upper bound takes the shortest
    // gap between drops, 0.06 * 0.4 = 0.024 s, which gives 4 + 12.5 + 1 = 17.5.
    EXPECT_GE(puddle.scene.heightVersion() - version, 4);
}

TEST(RainPuddleScene, PacedFramesKeepTheWatersTimeAndFadingShowersArePacedLower) {
    // At the rates a view paces the water to, a ring spreads as far in a second as at 30 frames.
    for (const int rate : {RainPuddleScene::leastRippleFrames, RainPuddleScene::leastCalmingFrames}) {
        Puddle often(SceneOptionValues{{"rain", "off"}}), paced(SceneOptionValues{{"rain", "off"}});
        often.scene.pointer(Kind::down, 150, 100);
        paced.scene.pointer(Kind::down, 150, 100);
        // Taken after the dent, so that the difference counts water steps alone.
        const auto dented = paced.scene.heightVersion();
        for (int i = 0; i < 30; ++i) often.step(1.0 / 30);
        for (int i = 0; i < rate; ++i) paced.step(1.0 / rate);
        // A second is sixty water steps at either rate, and the tolerance allows for a part step
        // left over. With at most four steps an update, fewer than 60 / 4 = 15 frames a second
        // would fall behind.
        EXPECT_NEAR(double(paced.scene.heightVersion() - dented), 60, 1) << rate << " frames a second";
        EXPECT_NEAR(double(paced.scene.heightVersion()), double(often.scene.heightVersion()), 1);
    }

    // A shower's rings are paced at the rings' rate while drops fall and for a second after the
    // last one, then at the lower rate while they fade; drizzle never stops falling.
    Puddle showers;
    EXPECT_TRUE(showers.scene.isAtRest()); // the first reading: a shower in 3 s
    showers.step(3.1);
    ASSERT_TRUE(showers.scene.hasWaves());
    EXPECT_EQ(showers.scene.leastMotionFrameRate(), RainPuddleScene::leastRippleFrames);
    while (showers.now < showers.scene.showerEnds() + 0.9) showers.step();
    // The loop overshoots by one frame at most, so this is less than 0.94 s after the shower's
    // end. The 0.2 s step below then goes past the full second.
    EXPECT_EQ(showers.scene.leastMotionFrameRate(), RainPuddleScene::leastRippleFrames);
    showers.step(0.2);
    EXPECT_TRUE(showers.scene.hasWaves());
    EXPECT_EQ(showers.scene.leastMotionFrameRate(), RainPuddleScene::leastCalmingFrames);
    Puddle drizzle(SceneOptionValues{{"rain", "drizzle"}});
    for (int i = 0; i < 30 * 20; ++i) drizzle.step();
    EXPECT_EQ(drizzle.scene.leastMotionFrameRate(), RainPuddleScene::leastRippleFrames);
}

TEST(RainPuddleScene, EdgesSizesAndSeeds) {
    Puddle puddle(SceneOptionValues{{"rain", "off"}});
    const auto version = puddle.scene.heightVersion();
    // This dent reaches no further than x = -80, so it touches no grid point and the version
    // stands.
    puddle.scene.disturb(-100, 50, 1, 20);
    EXPECT_EQ(puddle.scene.heightVersion(), version);
    EXPECT_FALSE(puddle.scene.hasWaves());

    RainPuddleScene tiny(0, 0, {{"rain", "off"}}, 1);
    EXPECT_EQ(tiny.columns(), 3);
    EXPECT_EQ(tiny.rows(), 3);
    tiny.disturb(5, 5, 1, 5);
    // The point 5, 5 is the middle of the 3 x 3 grid. Its neighbours lie on the rim of the radius,
    // 5 points away, and stay out of the box.
    EXPECT_EQ(*tiny.waveBox(), (RainPuddleScene::Box{1, 1, 1, 1}));

    puddle.scene.pointer(Kind::down, 50, 50);
    // Resizing to the same size keeps the waves; a different size starts with flat water.
    puddle.scene.resize(300, 200);
    EXPECT_TRUE(puddle.scene.hasWaves());
    puddle.scene.resize(100, 100);
    EXPECT_FALSE(puddle.scene.hasWaves());
    EXPECT_EQ(puddle.scene.columns(), 21);

    auto run = [](std::uint64_t seed) {
        Puddle rain(SceneOptionValues{{"rain", "downpour"}}, 200, 100, seed);
        rain.scene.shake();
        for (int i = 0; i < 60; ++i) rain.step();
        return rain.scene.heights();
    };
    // Heights are compared without tolerance, so everything random in the rain and the shake has
    // to come from the seed.
    EXPECT_EQ(run(5), run(5));
    EXPECT_NE(run(5), run(6));
}

// The renderer.

using RainPuddleRendering = PictureSceneTest;

TEST(RainPuddleRenderer, HeightEncoding) {
    // Full scale is a height of 2, not 2.5, which is clamped. The next line shows it: -1.6 / 2 *
    // 32767 = -26213.6, cut towards zero to -26213.
    EXPECT_EQ(RainPuddleRenderer::encodeHeight(2.5f), 32767);
    EXPECT_EQ(RainPuddleRenderer::encodeHeight(-1.6f), -26213);
    EXPECT_EQ(RainPuddleRenderer::encodeHeight(0.0f), 0);
    // Clamped to -32767 and not -32768, so that both signs share one scale.
    EXPECT_EQ(RainPuddleRenderer::encodeHeight(-9.0f), -32767);
}

TEST_F(RainPuddleRendering, RipplesBendThePicture) {
    // Stripes, so that bending shows.
    platform::Bitmap stripes(64, 64, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            stripes.setPixel(x, y, (x / 8) % 2 ? platform::Rgba8{240, 240, 240, 255}
                                               : platform::Rgba8{20, 20, 20, 255});
    platform::writeImageFile(folder / "stripes.png", stripes, platform::ImageFormat::png);
    // The scene below is given no picture option, so the stripes stand under the name of the
    // picture it then asks for.
    pictures["vending-machines"] = folder / "stripes.png";

    RainPuddleRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                platform::PixelFormat::depth32Float, 1, tessaly::testing::pictureDecoder());
    RainPuddleScene scene(64, 64, {{"rain", "off"}, {"clarity", "1"}, {"shine", "0"}}, 1);
    const auto waiting = render(renderer, scene, 64, 64);
    // Before the picture: the constant dark colour under the water, not the placeholder.
    EXPECT_TRUE(near(waiting.pixel(4, 4), waiting.pixel(12, 4), 1));
    // Columns 4 and 12 lie in a dark and a light stripe, so their being alike above means that no
    // stripes are drawn yet.
    EXPECT_LT(brightness(waiting.pixel(4, 4)), 150);
    ASSERT_TRUE(waitForPicture(renderer, scene));
    const auto flat = render(renderer, scene, 64, 64);
    EXPECT_GT(brightness(flat.pixel(12, 20)), brightness(flat.pixel(4, 20)) + 200);

    scene.pointer(ScenePointerKind::down, 32, 32);
    scene.update(1.0 / 30);
    // Counted after the dent and the update but before drawing, so the one upload expected next
    // belongs to the draw, however often the water changed in between.
    const int uploads = renderer.heightUploads();
    const auto rippled = render(renderer, scene, 64, 64);
    EXPECT_EQ(renderer.heightUploads(), uploads + 1);
    int changed = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
            changed += !near(rippled.pixel(x, y), flat.pixel(x, y), 30);
    EXPECT_GT(changed, 50);
    // This pixel is about 42 points from the pebble, further than one update can carry the ring.
    EXPECT_TRUE(near(rippled.pixel(2, 2), flat.pixel(2, 2), 2)); // calm water far away
    render(renderer, scene, 64, 64);
    // The water has not changed since the last draw, so the texture is not filled again.
    EXPECT_EQ(renderer.heightUploads(), uploads + 1);
}

TEST_F(RainPuddleRendering, FramesDrawnOnlyWhereTheyChangeMatchWholeFrames) {
    // Stripes, so that a wrongly kept ring shows.
    platform::Bitmap stripes(96, 64, {platform::PixelLayout::rgba, platform::AlphaMode::straight});
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            stripes.setPixel(x, y, ((x + y) / 6) % 2 ? platform::Rgba8{230, 200, 90, 255}
                                                     : platform::Rgba8{20, 40, 120, 255});
    platform::writeImageFile(folder / "stripes.png", stripes, platform::ImageFormat::png);
    pictures["vending-machines"] = folder / "stripes.png";
    addPicture("golden-train", 40, 30, {200, 160, 60, 255});
    RainPuddleRenderer renderer(device, platform::PixelFormat::bgra8Unorm_srgb,
                                platform::PixelFormat::depth32Float, 1, pictureDecoder());
    double now = 100;
    RainPuddleScene scene(320, 200, {{"rain", "off"}, {"lasts", "short"}}, 4, [&] { return now; });
    // 1.5 pixels a point, so places fall between pixels.
    const int width = 480, height = 300;
    render(renderer, scene, width, height);
    // The picture has to be there before frame 0, or its arrival would force a whole frame where
    // the table expects none.
    ASSERT_TRUE(waitForPicture(renderer, scene));
    const auto target = keptTarget(width, height);

    // Each entry gives the frame, a name for messages and the change; the closing `true` marks
    // changes that need a whole frame, since they alter every pixel's look and not just the water.
    // An ASSERT inside an entry leaves only its lambda, not the test.
    const std::vector<SceneMoment> moments = {
        {1, "a raindrop in a corner", [&] { scene.disturb(30, 30, 0.5f, 9); }},
        {2, "a drop on the far edge", [&] { scene.disturb(318, 120, 0.4f, 8); }},
        {5, "a pebble", [&] { scene.pointer(Kind::down, 250, 150); }},
        {9, "the water's colour", [&] { scene.setOption("tint", "#8fb4c8"); }, true},
        {11, "a wake", [&] {
             scene.pointer(Kind::move, 60, 170);
             scene.pointer(Kind::move, 140, 180);
         }},
        {13, "another picture, loading", [&] { scene.setOption("picture", "golden-train"); }, true},
        {14, "the picture arrives", [&] { ASSERT_TRUE(waitForPicture(renderer, scene)); }, true},
    };
    int inPlaces = 0, unchanged = 0;
    for (int frame = 0; frame < 400; ++frame) {
        const auto* moment = momentAt(moments, frame);
        if (moment) moment->act();
        // The water stepped and drawn at 15 frames a second.
        now += 1.0 / 15;
        scene.update(1.0 / 15);
        // No value means that the whole frame was drawn, an empty list that nothing was. The whole
        // frame rendered below for comparison must not upset what the renderer knows about the
        // kept target.
        const auto places = renderChanged(renderer, scene, *queue, target);
        const std::string what = moment ? moment->what : "the rings spreading";
        // Frame 0 has no earlier frame to build on, so it is whole even without a change.
        EXPECT_EQ(places.has_value(), frame != 0 && !(moment && moment->whole))
            << "frame " << frame << ": " << what;
        if (placesShare(places, width, height) < 0.5) ++inPlaces;
        if (places && places->empty()) ++unchanged;
        // Stops at the first difference, because a stale pixel in the kept target would stay and
        // fail the following frames too.
        ASSERT_EQ(pixelsApart(target->readBitmap(), render(renderer, scene, width, height), 0), 0)
            << "frame " << frame << " (" << what << ") differs from the whole frame";
        // Frame 20 lies past the last entry, at 14, so calm water before a later change cannot end
        // the run early.
        if (frame > 20 && !scene.hasWaves() && unchanged >= 2) break;
    }
    EXPECT_FALSE(scene.hasWaves()) << "the water calmed down";
    EXPECT_GE(inPlaces, 4) << "the first frames of a ring were drawn in places";
    EXPECT_GE(unchanged, 2) << "calm water draws nothing";
}

} // namespace
} // namespace tessaly::testing
