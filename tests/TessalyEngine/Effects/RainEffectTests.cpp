/*
 * Checks how RainEffect spawns, moves, lands and draws its drops on a fixed 800 by 600 scene. One
 * WeatherContext holds the surfaces, wind, snow piles and random stream. Many tests put drops
 * straight into the effect's lists, call update with a known time step, then read back its
 * particles or the context's piles. Because the random numbers come from the context, a test can
 * copy that stream before an update to predict the draws, or compare two contexts with equal
 * seeds. Where a landing's exact x matters, the air is stilled before the update.
 */
#include "TessalyEngine/Effects/RainEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly {
namespace {

constexpr std::uint64_t kWindowID = 5u << 8;

// 800 x 600 with a window top at y 200 over x 100...500, the Dock at y 540 over 200...600 and
// the ground at 600.
WeatherContext makeRainContext(std::uint64_t seed = 42) {
    WeatherContext context;
    context.size = {800, 600};
    // Spread small seeds over the state: xorshift's first draws from a tiny state are near 0.
    context.random = FastRandom(seed * 0x9E3779B97F4A7C15ull);
    // The order matters to callers: the erosion test takes the window as surfaces[0]. At x 300 all
    // three surfaces lie below a drop, at 200, 540 and 600; at x 700 only the ground does.
    context.surfaces.emplace_back(kWindowID, 100, 500, 200, Surface::Kind::window, 14);
    context.surfaces.emplace_back(SurfaceBuilder::dockID, 200, 600, 540, Surface::Kind::dock, 16);
    context.surfaces.emplace_back(SurfaceBuilder::groundID, 0, 800, 600, Surface::Kind::ground, 30);
    context.wind.update(0);
    return context;
}

// The update after zeroing the settings makes the current wind follow them. Without still air a
// drop would drift, and the exact x comparisons of landings would fail.
void stillAir(WeatherContext& context) {
    context.wind.strength = 0;
    context.wind.gustiness = 0;
    context.wind.update(0);
}

// The position is the leading end, with the 20-point streak above it. A 1/60 s step moves the drop
// about 16.7 points and a 0.1 s step moves it 100.
RainEffect::Drop fallingDrop(float x, float y, bool hitsWindows, float depth = 0.8f) {
    return {.position = {x, y}, .velocity = {0, 1000}, .depth = depth, .length = 20,
            .hitsWindows = hitsWindows};
}

std::vector<Sprite> allSprites(const RainEffect& rain, const WeatherContext& context) {
    std::vector<Sprite> sprites;
    rain.emit(RenderLayer::back, context, sprites);
    rain.emit(RenderLayer::front, context, sprites);
    return sprites;
}

TEST(RainKind, RawValuesAreTheExactNames) {
    for (const RainKind kind : allRainKinds)
        EXPECT_EQ(rainKindFromRawValue(rawValue(kind)), kind) << rawValue(kind);
    EXPECT_EQ(rainKindFromRawValue("storm"), RainKind::storm);
    // Matching is exact: a capital, a trailing space, an empty text or an unknown word gives no
    // kind instead of a near match.
    for (const char* text : {"Storm", "", "storm ", "rain"})
        EXPECT_EQ(rainKindFromRawValue(text), std::nullopt) << '"' << text << '"';
    EXPECT_EQ(style(RainKind::steady), RainStyle{});
}

TEST(RainEffect, SpawnDrawsFiveNumbersInOrder) {
    WeatherContext context = makeRainContext(7);
    // With no surface to land on, the drop cannot splash, so the only draws taken from the stream
    // are those of the spawn.
    context.surfaces.clear();
    FastRandom random = context.random;
    RainEffect rain;
    rain.setIntensity(1);
    // The rate is 0.625 per second for each point of a 1440-point span, which is the 800-point
    // width plus 320 on either side. That makes 900 drops per second, so a step of 1/900 s owes
    // one.
    rain.update(1.0f / (0.625f * 1440), context); // exactly one drop owed
    ASSERT_EQ(rain.drops().size(), 1u);

    // Each declarator is evaluated before the next, so the names follow the draw order. u3 is used
    // in no formula below; it only has to be consumed so that u4 and u5 match.
    const float u1 = random.unit(), u2 = random.unit(), u3 = random.unit(), u4 = random.unit(),
                u5 = random.unit();
    EXPECT_EQ(context.random, random) << "one drop takes five draws";
    // The depth gives 850 to 1850 points per second, the middle factor comes to 1 and u2 varies
    // the result by up to a tenth, so speeds lie between about 765 and 2035.
    const float speed = (850 + 1000 * u1) * (0.9f + 0.2f * 0.5f) * (0.9f + 0.2f * u2);
    const RainEffect::Drop& drop = rain.drops()[0];
    EXPECT_EQ(drop.depth, u1);
    EXPECT_EQ(drop.hitsWindows, u1 > 0.5f);
    EXPECT_EQ(drop.velocity.y, speed);
    EXPECT_EQ(drop.length, speed * 0.021f * (0.7f + 0.6f * u5));
    // It already moved this frame, from its spawn point.
    const float startY = u4 * 140 - 160;
    EXPECT_FLOAT_EQ(drop.position.y, startY + speed / (0.625f * 1440));
    EXPECT_GE(drop.position.x, -320 - 50);
    EXPECT_LE(drop.position.x, 800 + 320 + 50);
    (void)u3;
}

TEST(RainEffect, AtIntensityZeroDropsInFlightStillLand) {
    WeatherContext context = makeRainContext();
    stillAir(context);
    RainEffect rain;
    // Below x 700 there is only the ground. The head goes from 560 to about 593 in two steps and
    // passes 600 in the third, yet the crown must sit at exactly 600, on the surface and not at
    // the overshot head.
    rain.drops().push_back(fallingDrop(700, 560, false));
    for (int i = 0; i < 10; ++i)
        rain.update(1.0f / 60, context);
    EXPECT_EQ(rain.spawnDebt(), 0);
    EXPECT_TRUE(rain.drops().empty());
    EXPECT_FALSE(rain.crowns().empty()) << "steady rain always splashes";
    EXPECT_EQ(rain.crowns()[0].position, (Float2{700, 600}));
}

TEST(RainEffect, LandsThroughFirstHit) {
    struct Case {
        const char* what;
        bool dropHitsWindows;
        bool landsOnWindows;
        float x;
        Float2 strike;
    };
    for (auto [what, dropHits, effectLands, x, strike] : {
             Case{"near drop on a window", true, true, 300, {300, 200}},
             Case{"far drop passes the window to the Dock", false, true, 300, {300, 540}},
             Case{"windows switched off", true, false, 300, {300, 540}},
             Case{"beside the Dock, the ground", true, false, 700, {700, 600}},
         }) {
        WeatherContext context = makeRainContext();
        stillAir(context);
        RainEffect rain;
        rain.setLandsOnWindows(effectLands);
        rain.drops().push_back(fallingDrop(x, 150, dropHits));
        // Stopping as soon as the drop is gone leaves the crown no time to expire. The longest
        // fall, 450 points to the ground, takes about 27 steps, well within 60.
        for (int i = 0; i < 60 && !rain.drops().empty(); ++i)
            rain.update(1.0f / 60, context);
        ASSERT_EQ(rain.crowns().size(), 1u) << what;
        EXPECT_EQ(rain.crowns()[0].position, strike) << what;
    }
}

TEST(RainEffect, DropWithoutASurfaceLeavesOnlyWhenItsTailPassesTheBottom) {
    WeatherContext context = makeRainContext();
    context.surfaces.clear();
    stillAir(context);
    RainEffect rain;
    RainEffect::Drop drop = fallingDrop(400, 590, true);
    drop.velocity = {0, 600};
    rain.drops().push_back(drop);
    rain.update(0.05f, context); // head at 620, tail at 600: still on screen
    ASSERT_EQ(rain.drops().size(), 1u);
    rain.update(0.005f, context); // tail at 603
    EXPECT_TRUE(rain.drops().empty());
}

TEST(RainEffect, LandingErodesSnowEvenWithoutASplash) {
    // Fine drizzle splashes about one time in three; find a seed whose strike fails to splash.
    for (std::uint64_t seed = 2; seed < 200; ++seed) {
        WeatherContext context = makeRainContext(seed);
        stillAir(context);
        const Surface& window = context.surfaces[0];
        // Snow is laid around x 301 so that the struck columns have something to lose and their
        // neighbours show whether the loss spreads too far.
        for (float x = 290; x <= 310; x += 1)
            context.piles.deposit(window, x, 10, 0);
        const SnowPiles before = context.piles;
        RainEffect rain;
        rain.setKind(RainKind::drizzle);
        rain.setDropSize(0);
        // One step of 0.1 s carries the head from 100 to 200, the window's top, so a single update
        // decides both the landing and the splash.
        rain.drops().push_back(fallingDrop(301, 100, true));
        rain.update(0.1f, context);
        ASSERT_TRUE(rain.drops().empty());
        if (!rain.crowns().empty()) continue;

        EXPECT_TRUE(rain.droplets().empty());
        // Looking up with at() throws if the pile is missing, where operator[] would quietly add
        // an empty one.
        const auto& heightsBefore = before.piles.at(kWindowID).heights;
        const auto& heightsAfter = context.piles.piles.at(kWindowID).heights;
        // Columns are 3 points wide from the window's left end at 100, so (301 - 100) / 3 gives
        // 67. The strike takes 0.35 from that column and from one on each side, stopping at 0; the
        // rest must match exactly.
        for (std::size_t column = 0; column < heightsAfter.size(); ++column) {
            const bool struck = column >= 66 && column <= 68; // x 301 is column 67
            const float expected =
                struck ? std::max(heightsBefore[column] - 0.35f, 0.0f) : heightsBefore[column];
            EXPECT_EQ(heightsAfter[column], expected) << "column " << column;
        }
        return;
    }
    FAIL() << "no seed gave a failed splash";
}

TEST(RainEffect, OnlyHeavyRainRaisesMistAndAtMostOneHundredSixty) {
    for (const RainKind kind : allRainKinds) {
        WeatherContext context = makeRainContext();
        RainEffect rain;
        rain.setKind(kind);
        rain.setIntensity(1);
        rain.setDropSize(1);
        // The peak is tracked because mist fades: a count taken only after the four seconds could
        // miss what was there earlier.
        std::size_t most = 0;
        for (int i = 0; i < 240; ++i) {
            rain.update(1.0f / 60, context);
            most = std::max(most, rain.mists().size());
        }
        const bool heavy = kind == RainKind::downpour || kind == RainKind::storm;
        if (heavy) {
            EXPECT_GT(most, 0u) << rawValue(kind);
        } else {
            EXPECT_EQ(most, 0u) << rawValue(kind);
        }
    }

    WeatherContext context = makeRainContext();
    RainEffect rain;
    rain.setKind(RainKind::downpour);
    rain.setDropSize(1);
    // The list starts full, so the 300 landings in the next step must not push it past the cap.
    // The drops start at 500, already below the window, and reach 600 over x 250 to 549, where the
    // Dock at 540 catches them.
    rain.mists().assign(RainEffect::maximumMists, RainEffect::Mist{{0, 0}, 0, 10});
    for (int i = 0; i < 300; ++i)
        rain.drops().push_back(fallingDrop(250 + i, 500, false));
    rain.update(0.1f, context);
    EXPECT_EQ(rain.drops().size(), 0u);
    EXPECT_EQ(rain.mists().size(), RainEffect::maximumMists);
}

TEST(RainEffect, DropSizeIsClampedToItsRange) {
    struct Case {
        float size, same;
    };
    for (auto [size, same] : {Case{-1, 0}, Case{2, 1}}) {
        // Each effect needs a context of its own with the same seed. Sharing one would interleave
        // their draws and make the sprites differ even for equal sizes.
        WeatherContext a = makeRainContext(), b = makeRainContext();
        RainEffect outside, inside;
        outside.setDropSize(size);
        inside.setDropSize(same);
        for (RainEffect* rain : {&outside, &inside})
            rain->setIntensity(1);
        for (int i = 0; i < 90; ++i) {
            outside.update(1.0f / 60, a);
            inside.update(1.0f / 60, b);
        }
        EXPECT_EQ(allSprites(outside, a), allSprites(inside, b)) << "drop size " << size;
    }
}

TEST(RainEffect, LayersSplitDropsByDepthAndKeepSplashesInFront) {
    WeatherContext context = makeRainContext();
    RainEffect rain;
    // The two depths bracket the split: 0.2 goes to the back pass and 0.34 already to the front.
    rain.drops() = {fallingDrop(10, 10, false, 0.2f), fallingDrop(20, 10, false, 0.34f)};
    rain.droplets().push_back({{5, 5}, {0, 0}, 0, 0.3f, 1});
    rain.crowns().push_back({{6, 6}, 0, 3});
    rain.mists().push_back({{7, 7}, 0, 10});

    std::vector<Sprite> back, front;
    rain.emit(RenderLayer::back, context, back);
    rain.emit(RenderLayer::front, context, front);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].params.x, SpriteShape::streak);
    EXPECT_EQ(back[0].center, (Float2{10, 0})) << "the streak trails its leading end";
    // The front pass has its own order, streaks, mist, droplets, then crowns, whatever the order
    // in which the lists were filled above.
    ASSERT_EQ(front.size(), 4u);
    EXPECT_EQ(front[0].params.x, SpriteShape::streak);
    EXPECT_EQ(front[1].params, (Float2{SpriteShape::disc, 1})) << "mist";
    EXPECT_EQ(front[2].params, (Float2{SpriteShape::disc, 0.5f})) << "droplet";
    EXPECT_EQ(front[3].params, (Float2{SpriteShape::ring, 0})) << "crown";
    EXPECT_EQ(front[3].center, (Float2{6, 5.5f}));

    EXPECT_EQ(rain.particleCount(), 5);
    rain.removeAllParticles();
    EXPECT_EQ(rain.particleCount(), 0);
    EXPECT_EQ(rain.spawnDebt(), 0);
}

TEST(RainEffect, SameSeedRainsTheSameSprites) {
    auto run = [] {
        WeatherContext context = makeRainContext(2024);
        RainEffect rain;
        rain.setKind(RainKind::storm);
        rain.setIntensity(1);
        std::vector<Sprite> sprites;
        for (int i = 0; i < 120; ++i) {
            context.time += 1.0f / 60;
            context.wind.update(context.time);
            rain.update(1.0f / 60, context);
        }
        sprites = allSprites(rain, context);
        // Returning the generator's state as well catches a run that takes a different number of
        // draws without changing a visible sprite.
        return std::pair{sprites, context.random.state};
    };
    const auto first = run();
    // Two empty lists would also compare equal, so the run must first be shown to produce rain.
    EXPECT_FALSE(first.first.empty());
    EXPECT_EQ(first, run());
}

} // namespace
} // namespace tessaly
