/*
 * Checks how SnowEffect spawns flakes, lands them on surfaces, turns spilled snow into clumps and
 * powder, grows a snowman and emits sprites. Tests either let the effect spawn from its intensity
 * or put flakes and clumps straight into its lists, then step it with update. Landings are read
 * from the context's snow piles, which the effect fills and which are keyed by surface id. The
 * random stream also belongs to the context, so a copy taken before an update predicts the draws.
 * Whether a flake settles on a window depends on a hash of its seed, which a helper here repeats.
 */
#include "TessalyEngine/Effects/SnowEffect.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

constexpr std::uint64_t kWindow = 7u << 8;
constexpr std::uint64_t kDock = 0x1000000000000000ull;
constexpr std::uint64_t kGround = 0x2000000000000000ull;

// A 1000 x 600 screen: a window top at y 200 over 100...500, the Dock at 520 over 300...700 and
// the ground at 600, covered at 800...1000 by a window that reaches the bottom.
WeatherContext makeSnowContext() {
    // The order is relied on below: surfaces[0] is the window and surfaces[2] the ground. At x 400
    // a falling flake has the window, the Dock and the ground under it in turn; at x 200 there is
    // no Dock.
    WeatherContext context;
    context.size = {1000, 600};
    context.surfaces.emplace_back(kWindow, 100, 500, 200, Surface::Kind::window, 14);
    context.surfaces.emplace_back(kDock, 300, 700, 520, Surface::Kind::dock, 16);
    Surface ground(kGround, 0, 1000, 600, Surface::Kind::ground, 30);
    ground.hidden = {{800, 1000}};
    context.surfaces.push_back(ground);
    return context;
}

// Repeats the effect's own choice, so the constants and the 0.5 limit must stay in step with it,
// or the seeds picked below would stand for the wrong luck. The result depends only on the surface
// and the flake's seed, so it does not change from step to step. The unsigned products wrap around
// by design of the type.
bool settlesOnWindow(std::uint64_t surface, std::uint64_t seed) {
    std::uint64_t h = ((surface * 0x9e3779b9ull) ^ seed) * 0x9e3779b97f4a7c15ull;
    h ^= seed * 0xbf58476d1ce4e5b9ull;
    return SnowPiles::unitHash(h) < 0.5f;
}

// A flake of the given depth and luck that falls straight down, without sway.
SnowEffect::Flake flakeAt(Float2 position, float depth, bool luckyOnWindow) {
    SnowEffect::Flake flake;
    flake.position = position;
    flake.depth = depth;
    flake.radius = 2;
    flake.fallSpeed = 100;
    flake.alpha = 0.8f;
    // Tries seeds from 1 upwards until the hash gives the wanted luck. The search is made for
    // kWindow alone, so the flake's luck on a window with another id is not set by it.
    for (flake.seed = 1; settlesOnWindow(kWindow, flake.seed) != luckyOnWindow; ++flake.seed) {
    }
    return flake;
}

// Where a single flake ends: the id of the surface it landed on, or none when it left.
std::optional<std::uint64_t> landing(WeatherContext context, SnowEffect::Flake flake,
                                     bool landsOnWindows = true) {
    // The context comes in by value, so the caller's piles stay empty and each call starts without
    // snow. The effect's intensity is left alone, so the single flake is the only one that can
    // make a pile.
    SnowEffect snow;
    snow.setLandsOnWindows(landsOnWindows);
    snow.flakes().push_back(flake);
    // The limit of 2000 steps is 20 seconds, while a flake at 100 points per second needs about
    // 4.5 seconds for the longest fall here, 450 points.
    for (int step = 0; step < 2000 && !snow.flakes().empty(); ++step) snow.update(0.01f, context);
    EXPECT_TRUE(snow.flakes().empty());
    for (const auto& [id, pile] : context.piles.piles) return id;
    return std::nullopt;
}

TEST(SnowEffect, SpawnsByWidthAndIntensityCarryingTheFraction) {
    WeatherContext context = makeSnowContext();
    SnowEffect snow;
    snow.setIntensity(0.5f);
    for (int step = 0; step < 60; ++step) snow.update(1.0f / 60, context);
    // (1000 + 520) x 0.5 x 0.087 = 66.12 flakes per second; none can have left the screen yet.
    EXPECT_EQ(snow.flakes().size(), 66u);
    // After one second 66 whole flakes have spawned and the remaining 0.12 is kept as debt for
    // later steps, so small time steps lose no snow.
    EXPECT_NEAR(snow.spawnDebt(), 0.12f, 1e-3f);

    SnowEffect idle;
    idle.update(1, context);
    EXPECT_EQ(idle.particleCount(), 0);
    EXPECT_EQ(idle.spawnDebt(), 0);
}

TEST(SnowEffect, SpawnDrawsInAFixedOrder) {
    WeatherContext context = makeSnowContext();
    context.random = FastRandom(42);
    // The copy must be taken before the update, as the effect advances the context's own stream.
    FastRandom draws = context.random;
    SnowEffect snow;
    snow.setIntensity(1);
    // One and a half flakes owed: one spawns.
    snow.setDensity(1.5f / 1520);
    // The one-second step cannot bring the new flake to a surface: it starts at -8 or higher and
    // falls at most 204 points, which ends at 196, short of the window's top at 200.
    snow.update(1, context);
    ASSERT_EQ(snow.flakes().size(), 1u);

    // About 6 in 100 flakes are out of focus. Their depth is fixed at 1 without a draw, so they
    // take eight draws and the others nine; everything after the depth shifts by one place.
    const bool bokeh = draws.unit() < 0.06f;
    const float depth = bokeh ? 1 : draws.unit();
    // The 1520-point span starts 260 points left of the screen and ends 260 right of it. The
    // height lies between -40 and -8, just above the top edge.
    const float x = 1520 * draws.unit() - 260;
    const float y = 32 * draws.unit() - 40;
    const float radius = bokeh ? 5 + 4 * draws.unit()
                               : (0.9f + 2.5f * depth * depth) * (0.85f + 0.3f * draws.unit());
    // Ordinary flakes fall at 34 to 120 points per second by depth, then vary by up to a fifth
    // either way.
    const float fallSpeed = (bokeh ? 170 : 34 + 86 * depth) * (0.8f + 0.4f * draws.unit());
    const float swayFrequency = 0.5f + draws.unit();
    const float phase = 2 * std::numbers::pi_v<float> * draws.unit();
    const std::uint64_t seed = draws.next();

    const SnowEffect::Flake& flake = snow.flakes()[0];
    EXPECT_EQ(flake.isBokeh, bokeh);
    EXPECT_EQ(flake.depth, depth);
    EXPECT_EQ(flake.radius, radius);
    EXPECT_EQ(flake.fallSpeed, fallSpeed);
    EXPECT_EQ(flake.swayFrequency, swayFrequency);
    EXPECT_EQ(flake.phase, phase);
    EXPECT_EQ(flake.seed, seed);
    EXPECT_EQ(flake.alpha, bokeh ? 0.2f : 0.4f + 0.55f * depth);
    EXPECT_EQ(flake.position.y, y + fallSpeed) << "a new flake moves in its first step";
    EXPECT_NE(flake.position.x, x) << "and drifts with the wind";
    // Equal streams show that the effect took these draws and no others.
    EXPECT_EQ(context.random, draws);
}

TEST(SnowEffect, FlakesLandByDepthLuckAndCover) {
    const WeatherContext context = makeSnowContext();
    struct Case {
        const char* what;
        Float2 start;
        float depth;
        bool lucky;
        bool landsOnWindows;
        std::optional<std::uint64_t> surface;
    };
    // Luck counts for windows only, so the unlucky flake still settles on the Dock. The last case
    // starts inside the ground's hidden range, 800 to 1000, where there is nothing to land on.
    const Case cases[] = {
        {"near and lucky: the window top", {400, 150}, 0.8f, true, true, kWindow},
        {"near, unlucky: falls past to the Dock", {400, 150}, 0.8f, false, true, kDock},
        {"far flakes pass windows and the Dock", {400, 150}, 0.2f, true, true, kGround},
        {"windows switched off", {400, 150}, 0.8f, true, false, kDock},
        {"beside the Dock: the ground", {200, 250}, 0.5f, true, true, kGround},
        {"ground covered by a window: falls through", {900, 250}, 0.8f, true, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SnowEffect::Flake flake = flakeAt(c.start, c.depth, c.lucky);
        flake.swayAmplitude = 0;
        // Without wind the flake keeps its x, which decides what lies below it.
        WeatherContext still = context;
        still.wind.strength = 0;
        EXPECT_EQ(landing(still, flake, c.landsOnWindows), c.surface) << c.what;
    }

    // Out-of-focus flakes never land.
    SnowEffect::Flake bokeh = flakeAt({400, 150}, 1, true);
    // Depth, luck and position are those of a flake that would land on the window, so the flag
    // alone has to prevent it.
    bokeh.isBokeh = true;
    bokeh.swayAmplitude = 0;
    EXPECT_EQ(landing(context, bokeh), std::nullopt);
}

TEST(SnowEffect, FlakeLandsOnTheHigherLineAndAddsItsSnow) {
    WeatherContext context;
    context.size = {1000, 600};
    // Two docks crossed in one long step; the lower in the list is higher on screen.
    context.surfaces.emplace_back(kDock, 0, 1000, 300, Surface::Kind::dock, 16);
    context.surfaces.emplace_back(kDock + 1, 0, 1000, 290, Surface::Kind::dock, 16);
    SnowEffect snow;
    SnowEffect::Flake flake = flakeAt({500, 280}, 0.8f, true);
    flake.swayAmplitude = 0;
    flake.fallSpeed = 1000;
    snow.flakes().push_back(flake);
    // The step covers 100 points, from 280 to 380, and so crosses both 290 and 300. The effect
    // must choose the smaller y and not the first surface in the list.
    snow.update(0.1f, context);
    ASSERT_TRUE(snow.flakes().empty());
    ASSERT_EQ(context.piles.piles.count(kDock + 1), 1u);
    EXPECT_EQ(context.piles.piles.count(kDock), 0u);

    // The amount is radius² x accumulation x 2.2 on the Dock, centred on the landing column.
    SnowPiles expected;
    // The amount comes to 4 x 0.4 x 2.2 = 3.52. Comparing whole piles also checks the shape of the
    // heap and the wind passed to the deposit.
    expected.deposit(context.surfaces[1], 500, 2 * 2 * 0.4f * 2.2f, context.wind.current());
    EXPECT_EQ(context.piles, expected);
}

TEST(SnowEffect, SpillsMakeClumpsThenPowderUpToTheCap) {
    WeatherContext context = makeSnowContext();
    struct Case {
        float amount;
        std::size_t powder;
    };
    for (const auto [amount, powder] : {Case{1, 3}, Case{5, 6}, Case{0.3f, 1}}) {
        SnowEffect snow;
        const SnowPiles::Spill spill{300, amount};
        snow.spill(std::span(&spill, 1), 190, 0, context);
        // A spill may spend three times its amount. Each clump costs 1.4 times its squared radius,
        // and a new one is made only while more than 0.5 is left, so the last may overdraw. An
        // amount of 0.3 gives 0.9, enough for at least one clump.
        float budget = 3 * amount;
        std::size_t clumps = 0;
        for (const SnowEffect::Clump& clump : snow.clumps()) {
            if (clump.isPowder) continue;
            ++clumps;
            EXPECT_GT(budget, 0.5f);
            budget -= 1.4f * clump.radius * clump.radius;
            EXPECT_EQ(clump.life, 6);
        }
        EXPECT_LE(budget, 0.5f) << amount;
        EXPECT_GE(clumps, 1u);
        EXPECT_EQ(snow.clumps().size() - clumps, powder) << amount;
    }

    SnowEffect snow;
    // Three times 0.05 is 0.15, under the 0.5 needed for a first clump, and such a spill makes no
    // powder either.
    const std::vector<SnowPiles::Spill> faint{{300, 0.05f}, {310, 0}};
    snow.spill(faint, 190, 0, context);
    EXPECT_TRUE(snow.clumps().empty());
    snow.clumps().resize(SnowEffect::maxClumps);
    const FastRandom before = context.random;
    const SnowPiles::Spill big{300, 5};
    snow.spill(std::span(&big, 1), 190, 0, context);
    EXPECT_EQ(snow.clumps().size(), SnowEffect::maxClumps);
    EXPECT_EQ(context.random, before) << "a full list draws nothing";
}

TEST(SnowEffect, ClumpsLandOnlyWhenFalling) {
    WeatherContext context = makeSnowContext();
    SnowEffect snow;
    // Thrown upwards from just above the window top: it cannot land until it falls, then lands
    // on the window it came from.
    snow.clumps().push_back({{300, 195}, {0, -200}, 2, false, 0, 6});
    snow.update(0.01f, context);
    EXPECT_EQ(snow.clumps().size(), 1u);
    for (int step = 0; step < 100 && !snow.clumps().empty(); ++step) snow.update(0.01f, context);
    EXPECT_TRUE(snow.clumps().empty());
    EXPECT_GT(context.piles.top(context.surfaces[0]), 0);

    // With window landings off a clump falls past the window to the ground.
    SnowEffect past;
    // At x 250 the clump is left of the Dock, which begins at 300, so only the ground remains to
    // catch it.
    past.setLandsOnWindows(false);
    WeatherContext open = makeSnowContext();
    past.clumps().push_back({{250, 195}, {0, 100}, 2, false, 0, 6});
    for (int step = 0; step < 200 && !past.clumps().empty(); ++step) past.update(0.01f, open);
    EXPECT_EQ(open.piles.piles.count(kWindow), 0u);
    EXPECT_EQ(open.piles.piles.count(kGround), 1u);

    // One still rising when its life ends vanishes without landing.
    SnowEffect late;
    WeatherContext fresh = makeSnowContext();
    late.clumps().push_back({{300, 195}, {0, -300}, 2, false, 5.995f, 6});
    // The step takes the age from 5.995 past the life of 6 while the clump still moves up.
    late.update(0.01f, fresh);
    EXPECT_TRUE(late.clumps().empty());
    EXPECT_TRUE(fresh.piles.piles.empty());

    // A falling clump at the end of its life still makes its last landing test.
    late.clumps().push_back({{300, 199}, {0, 300}, 2, false, 5.995f, 6});
    late.update(0.01f, fresh);
    EXPECT_TRUE(late.clumps().empty());
    EXPECT_GT(fresh.piles.top(fresh.surfaces[0]), 0);

    // Powder drifts and fades; it never lands.
    SnowEffect powder;
    WeatherContext calm = makeSnowContext();
    powder.clumps().push_back({{300, 195}, {0, 50}, 1, true, 0, 1.5f});
    // Two seconds of steps outlast the powder's life of 1.5, though it starts 5 points above the
    // window and moves down.
    for (int step = 0; step < 200; ++step) powder.update(0.01f, calm);
    EXPECT_TRUE(powder.clumps().empty());
    EXPECT_TRUE(calm.piles.piles.empty());
}

TEST(SnowEffect, EmitsSnowmanClumpsAndFlakesInTheFrontPassOnly) {
    WeatherContext context = makeSnowContext();
    SnowEffect snow;
    snow.snowman() = Snowman{0.3f, {200, 590}};
    snow.clumps().push_back({{10, 10}, {}, 2, false, 5.8f, 6});
    snow.clumps().push_back({{20, 20}, {}, 1, true, 0.6f, 1.2f});
    SnowEffect::Flake flake = flakeAt({30, 30}, 0.5f, true);
    snow.flakes().push_back(flake);
    flake.isBokeh = true;
    snow.flakes().push_back(flake);
    EXPECT_EQ(snow.particleCount(), 5) << "the snowman counts as one";

    std::vector<Sprite> sprites;
    snow.emit(RenderLayer::back, context, sprites);
    EXPECT_TRUE(sprites.empty());
    snow.emit(RenderLayer::front, context, sprites);
    std::vector<Sprite> snowman;
    snow.snowman().emit(snowman);
    ASSERT_EQ(sprites.size(), snowman.size() + 4);
    // The snowman's sprites come first and their number is taken from its own emit, so the four
    // after them can be checked from a pointer. The pointer holds only while the vector does not
    // grow.
    const Sprite* rest = sprites.data() + snowman.size();
    // A clump fades over its last half second: with 0.2 s left its alpha is 0.4. The powder after
    // it is halfway through its life and has half of 0.55.
    EXPECT_EQ(rest[0], Sprite({10, 10}, {2.3f, 2.3f}, {0, 1}, SpriteShape::disc, 0.35f,
                              {0.97f, 0.98f, 1, std::min((6 - 5.8f) * 2, 1.0f)}));
    EXPECT_EQ(rest[1], Sprite({20, 20}, {1.8f, 1.8f}, {0, 1}, SpriteShape::disc, 1,
                              {0.97f, 0.98f, 1, (1 - 0.6f / 1.2f) * 0.55f}));
    EXPECT_EQ(rest[2], Sprite({30, 30}, {3, 3}, {0, 1}, SpriteShape::disc, 0.65f, {1, 1, 1, 0.8f}));
    EXPECT_EQ(rest[3].halfSize, (Float2{2 * 1.5f * 1.2f, 2 * 1.5f * 1.2f}));
    EXPECT_EQ(rest[3].params.y, 0.9f);

    snow.removeAllParticles();
    EXPECT_EQ(snow.particleCount(), 0);
    EXPECT_EQ(snow.snowman(), Snowman{});
}

TEST(SnowEffect, SnowmanGrowsOnlyWhenEnabledAndDecaysWithoutASite) {
    WeatherContext context = makeSnowContext();
    const Surface& ground = context.surfaces[2];
    for (float x = 0; x < 800; x += 1) context.piles.deposit(ground, x, 20, 0);
    SnowEffect snow;
    // There is snow enough for a site, so only the disabled switch keeps the growth at 0 here.
    snow.update(1, context);
    EXPECT_EQ(snow.snowman().growth, 0);
    snow.setSnowmanEnabled(true);
    snow.update(1, context);
    EXPECT_FLOAT_EQ(snow.snowman().growth, 0.045f);
    EXPECT_EQ(snow.snowman().base.x, 100);

    // This leaves the reference to the ground dangling, so it must not be used from here on. With
    // no site the snowman shrinks by 0.2 per second, so 0.1 s takes off 0.02.
    context.surfaces.clear();
    snow.update(0.1f, context);
    EXPECT_FLOAT_EQ(snow.snowman().growth, 0.045f - 0.02f);
}

} // namespace
} // namespace tessaly
