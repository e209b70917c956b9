/*
 * Checks how drops on glass are created, run, merge, expire and turn into sprites. Most tests
 * write hand-made drops straight into the effect's own list through `drops()`, step it with
 * `update()`, and read back either that list or the sprites from `emit()`. Creation is checked by
 * running a second generator from the same seed alongside the effect's own. Many comparisons are
 * exact, so a change to the order of draws or of float arithmetic in the effect can fail them.
 */
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

using Kind = GlassDropsEffect::Kind;
using Drop = GlassDropsEffect::Drop;

WeatherContext makeGlassDropsContext(Float2 size = {1200, 800}) {
    WeatherContext context;
    context.size = size;
    context.wind.update(0);
    return context;
}

// A resting drop that will not start running on its own.
Drop restingDrop(Kind kind, Float2 position, float radius) {
    Drop drop;
    drop.kind = kind;
    drop.position = position;
    drop.radius = radius;
    drop.life = 20;
    drop.aspect = 1;
    drop.opacity = 1;
    // A blob of radius 5 with threshold 4 does run in a test below, so 1000 has to stay far above
    // every radius used here, the largest being 20.
    drop.threshold = 1000;
    return drop;
}

std::vector<Sprite> frontSprites(const GlassDropsEffect& glass, const WeatherContext& context) {
    std::vector<Sprite> sprites;
    glass.emit(RenderLayer::front, context, sprites);
    return sprites;
}

TEST(GlassDropsEffect, MakeDropTakesTenDrawsInOrder) {
    GlassDropsEffect glass;
    glass.setRainKind(RainKind::downpour);
    glass.setDropSize(0.5f);
    // A twin of the effect's generator, so the ten values below are the ones `makeDrop` is about
    // to draw, in the same order.
    FastRandom random(GlassDropsEffect::randomSeed);
    float u[10];
    for (float& value : u)
        value = random.unit();
    const Drop drop = glass.makeDrop({50, 60});
    // Equal states after ten draws here mean that `makeDrop` drew exactly ten times too; one more
    // or fewer would shift every later drop.
    EXPECT_EQ(glass.random(), random);

    // The seed's first draws are small: a bead.
    ASSERT_LT(u[0], 0.52f);
    EXPECT_EQ(drop.kind, Kind::bead);
    // With these settings the fixed part is (0.75 + 0.3) * 1.2 = 1.26, and u[1] spreads it between
    // about 0.88 and 2.27. The comparison is exact, so the expression must round as the effect's
    // does.
    EXPECT_EQ(drop.radius, (0.75f + 0.6f * 0.5f) * 1.2f * (0.7f + 1.1f * u[1]));
    EXPECT_EQ(drop.seed, u[2]);
    EXPECT_EQ(drop.aspect, 0.92f + 0.16f * u[3]);
    EXPECT_EQ(drop.tilt, 0.7f * u[4] - 0.35f);
    EXPECT_EQ(drop.opacity, 0.8f + 0.4f * u[5]);
    EXPECT_EQ(drop.highlight, (Float2{0.18f * u[6] - 0.42f, 0.16f * u[7] - 0.46f}));
    EXPECT_EQ(drop.life, 6 + 8 * u[8]);
    EXPECT_EQ(drop.threshold, (4.6f + 2.9f * u[9]) / 1.45f);
    EXPECT_EQ(drop.position, (Float2{50, 60}));
    // The threshold lies between about 3.17 and 5.17, above the largest radius a bead can have
    // here, about 2.27.
    EXPECT_FALSE(drop.running);
}

TEST(GlassDropsEffect, NeedsBothItsOwnIntensityAndRain) {
    struct Case {
        float intensity, rain;
        bool appear;
    };
    for (auto [intensity, rain, appear] : {Case{1, 0, false}, Case{0, 1, false}, Case{1, 1, true}}) {
        WeatherContext context = makeGlassDropsContext();
        GlassDropsEffect glass;
        glass.setIntensity(intensity);
        glass.setRainIntensity(rain);
        for (int i = 0; i < 120; ++i)
            glass.update(1.0f / 60, context);
        EXPECT_EQ(glass.particleCount() > 0, appear) << intensity << ", " << rain;
        if (!appear) {
            // Debt that built up while nothing could appear would come out as a burst of drops
            // once rain set in.
            EXPECT_EQ(glass.spawnDebt(), 0) << intensity << ", " << rain;
        }
    }
}

TEST(GlassDropsEffect, DrawsOnlyFromItsOwnGenerator) {
    WeatherContext context = makeGlassDropsContext();
    const FastRandom sceneRandom = context.random;
    GlassDropsEffect glass;
    EXPECT_EQ(glass.random().state, GlassDropsEffect::randomSeed);
    glass.setIntensity(1);
    glass.setRainIntensity(1);
    for (int i = 0; i < 60; ++i)
        glass.update(1.0f / 60, context);
    // Lightning draws from the context's generator, so a draw made here would change which strikes
    // a seed produces.
    EXPECT_EQ(context.random, sceneRandom);
    EXPECT_NE(glass.random().state, GlassDropsEffect::randomSeed);

    // Clearing keeps the generator going rather than replaying the same drops.
    const FastRandom before = glass.random();
    glass.removeAllParticles();
    EXPECT_EQ(glass.particleCount(), 0);
    EXPECT_EQ(glass.random(), before);
}

TEST(GlassDropsEffect, RainLandingOnADropGrowsIt) {
    // On a 40-point screen every new drop lands within 8...32, inside the big drop's reach.
    WeatherContext context = makeGlassDropsContext({40, 40});
    GlassDropsEffect glass;
    glass.setIntensity(1);
    glass.setRainIntensity(1);
    // The farthest a new drop can land is a corner such as (8, 8), about 17 from the centre and so
    // within the radius of 20.
    glass.drops().push_back(restingDrop(Kind::blob, {20, 20}, 20));
    float radius = 20;
    for (int i = 0; i < 40; ++i) {
        glass.update(0.5f, context); // a third of a drop per step
        ASSERT_EQ(glass.drops().size(), 1u) << "step " << i;
        EXPECT_GE(glass.drops()[0].radius, radius);
        radius = glass.drops()[0].radius;
    }
    // Merging adds squared radii, so this bound, about 20.12, asks for more than 4.8 of squared
    // radius from the rain.
    EXPECT_GT(radius, std::sqrt(20.0f * 20 + 0.8f * 6)) << "it absorbed the rain";
}

TEST(GlassDropsEffect, TinyDrizzleDropsVanishAtOnce) {
    GlassDropsEffect glass;
    glass.setRainKind(RainKind::drizzle);
    glass.setDropSize(0);
    int tiny = 0;
    for (int i = 0; i < 200; ++i) {
        const Drop drop = glass.makeDrop({100.0f + 5 * i, 100});
        if (drop.radius < 0.4f) ++tiny;
        glass.drops().push_back(drop);
    }
    ASSERT_GT(tiny, 0);
    WeatherContext context = makeGlassDropsContext();
    const std::size_t before = glass.drops().size();
    glass.update(1.0f / 60, context);
    // Every tiny one is gone; merging may take a few more.
    EXPECT_LE(glass.drops().size(), before - static_cast<std::size_t>(tiny));
    for (const Drop& drop : glass.drops())
        EXPECT_GE(drop.radius, 0.4f);
}

TEST(GlassDropsEffect, RunningDropOutlivesItsLifeUntilItStops) {
    // So tall that the drop cannot leave at the bottom before it stops.
    WeatherContext context = makeGlassDropsContext({400, 1000000});
    context.wind.strength = 0;
    context.wind.gustiness = 0;
    context.wind.update(0);
    GlassDropsEffect glass;
    Drop drop = restingDrop(Kind::blob, {200, 50}, 5);
    drop.life = 4;
    drop.threshold = 4;
    glass.drops().push_back(drop);

    bool stopped = false;
    float seconds = 0;
    for (int i = 0; i < 60 * 60 && !stopped; ++i) {
        glass.update(1.0f / 60, context);
        seconds += 1.0f / 60;
        ASSERT_FALSE(glass.drops().empty());
        const Drop& main = glass.drops()[0];
        // The main drop must stay at index 0, with trail drops behind it in the list, or the
        // checks below would look at the wrong one.
        ASSERT_TRUE(main.fromTrail == false);
        if (!main.running) {
            stopped = true;
            EXPECT_LT(main.radius, 2.2f);
            EXPECT_TRUE(main.film.empty());
            EXPECT_EQ(main.speed, 0);
        } else {
            // While it runs, its age is held at 3 or less, so at least 1 s of its life of 4 is
            // left when it stops.
            EXPECT_LE(main.age, 3.0f);
            EXPECT_LE(main.film.size(), GlassDropsEffect::maximumFilmPoints);
        }
    }
    ASSERT_TRUE(stopped);
    EXPECT_GT(seconds, 4.0f) << "it ran past its life of 4 s";
    // Stopped, it ages again and is gone within its remaining life.
    for (int i = 0; i < 60 * 2; ++i)
        glass.update(1.0f / 60, context);
    // The remaining second is over after these two, so only drops shed along the way may be left.
    for (const Drop& rest : glass.drops())
        EXPECT_TRUE(rest.fromTrail);
}

TEST(GlassDropsEffect, TouchingDropsMerge) {
    struct Case {
        const char* what;
        Drop a, b;
        Kind kind;
        bool running;
    };
    Drop running = restingDrop(Kind::blob, {100, 100}, 3);
    running.running = true;
    running.film = {{100, 100}};
    const Case cases[] = {
        {"similar blobs", restingDrop(Kind::blob, {100, 100}, 3),
         restingDrop(Kind::blob, {103, 100}, 3.5f), Kind::double_, false},
        {"a sag absorbing a similar blob", restingDrop(Kind::sag, {100, 100}, 6),
         restingDrop(Kind::blob, {105, 100}, 5.5f), Kind::sag, false},
        {"unequal beads", restingDrop(Kind::bead, {100, 100}, 1.5f),
         restingDrop(Kind::bead, {101, 100}, 3.0f), Kind::blob, false},
        {"a running drop passes through a larger resting one", running,
         restingDrop(Kind::blob, {103, 100}, 4), Kind::blob, true},
    };
    for (const Case& c : cases) {
        WeatherContext context = makeGlassDropsContext();
        GlassDropsEffect glass;
        glass.setRainKind(RainKind::drizzle); // rarely starts the merged drop
        glass.drops() = {c.a, c.b};
        // A step of zero length moves and ages nothing, which leaves merging as the one change to
        // measure.
        glass.update(0, context);
        ASSERT_EQ(glass.drops().size(), 1u) << c.what;
        const Drop& merged = glass.drops()[0];
        EXPECT_EQ(merged.kind, c.kind) << c.what;
        if (c.running) {
            EXPECT_TRUE(merged.running) << c.what;
        }
        // Water is conserved as area: radii 3 and 4 give sqrt(9 + 16) = 5, and x values 100 and
        // 103 give (900 + 1648) / 25 = 101.92, nearer the larger drop.
        const float areaA = c.a.radius * c.a.radius, areaB = c.b.radius * c.b.radius;
        EXPECT_EQ(merged.radius, std::sqrt(areaA + areaB)) << c.what;
        EXPECT_FLOAT_EQ(merged.position.x,
                        (c.a.position.x * areaA + c.b.position.x * areaB) / (areaA + areaB))
            << c.what;
    }
}

TEST(GlassDropsEffect, MergingWalksThePairsAgainAfterEachChange) {
    // Three drops in a row: the third is out of the first one's reach, but the first two merge
    // and the grown drop then reaches it.
    WeatherContext context = makeGlassDropsContext();
    GlassDropsEffect glass;
    glass.drops() = {restingDrop(Kind::blob, {100, 100}, 3),
                     restingDrop(Kind::blob, {104, 100}, 3),
                     restingDrop(Kind::blob, {106, 100}, 2)};
    // The first two become radius sqrt(18), about 4.24, at x = 102, only 4 from the third drop.
    // One update has to do both merges.
    glass.update(0, context);
    EXPECT_EQ(glass.drops().size(), 1u);
}

TEST(GlassDropsEffect, StreaksNeverMergeOrRun) {
    WeatherContext context = makeGlassDropsContext();
    GlassDropsEffect glass;
    Drop streak = restingDrop(Kind::streak, {100, 100}, 8);
    // Radius 8 over threshold 1 would set another kind running, so only the kind can hold this one
    // back.
    streak.threshold = 1;
    glass.drops() = {streak, restingDrop(Kind::blob, {101, 100}, 5), streak};
    // Asked directly as well, so the refusal has to be in `start` itself and not just in the
    // update's own choice.
    glass.start(glass.drops()[0]);
    EXPECT_FALSE(glass.drops()[0].running);
    glass.update(1.0f / 60, context);
    ASSERT_EQ(glass.drops().size(), 3u);
    EXPECT_FALSE(glass.drops()[0].running);
    EXPECT_FALSE(glass.drops()[2].running);
}

TEST(GlassDropsEffect, DrawsInFrontOnlyAndRefractsOnlyBodies) {
    WeatherContext context = makeGlassDropsContext();
    GlassDropsEffect glass;
    Drop runner = restingDrop(Kind::blob, {300, 300}, 4);
    runner.running = true;
    runner.speed = 55;
    runner.film = {{300, 280}, {300, 290}, {300, 300}};
    Drop lobes = restingDrop(Kind::double_, {500, 300}, 4);
    glass.drops() = {restingDrop(Kind::bead, {100, 100}, 1), restingDrop(Kind::streak, {200, 100}, 1),
                     runner, lobes};

    std::vector<Sprite> back;
    glass.emit(RenderLayer::back, context, back);
    EXPECT_TRUE(back.empty());

    const std::vector<Sprite> water = frontSprites(glass, context);
    glass.setRefraction(true);
    const std::vector<Sprite> lens = frontSprites(glass, context);
    // bead 2, streak 1, film 2 + body 4, double 2 x 4
    ASSERT_EQ(water.size(), 17u);
    ASSERT_EQ(lens.size(), water.size());
    for (std::size_t i = 0; i < water.size(); ++i) {
        if (water[i].params.x == SpriteShape::dropBody) {
            EXPECT_EQ(lens[i].params.x, SpriteShape::dropLens) << i;
            EXPECT_EQ(lens[i].params.y, water[i].params.y) << i;
        } else {
            EXPECT_EQ(lens[i], water[i]) << i;
        }
    }
    // The running blob: stretched by its speed, sag level 3; the double's lobes: levels 0 and 1.
    EXPECT_EQ(water[5].params.x, SpriteShape::dropBody);
    // Sprites 0 to 4 are the bead's two, the streak and the film's two, so 5 is the first of the
    // blob's body. The double's lobes start at 9 and 13.
    EXPECT_EQ(water[5].halfSize, (Float2{4, 4 * 1.5f}));
    EXPECT_EQ(std::floor(water[5].params.y), 3);
    EXPECT_EQ(std::floor(water[9].params.y), 0);
    EXPECT_EQ(std::floor(water[13].params.y), 1);
}

TEST(GlassDropsEffect, SameStartSameGlass) {
    // Context and effect are both built inside, so the second run shares no state with the first.
    auto run = [] {
        WeatherContext context = makeGlassDropsContext();
        GlassDropsEffect glass;
        glass.setIntensity(1);
        glass.setRainIntensity(1);
        glass.setRainKind(RainKind::storm);
        for (int i = 0; i < 600; ++i) {
            context.time += 1.0f / 60;
            context.wind.update(context.time);
            glass.update(1.0f / 60, context);
        }
        return frontSprites(glass, context);
    };
    const std::vector<Sprite> first = run();
    // Two empty lists would also be equal, so the run has to produce something first.
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, run());
}

} // namespace
} // namespace tessaly
