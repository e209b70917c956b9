/*
 * Checks how the swarm of fireflies is filled, moved, perched, synchronised and drawn. Most cases
 * place flies by hand in a windless context with a fixed seed, call update with a chosen time step
 * and read the flies back; drawing is checked through emit. The wanted count has to match the
 * number of flies placed, or update would spawn extra ones or send some away in the middle of a
 * test. Nothing here advances the context's time or wind by itself, so a test that needs them to
 * change does it by hand.
 */
#include "TessalyEngine/Effects/FirefliesEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

using Firefly = FirefliesEffect::Firefly;
constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint64_t kWindowID = 9u << 8;

WeatherContext makeFirefliesContext(Float2 size = {1000, 600}) {
    WeatherContext context;
    context.size = size;
    context.random = FastRandom(0x5DEECE66Dull * 977);
    // With strength and gustiness both 0 the wind is exactly 0, so flies with speed 0 stay where a
    // test puts them.
    context.wind.strength = 0;
    context.wind.gustiness = 0;
    context.wind.update(0);
    return context;
}

// A fly that hovers in place (speed 0, seed 0: no turning at time 0).
Firefly hoveringFly(Float2 position, float heading = kPi / 2) {
    Firefly fly;
    fly.position = position;
    fly.heading = heading;
    fly.period = 3;
    // Fully faded in. A spawned fly starts at 0 instead and would be too faint to draw at first.
    fly.fade = 1;
    return fly;
}

// An effect that wants exactly `count` flies on a 1000-point screen.
FirefliesEffect effectWanting(int count) {
    FirefliesEffect effect;
    effect.setIntensity(1);
    // The count is density x width x intensity. Asking for 200 gives a density of 0.2, which is
    // 200 flies on 1000 points; another width would give another count.
    effect.setDensity(static_cast<float>(count) / 1000);
    return effect;
}

TEST(FirefliesEffect, WantedCountFollowsWidthIntensityAndRain) {
    FirefliesEffect effect;
    effect.setIntensity(1);
    // The exact value is 1920 x 13 / 600 = 41.6, rounded to 42. Rain halves the swarm only above
    // 0.5, so 0.6 gives 21 while 0.5 itself still gives 42.
    EXPECT_EQ(effect.wantedCount(1920), 42);
    effect.setRainIntensity(0.6f);
    EXPECT_EQ(effect.wantedCount(1920), 21);
    effect.setRainIntensity(0.5f);
    EXPECT_EQ(effect.wantedCount(1920), 42);
    effect.setIntensity(0);
    EXPECT_EQ(effect.wantedCount(1920), 0);

    // The default density is the float nearest 13/600, not the six-digit 0.0216667: the two
    // disagree where the count lies on a half, as 1000 points at 0.9 do.
    EXPECT_EQ(FirefliesEffect().density(), 13.0f / 600.0f);
    effect.setIntensity(0.9f);
    effect.setRainIntensity(0);
    // The exact product 1000 x 0.9 x 13 / 600 is 19.5, so the rounding of the floats decides
    // between 19 and 20.
    EXPECT_EQ(effect.wantedCount(1000), 19);
}

TEST(FirefliesEffect, SpawnTakesEightDrawsInOrder) {
    WeatherContext context = makeFirefliesContext({1000, 600});
    // A copy taken before the update, so it yields the same numbers the effect is about to draw.
    FastRandom random = context.random;
    float u[8];
    for (float& value : u)
        value = random.unit();
    FirefliesEffect effect = effectWanting(1);
    effect.update(0, context); // spawns and then moves nothing
    // The copy has drawn eight numbers, so equal states mean that the effect drew eight as well,
    // no more and no fewer.
    EXPECT_EQ(context.random, random);
    ASSERT_EQ(effect.particleCount(), 1);
    const Firefly& fly = effect.flies()[0];
    const float bandTop = 0.33f * 600;
    // On this screen x falls in 60...940 and y in 198...510, keeping new flies away from the
    // sides, the upper third and the bottom 90 points.
    EXPECT_EQ(fly.position, (Float2{60 + u[0] * 880, bandTop + u[1] * (510 - bandTop)}));
    EXPECT_EQ(fly.heading, 2 * kPi * u[2]);
    EXPECT_EQ(fly.speed, 12 + 18 * u[3]);
    EXPECT_EQ(fly.depth, u[4]);
    EXPECT_EQ(fly.period, 2 + 3 * u[5]);
    EXPECT_EQ(fly.phase, u[6]);
    EXPECT_EQ(fly.seed, 100 * u[7]);
    // New flies start invisible and fade in. With a time step of 0 the fade has not moved yet.
    EXPECT_EQ(fly.fade, 0);
}

TEST(FirefliesEffect, UnwantedFliesFadeOutBeforeTheyGo) {
    WeatherContext context = makeFirefliesContext();
    FirefliesEffect effect;
    effect.setIntensity(1);
    for (int i = 0; i < 300; ++i)
        effect.update(1.0f / 60, context);
    // After 5 s the swarm is complete: 1000 x 13 / 600 is about 21.7, so 22 flies.
    ASSERT_EQ(effect.particleCount(), effect.wantedCount(1000));

    effect.setIntensity(0);
    effect.update(1.0f / 60, context);
    EXPECT_GT(effect.particleCount(), 0);
    for (const Firefly& fly : effect.flies())
        EXPECT_TRUE(fly.leaving);
    for (int i = 0; i < 60 * 2; ++i)
        effect.update(1.0f / 60, context);
    EXPECT_GT(effect.particleCount(), 0) << "still fading after 2 s";
    for (int i = 0; i < 60 * 2; ++i)
        effect.update(1.0f / 60, context);
    EXPECT_EQ(effect.particleCount(), 0);
}

TEST(FirefliesEffect, NewFliesStartSixtyPointsInOnANarrowScreen) {
    WeatherContext context = makeFirefliesContext({100, 600});
    FirefliesEffect effect;
    effect.setIntensity(1);
    effect.setDensity(0.1f);
    effect.update(0, context);
    ASSERT_EQ(effect.particleCount(), 10);
    for (const Firefly& fly : effect.flies()) {
        // A margin of 60 on both sides leaves no room on 100 points. The range must collapse to
        // its left end instead of turning negative and putting flies off to the left.
        EXPECT_EQ(fly.position.x, 60);
        EXPECT_GE(fly.position.y, 0.33f * 600);
        EXPECT_LE(fly.position.y, 600 - 90);
    }
}

TEST(FirefliesEffect, LandsOnlyHeadingDownAndWithinReach) {
    struct Case {
        const char* what;
        float heading;
        float above;
        bool lands;
    };
    for (auto [what, heading, above, lands] : {
             Case{"heading down, 10 above", kPi / 2, 10, true},
             Case{"heading down, 29 above", kPi / 2, 29, true},
             Case{"heading down, 31 above", kPi / 2, 31, false},
             Case{"heading up, 10 above", -kPi / 2, 10, false},
             Case{"below the edge", kPi / 2, -5, false},
         }) {
        WeatherContext context = makeFirefliesContext();
        context.surfaces.emplace_back(kWindowID, 100, 900, 400, Surface::Kind::window, 14);
        // Matches the 200 flies placed below, so the update neither adds nor removes any.
        FirefliesEffect effect = effectWanting(200);
        for (int i = 0; i < 200; ++i)
            effect.flies().push_back(hoveringFly({100.5f + 4 * i, 400 - above}, heading));
        // With dt = 1 each fly in reach lands with a chance of one half.
        effect.update(1, context);
        int perched = 0;
        for (const Firefly& fly : effect.flies()) {
            if (!fly.perch) continue;
            ++perched;
            EXPECT_EQ(*fly.perch, kWindowID) << what;
            // A perched fly sits 2 points above the bare edge at 400, whatever height it came
            // from.
            EXPECT_EQ(fly.position.y, 398) << what;
            EXPECT_GE(fly.rest, 3) << what;
            EXPECT_LT(fly.rest, 8) << what;
        }
        if (lands) {
            // About 100 of 200 should land, with a spread of about 7. The limits lie more than
            // five times that spread away, yet still catch a wrong chance.
            EXPECT_GT(perched, 60) << what;
            EXPECT_LT(perched, 140) << what;
        } else {
            EXPECT_EQ(perched, 0) << what;
        }
    }
}

TEST(FirefliesEffect, PerchedFlySitsOnTheSnowAndLeavesWithItsSurface) {
    WeatherContext context = makeFirefliesContext();
    context.surfaces.emplace_back(kWindowID, 100, 500, 400, Surface::Kind::window, 14);
    for (float x = 280; x <= 320; x += 2)
        context.piles.deposit(context.surfaces[0], x, 8, 0);
    // Measured from the pile rather than assumed, since a deposit of 8 need not give a height of
    // 8.
    const float snow = context.piles.height(context.surfaces[0], 300);
    ASSERT_GT(snow, 1);

    FirefliesEffect effect = effectWanting(1);
    Firefly fly = hoveringFly({300, 398});
    // Long enough that the fly does not take off by itself during the two updates.
    fly.rest = 5;
    fly.perch = kWindowID;
    effect.flies().push_back(fly);
    effect.update(1.0f / 60, context);
    EXPECT_EQ(effect.flies()[0].position, (Float2{300, 400 - snow - 2}));
    EXPECT_EQ(effect.flies()[0].perch, kWindowID);

    // The window moves away: the fly takes off upwards without moving in that frame.
    context.surfaces[0].x0 = 320;
    const Float2 before = effect.flies()[0].position;
    effect.update(1.0f / 60, context);
    const Firefly& after = effect.flies()[0];
    EXPECT_EQ(after.perch, std::nullopt);
    EXPECT_EQ(after.rest, 0);
    EXPECT_EQ(after.position, before);
    // Y grows downwards, so -pi/2 points straight up. The new heading may stray from it by at most
    // 0.6 to either side.
    EXPECT_GE(after.heading, -kPi / 2 - 0.6f);
    EXPECT_LT(after.heading, -kPi / 2 + 0.6f);
}

TEST(FirefliesEffect, NeighboursFallIntoStep) {
    auto phaseGap = [](float apart) {
        WeatherContext context = makeFirefliesContext();
        FirefliesEffect effect = effectWanting(2);
        Firefly a = hoveringFly({400, 400}, 0), b = hoveringFly({400 + apart, 400}, 0);
        // The flies have no speed and time stays at 0, so their distance is fixed for the whole
        // run and only the phases can change.
        a.phase = 0.1f;
        b.phase = 0.4f;
        effect.flies() = {a, b};
        for (int i = 0; i < 60 * 10; ++i)
            effect.update(1.0f / 60, context);
        const float d = effect.flies()[1].phase - effect.flies()[0].phase;
        // Phases wrap at 1, so the gap is measured to the nearest whole number: 0.95 and 0.05 are
        // 0.1 apart, not 0.9.
        return std::abs(d - std::round(d));
    };
    EXPECT_LT(phaseGap(100), 0.05f);
    // Flies 150 points apart are out of each other's reach and keep the 0.3 they started with,
    // while those at 100 close it within 10 s.
    EXPECT_NEAR(phaseGap(150), 0.3f, 1e-3f);
}

TEST(FirefliesEffect, CalmFlashesRiseSlowly) {
    struct Case {
        bool calm;
        float cycleTime;
        float glow;
    };
    // The glow rises over 0.15 s, or 0.6 s when calm, so the first two cases sit halfway up at
    // 0.525. It then decays with a time of 0.45 s or 0.9 s, and the last two lie a third of that
    // past the peak, at about 0.73.
    for (auto [calm, c, glow] : {
             Case{false, 0.075f, 0.05f + 0.95f * 0.5f},
             Case{true, 0.3f, 0.05f + 0.95f * 0.5f},
             Case{false, 0.3f, 0.05f + 0.95f * std::exp(-0.15f / 0.45f)},
             Case{true, 0.9f, 0.05f + 0.95f * std::exp(-0.3f / 0.9f)},
         }) {
        const WeatherContext context = makeFirefliesContext();
        FirefliesEffect effect;
        effect.setCalm(calm);
        Firefly fly = hoveringFly({300, 300});
        fly.period = 3;
        // With a period of 3 s, this phase puts the fly exactly c seconds into its cycle.
        fly.phase = c / 3;
        fly.depth = 0.5f;
        effect.flies().push_back(fly);
        std::vector<Sprite> back, front;
        effect.emit(RenderLayer::back, context, back);
        effect.emit(RenderLayer::front, context, front);
        EXPECT_TRUE(back.empty());
        ASSERT_EQ(front.size(), 2u);
        EXPECT_EQ(front[0].halfSize, (Float2{12.5f, 12.5f}));
        // The halo comes first and the core second, so the core is drawn over it. The halo has
        // 0.35 of the core's alpha.
        EXPECT_NEAR(front[1].color.w, glow, 1e-5f) << "calm " << calm << ", c " << c;
        EXPECT_NEAR(front[0].color.w, 0.35f * glow, 1e-5f) << "calm " << calm << ", c " << c;
    }

    // A fly that has faded to nothing draws nothing.
    FirefliesEffect effect;
    Firefly faded = hoveringFly({300, 300});
    faded.fade = 0.003f;
    effect.flies().push_back(faded);
    std::vector<Sprite> sprites;
    effect.emit(RenderLayer::front, makeFirefliesContext(), sprites);
    EXPECT_TRUE(sprites.empty());
}

TEST(FirefliesEffect, SameSeedSameSwarm) {
    auto run = [] {
        WeatherContext context = makeFirefliesContext();
        context.surfaces.emplace_back(kWindowID, 100, 900, 450, Surface::Kind::window, 14);
        FirefliesEffect effect;
        effect.setIntensity(1);
        std::vector<Sprite> sprites;
        for (int i = 0; i < 600; ++i) {
            // No scene is running, so the clock and the wind are advanced by hand, in that order,
            // before the flies use them.
            context.time += 1.0f / 60;
            context.wind.update(context.time);
            effect.update(1.0f / 60, context);
        }
        effect.emit(RenderLayer::front, context, sprites);
        return sprites;
    };
    const std::vector<Sprite> first = run();
    EXPECT_FALSE(first.empty());
    // Both runs build their context and effect afresh, so equal sprites after 600 updates mean
    // that nothing carries over from one run to the next.
    EXPECT_EQ(first, run());
}

} // namespace
} // namespace tessaly
