/*
 * Checks what the ink scenes produce for a renderer, without drawing anything: option values, the
 * opening pattern, splats from pointer input, the decay of motion and the effects of resizing.
 * Input gathers in a scene's pending work, which pendingWork() shows in place and takeWork() hands
 * over and empties, giving nothing when no work is due. A new scene already holds its opening
 * pattern, so tests that count later splats call takeWork() first. Time reaches a scene in two
 * ways, through the clock it reads and through the seconds passed to update(), and a test has to
 * move both where both matter.
 */
#include "TessalyEngine/Scenes/Ink/InkScene.hpp"
#include "TessalyEngine/Scenes/Ink/NeonInkScene.hpp"
#include "TessalyEngine/Scenes/Ink/WatercolourScene.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tessaly {
namespace {

// A scene on a clock the test moves by hand.
template <typename Scene> struct Clocked {
    // The scene reads this through the callback set in the constructor, so adding to it takes
    // effect at the scene's next look at the clock.
    double time = 100;
    std::shared_ptr<Scene> scene;

    // The fixed default seed makes two scenes built with the same arguments start alike, which the
    // comparisons between scenes below rely on.
    explicit Clocked(SceneOptionValues options = {}, double width = 1000, double height = 800,
                     std::uint64_t seed = 7) {
        scene = std::make_shared<Scene>(width, height, Scene::descriptor().resolve(options), seed);
        // The callback keeps a pointer to this object, so a Clocked must stay where it was built:
        // a scene in a copy would still read the clock of the original.
        scene->setNow([this] { return time; });
    }
    Scene& operator*() { return *scene; }
    Scene* operator->() { return scene.get(); }
};

TEST(InkSceneOptions, DescriptorsResolveTheirDefaultsAndCheckTheirRanges) {
    const auto neon = NeonInkScene::descriptor().defaults();
    EXPECT_EQ(neon.size(), 9u);
    EXPECT_EQ(neon.at("flow"), "lively");
    EXPECT_EQ(neon.at("brush"), "56");
    const auto water = WatercolourScene::descriptor().defaults();
    EXPECT_EQ(water.size(), 9u);
    EXPECT_EQ(water.at("flow"), "calm");
    EXPECT_EQ(water.at("brush"), "64");
    EXPECT_EQ(water.at("pigments"), "#1f5aa6,#d6402b,#e9b123,#2e8a63");

    const auto* brush = NeonInkScene::descriptor().option("brush");
    ASSERT_TRUE(brush);
    // Both ends of the range, 16 and 160, are accepted; the refused values lie below it, above it,
    // or are no number at all.
    for (const char* accepted : {"16", "160", "56"}) EXPECT_TRUE(brush->accepts(accepted));
    for (const char* refused : {"10", "200", "big"}) EXPECT_FALSE(brush->accepts(refused));
    const auto* glow = NeonInkScene::descriptor().option("glow");
    EXPECT_TRUE(glow->accepts("0"));
    EXPECT_TRUE(glow->accepts("1"));
    EXPECT_FALSE(glow->accepts("1.5"));

    const auto& presets = *NeonInkScene::descriptor().presets;
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[3].id, "mono");
    EXPECT_EQ(presets[3].values.at("glow"), "0.4");
    // A preset names just the options it sets; one it leaves out, such as the brush, has no entry
    // in its values.
    EXPECT_FALSE(presets[3].values.contains("brush"));
    EXPECT_EQ(NativeScenes::typeFor("neon-ink")->wakesByItself, true);
    EXPECT_TRUE(NativeScenes::make("watercolour", 300, 200, {}, 3, {}));
}

// Watercolour opens with splats that carry paint, while neon ink opens with a marbling that holds
// the colours and with splats that merely push the fluid.
TEST(InkSeedPatterns, TheSameSeedGivesTheSameStartAndEachMediumItsOwnPattern) {
    Clocked<WatercolourScene> a, b;
    const InkWork& washes = a->pendingWork();
    EXPECT_EQ(washes, b->pendingWork());
    EXPECT_TRUE(washes.reset);
    EXPECT_EQ(washes.headStart, 12);
    EXPECT_EQ(washes.seconds, 0);
    EXPECT_FALSE(washes.marbling);
    // Seven to ten washes of nine splats, each pushing and carrying paint.
    EXPECT_EQ(washes.splats.size() % 9, 0u);
    EXPECT_GE(washes.splats.size(), 63u);
    EXPECT_LE(washes.splats.size(), 90u);
    for (const InkSplat& splat : washes.splats) {
        EXPECT_TRUE(splat.pushes());
        EXPECT_TRUE(splat.hasInk());
    }
    EXPECT_GT(a->speed(), 0);

    Clocked<NeonInkScene> neon;
    const InkWork& marbled = neon->pendingWork();
    EXPECT_EQ(marbled.headStart, 36);
    ASSERT_TRUE(marbled.marbling);
    EXPECT_EQ(marbled.marbling->colours.size(), 4u);
    EXPECT_EQ(marbled.marbling->waves.size(), 4u);
    EXPECT_FLOAT_EQ(marbled.marbling->lit, 0.84f);
    EXPECT_EQ(marbled.splats.size(), 96u);
    for (const InkSplat& splat : marbled.splats) EXPECT_FALSE(splat.hasInk());
    // A full channel of a neon colour becomes 1.4 * 0.85.
    EXPECT_NEAR(marbled.marbling->colours[0][0], 1.19f, 1e-5);
    // Decayed as if the 36 head-start steps had run with "lively".
    EXPECT_LT(neon->speed(), 800 * std::exp(-1.1 * 36 / 30) + 1e-9);

    // The marbling takes at most eight colours, so four of these twelve are left out of it.
    Clocked<NeonInkScene> twelve(SceneOptionValues{{"colours", "#ff0000,#00ff00,#0000ff,#ffff00,#00ffff,#ff00ff,"
                                              "#101010,#202020,#303030,#404040,#505050,#606060"}});
    EXPECT_EQ(twelve->pendingWork().marbling->colours.size(), 8u);
}

TEST(InkSeedPatterns, TinyViewsRaiseSplatsToTheSmallestRadius) {
    Clocked<WatercolourScene> tiny({}, 40, 30);
    for (const InkSplat& splat : tiny->pendingWork().splats) EXPECT_GE(splat.radius, 3.0f);
}

// Light is kept as linear intensity, so a channel of 0.5 becomes about 0.214. Pigment runs the
// other way, as the amount of light taken out: a full channel gives 0 and an empty one about
// 1.0019.
TEST(InkScene, InkValuesFollowTheMedium) {
    Clocked<NeonInkScene> neon;
    Clocked<WatercolourScene> water;
    const InkValue light = neon->ink(SceneColor(1, 0, 0.5));
    EXPECT_FLOAT_EQ(light[0], 1);
    EXPECT_FLOAT_EQ(light[1], 0);
    EXPECT_NEAR(light[2], 0.21404, 1e-4);
    const InkValue pigment = water->ink(SceneColor(1, 0, 1));
    EXPECT_FLOAT_EQ(pigment[0], 0);
    EXPECT_NEAR(pigment[1], 1.0018737, 1e-5);
    // Light ink is laid at one brightness; the amount sets only how strongly it covers.
    const InkValue laid = neon->laid(SceneColor(1, 1, 1), 0.16f);
    // The amount 0.16 leaves the colour at 1.4 * 0.85 = 1.19 and shows only in the fourth lane, as
    // 0.45. An amount of 1.4 brings that lane to 1. Pigment instead scales with the amount, so 2
    // doubles it.
    EXPECT_NEAR(laid[0], 1.4f * 0.85f, 1e-6);
    EXPECT_NEAR(laid[3], 0.45f, 1e-6);
    EXPECT_FLOAT_EQ(neon->laid(SceneColor(1, 1, 1), 1.4f)[3], 1);
    EXPECT_NEAR(water->laid(SceneColor(0, 0, 0), 2)[0], 2 * 1.0018737, 1e-5);
}

TEST(InkScene, StrokesLaySplatsAlongThePointersPath) {
    Clocked<NeonInkScene> s;
    s->takeWork();
    // The first move has no earlier sample to draw from, so it starts the trail and lays nothing.
    s->pointer(ScenePointerKind::move, 100, 100);
    s.time += 0.01;
    s->pointer(ScenePointerKind::move, 100.3, 100.2); // under half a point: nothing
    EXPECT_TRUE(s->pendingWork().splats.empty());
    EXPECT_EQ(s->phase(), 0);
    s.time += 0.01;
    // The tiny move laid nothing but still became the last sample, so the path runs from 100.3 and
    // not from 100. At a spacing of 14, 55.7 points hold three whole gaps, and the splats are
    // spread so that the last lands on the pointer itself.
    s->pointer(ScenePointerKind::move, 156, 100);
    // Brush 56: radius 28, spacing 14, so three splats over the 55.7 points from the last sample.
    const auto splats = s->pendingWork().splats;
    ASSERT_EQ(splats.size(), 3u);
    EXPECT_FLOAT_EQ(splats.back().x, 156);
    EXPECT_FLOAT_EQ(splats.back().radius, 28);
    // 55.7 points in 0.01 s is cut to 2600 points per second, times 0.7.
    EXPECT_NEAR(splats[0].vx, 0.7f * 2600, 0.1);
    EXPECT_TRUE(splats[0].hasInk());
    EXPECT_NEAR(s->speed(), 1820, 1e-6);
    // The phase advances by distance travelled, not by time: about 55.7 / 1600, or 0.035, for this
    // stroke.
    EXPECT_NEAR(s->phase(), std::hypot(55.7, 0.2) / 1600, 1e-9);

    // A sample a quarter second later breaks the trail.
    s.time += 0.3;
    // The work was not taken in between, so the count still includes the three earlier splats; the
    // late sample adds none across the gap.
    s->pointer(ScenePointerKind::move, 300, 300);
    EXPECT_EQ(s->pendingWork().splats.size(), 3u);
}

TEST(InkScene, ThePointerOptionDecidesWhatMovesAndClicksDo) {
    struct Case {
        const char* pointer;
        bool clickBursts;
        bool inkWhileUp;
        bool inkWhilePressed;
    };
    // "ink" paints whether or not the button is held, "stir" pushes without painting and ignores
    // clicks, and "drag" paints only while pressed but still pushes when the button is up.
    for (const Case& c : {Case{"ink", true, true, true}, Case{"stir", false, false, false},
                          Case{"drag", true, false, true}}) {
        SCOPED_TRACE(c.pointer);
        Clocked<NeonInkScene> s(SceneOptionValues{{"pointer", c.pointer}});
        s->takeWork();
        s->pointer(ScenePointerKind::move, 10, 10);
        s.time += 0.02;
        s->pointer(ScenePointerKind::move, 60, 10);
        auto work = s->takeWork();
        ASSERT_TRUE(work);
        EXPECT_EQ(work->splats.front().hasInk(), c.inkWhileUp);
        EXPECT_TRUE(work->splats.front().pushes());

        // The press is at the last sampled position, so no stroke splats mix with the seven of the
        // burst. Under "stir" there is no work at all, hence the null check.
        s->pointer(ScenePointerKind::down, 60, 10);
        work = s->takeWork();
        const std::size_t burst = work ? work->splats.size() : 0;
        EXPECT_EQ(burst, c.clickBursts ? 7u : 0u);
        s.time += 0.02;
        s->pointer(ScenePointerKind::move, 110, 10);
        work = s->takeWork();
        ASSERT_TRUE(work);
        EXPECT_EQ(work->splats.front().hasInk(), c.inkWhilePressed);
    }
}

TEST(InkScene, ColourOrdersPickColoursAsTheyShould) {
    // "stroke": every click takes the next palette colour.
    Clocked<NeonInkScene> stroke(SceneOptionValues{{"colourMode", "stroke"}, {"colours", "#ff0000,#00ff00"}});
    stroke->takeWork();
    stroke->pointer(ScenePointerKind::down, 50, 50);
    const InkValue first = stroke->takeWork()->splats[0].colour;
    stroke->pointer(ScenePointerKind::down, 50, 50);
    const InkValue second = stroke->takeWork()->splats[0].colour;
    // The click advances the palette before it paints, so the first burst is green, the second
    // colour, and the next wraps round to red.
    EXPECT_GT(first[1], 0.5f);
    EXPECT_GT(second[0], 0.5f);

    // "random" takes three values per new colour, so later draws shift.
    Clocked<NeonInkScene> plain(SceneOptionValues{{"colourMode", "stroke"}}), random(SceneOptionValues{{"colourMode", "random"}});
    plain->pointer(ScenePointerKind::down, 5, 5);
    random->pointer(ScenePointerKind::down, 5, 5);
    plain->shake();
    random->shake();
    // Both scenes share a seed and get the same input, so a differing last splat of the shake
    // shows that the colour mode used up random values before it.
    EXPECT_NE(plain->pendingWork().splats.back(), random->pendingWork().splats.back());
}

TEST(InkScene, TheFluidSettlesAndRestartsFromRest) {
    Clocked<WatercolourScene> s;
    ASSERT_TRUE(s->takeWork());
    int frames = 0;
    // The limit of 1000 frames turns a fluid that never settles into a failed check instead of an
    // endless loop.
    while (s->update(1.0 / 30) && frames < 1000) {
        s.time += 1.0 / 30;
        ++frames;
    }
    EXPECT_LT(frames, 1000);
    EXPECT_EQ(s->speed(), 0);
    // Steps owed from before the fluid settled may still be pending, and they have to be handed
    // over before the scene counts as at rest.
    s->takeWork();
    EXPECT_TRUE(s->isAtRest());
    // At rest no time is owed.
    EXPECT_FALSE(s->update(0.1));
    EXPECT_FALSE(s->takeWork());
    EXPECT_FALSE(s->wakeAfter());

    s->pointer(ScenePointerKind::down, 100, 100);
    EXPECT_FALSE(s->isAtRest());
    auto work = s->takeWork();
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->stopsMotion);
    EXPECT_FLOAT_EQ(work->damping, 2.2f);
    // The speed factor is capped at 1: 544.06 / 500 is about 1.09, so the vorticity is 8 * 0.35 =
    // 2.8.
    EXPECT_NEAR(work->vorticity, 8 * 0.35f * (544.06 / 500 > 1 ? 1 : 544.06 / 500), 1e-3);
    // Only the first hand-over after the restart clears the frozen motion.
    s->pointer(ScenePointerKind::down, 100, 100);
    EXPECT_FALSE(s->takeWork()->stopsMotion);
}

TEST(InkScene, MotionStopsFourteenSecondsAfterTheLastInput) {
    Clocked<NeonInkScene> s(SceneOptionValues{{"flow", "wild"}});
    s->takeWork();
    s->shake();
    // The clock jumps but update() gets a single frame, far too little for the decay alone to
    // bring the speed to zero, so it is the time since the shake that stops the motion.
    s.time += 14.5;
    EXPECT_FALSE(s->update(1.0 / 30));
    EXPECT_EQ(s->speed(), 0);
}

TEST(InkScene, HandOverSplitsOwedTimeIntoStepsByTheFluidsSpeed) {
    Clocked<NeonInkScene> s;
    s->takeWork();
    s->pointer(ScenePointerKind::move, 10, 10);
    s.time += 0.01;
    s->pointer(ScenePointerKind::move, 80, 10);
    s->update(0.05);
    auto fast = s->takeWork();
    ASSERT_TRUE(fast);
    EXPECT_DOUBLE_EQ(fast->seconds, 0.05);
    // The stroke is fast, so a step may last at most 1/60 s, and the 0.05 s owed needs at least
    // three of them.
    EXPECT_DOUBLE_EQ(fast->longestStep, 1.0 / 60);
    EXPECT_FLOAT_EQ(fast->fade, 0.035f);
    EXPECT_NEAR(fast->vorticity, 12, 1e-5);
}

TEST(InkScene, OptionsChangeTheLookOrActLater) {
    Clocked<NeonInkScene> s;
    // The result tells whether the look changed at once, not whether the value was accepted. It is
    // false for the value already set, for one out of range and for an unknown name, but also for
    // palette and selfStir changes that do take effect.
    EXPECT_FALSE(s->setOption("glow", "0.6"));
    EXPECT_TRUE(s->setOption("glow", "0.9"));
    EXPECT_EQ(s->looksVersion(), 1);
    EXPECT_DOUBLE_EQ(s->glow(), 0.9);
    EXPECT_FALSE(s->setOption("glow", "1.5"));
    EXPECT_FALSE(s->setOption("unknown", "1"));
    EXPECT_TRUE(s->setOption("backdrop", "solid:#000000"));
    EXPECT_EQ(s->backdrop().edge, SceneColor(0, 0, 0));
    // A palette change keeps the ink and does not reseed.
    s->takeWork();
    EXPECT_FALSE(s->setOption("colours", "#e8f0ff,#8fb4ff,#c9d6ff"));
    EXPECT_FALSE(s->takeWork());
    // A list with malformed colours is refused whole, leaving the three colours set just before.
    EXPECT_FALSE(s->setOption("colours", "#1,#2"));
    EXPECT_EQ(s->palette().size(), 3u);

    EXPECT_FALSE(s->wakeAfter());
    EXPECT_FALSE(s->setOption("selfStir", "sometimes"));
    ASSERT_TRUE(s->wakeAfter());
    EXPECT_GE(*s->wakeAfter(), 35);
    EXPECT_LE(*s->wakeAfter(), 65);
    // When due, the scene stirs itself and comes back to life.
    s.time += *s->wakeAfter();
    EXPECT_TRUE(s->update(1.0 / 30));
    EXPECT_EQ(s->pendingWork().splats.size(), 12u);
    s->setOption("selfStir", "never");
    EXPECT_FALSE(s->wakeAfter());

    Clocked<WatercolourScene> w;
    EXPECT_TRUE(w->setOption("paper", "#fbfaf7"));
    EXPECT_EQ(w->paper(), *SceneColor::parsing("#fbfaf7"));
    EXPECT_TRUE(w->setOption("grain", "0"));
    EXPECT_DOUBLE_EQ(w->grain(), 0);
}

// The start is 1000 by 800, or 800,000. Resizing to 1400 by 1100 gives 1.925 times that area and
// keeps the ink; 1500 by 1100 gives about 2.06 times and lays a new pattern.
TEST(InkScene, OnlyAResizeToMoreThanTwiceTheAreaReseeds) {
    Clocked<NeonInkScene> s;
    s->takeWork();
    s->resize(1400, 1100);
    EXPECT_FALSE(s->takeWork());
    EXPECT_DOUBLE_EQ(s->width(), 1400);
    Clocked<NeonInkScene> t;
    t->takeWork();
    t->resize(1500, 1100);
    auto work = t->takeWork();
    ASSERT_TRUE(work);
    EXPECT_TRUE(work->reset);
    // Zero and negative sizes are raised to 1, so neither side can become empty.
    t->resize(0, -5);
    EXPECT_EQ(t->width(), 1);
    EXPECT_EQ(t->height(), 1);
}

} // namespace
} // namespace tessaly
