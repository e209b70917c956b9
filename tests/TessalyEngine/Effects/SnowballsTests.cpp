/*
 * Checks the life of snowballs: scooped from a pile, rolled larger, lifted, thrown, stacked,
 * decorated with a face, melted or burst. A press picks the active ball, moves drag it and a
 * release decides whether it rests, stacks or falls; update then carries on the balls that are not
 * in hand. Each ball's state names what it depends on, a surface id or the ball below, so tests
 * compare states directly. Snow passes between the balls and the piles in the context, which makes
 * heights and radii checkable against each other. Balls added by hand must still be pressed before
 * they can be moved or released.
 */
#include "TessalyEngine/Effects/Snowballs.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr std::uint64_t kWindow = 7u << 8;
constexpr std::uint64_t kGround = 0x2000000000000000ull;

// An 800 x 600 screen with a window top at y 300 over 0...600 and the ground at 600.
WeatherContext makeSnowballsContext() {
    // The window is surfaces[0] and starts at x 0, so offsets along it equal screen x until a test
    // moves it. Tests that erase the window make the ground surfaces[0].
    WeatherContext context;
    context.size = {800, 600};
    context.surfaces.emplace_back(kWindow, 0, 600, 300, Surface::Kind::window, 14);
    context.surfaces.emplace_back(kGround, 0, 800, 600, Surface::Kind::ground, 30);
    return context;
}

// Snow `depth` points deep on every column of the surface, with room for more.
void cover(WeatherContext& context, std::size_t surface, float depth) {
    // Writes the pile directly instead of depositing, which gives each column exactly the same
    // depth. The caps are raised so the columns can take more, and top has to be set along with
    // the heights to agree with them. A pile already there is replaced.
    const Surface& s = context.surfaces[surface];
    SnowPiles::Pile pile = SnowPiles::makePile(s);
    std::fill(pile.heights.begin(), pile.heights.end(), depth);
    std::fill(pile.caps.begin(), pile.caps.end(), s.maxPile);
    pile.top = depth;
    context.piles.piles[s.id] = pile;
}

Snowballs::Ball restingBall(int id, float x, float radius, const Surface& on,
                            const SnowPiles& piles) {
    // The ball sits 0.9 radii above the snow line, so it sinks in by a tenth: a radius of 8 on a
    // bare window at 300 gives a centre at 292.8. The state stores the distance from the surface's
    // left end, not the screen x, so the ball can follow a surface that moves.
    Snowballs::Ball ball;
    ball.id = id;
    ball.radius = radius;
    ball.center = {x, on.y - piles.height(on, x) - 0.9f * radius};
    ball.state = Snowballs::Resting{on.id, x - on.x0};
    return ball;
}

Snowballs::Ball heldBall(int id, Float2 center, float radius) {
    // The state alone does not make this the ball in hand. A test has to press at its centre
    // first, and only then do move and release act on it.
    Snowballs::Ball ball;
    ball.id = id;
    ball.center = center;
    ball.radius = radius;
    ball.state = Snowballs::Held{};
    return ball;
}

Snowballs enabledBalls() {
    Snowballs balls;
    balls.setEnabled(true);
    return balls;
}

TEST(Snowballs, PressScoopsFromSnowDeepEnough) {
    struct Case {
        float depth;
        float above; // points above the snow line
        bool scoops;
    };
    // Snow must be at least 2.5 points deep, and the press may be from 4 points above the snow
    // line to 6 below it, both ends included. With 2.5 points of snow and 4 above, the press is at
    // y 293.5.
    for (const auto [depth, above, scoops] :
         {Case{2.4f, 3, false}, Case{2.5f, 3, true}, Case{2.5f, 4, true}, Case{2.5f, 4.5f, false},
          Case{6, -6, true}, Case{6, -6.5f, false}}) {
        WeatherContext context = makeSnowballsContext();
        cover(context, 0, depth);
        Snowballs balls = enabledBalls();
        const Float2 point{150, 300 - depth - above};
        // grab only tells what a press would take, so the two have to agree in each case, and
        // asking must not change the snow.
        EXPECT_EQ(balls.grab(point, context),
                  scoops ? std::optional(Snowballs::Grab::snow) : std::nullopt)
            << depth << " deep, " << above << " above";
        EXPECT_EQ(balls.press(point, context), scoops) << depth << " deep, " << above << " above";
        EXPECT_EQ(balls.count(), scoops ? 1 : 0);
    }

    WeatherContext context = makeSnowballsContext();
    cover(context, 0, 2.5f);
    Snowballs balls = enabledBalls();
    ASSERT_TRUE(balls.press({150, 294.5f}, context));
    const Snowballs::Ball& ball = balls.balls()[0];
    EXPECT_NEAR(ball.radius, 3.30f, 0.005f);
    // The scoop takes 2 points from one column 3 points wide, an area of 6, and adds it to a ball
    // of radius 3. Areas add up, so the radius is the root of 9 + 6 / pi, about 3.30.
    EXPECT_FLOAT_EQ(ball.radius, std::sqrt(3 * 2 / kPi + 9));
    EXPECT_FLOAT_EQ(context.piles.height(context.surfaces[0], 150), 0.5f);
    // The column keeps 0.5 of its 2.5 points. The 2.7 is 0.9 times the starting radius of 3, not
    // of the grown one.
    EXPECT_EQ(ball.center, (Float2{150, 300 - 0.5f - 2.7f}));
    EXPECT_EQ(ball.state, Snowballs::State(Snowballs::Rolling{kWindow}));
    EXPECT_EQ(balls.active(), 1);
    EXPECT_EQ(balls.nextID(), 2);
    // The point lies on the new ball and near the snow line as well; the ball comes first.
    EXPECT_EQ(balls.grab({150, 297}, context), Snowballs::Grab::ball);

    // Disabled: nothing to grab, nothing pressed; disabling removes every ball.
    balls.setEnabled(false);
    EXPECT_EQ(balls.count(), 0);
    EXPECT_EQ(balls.active(), std::nullopt);
    EXPECT_EQ(balls.grab({150, 297}, context), std::nullopt);
    EXPECT_FALSE(balls.press({150, 297}, context));
}

TEST(Snowballs, NoMoreThanTwentyFourBallsAreScooped) {
    WeatherContext context = makeSnowballsContext();
    cover(context, 0, 14);
    Snowballs balls = enabledBalls();
    for (int k = 0; k < 30; ++k) {
        // The presses are 20 points apart, from x 10 to 590, so each meets fresh snow instead of
        // the ball before it. The result is ignored because the presses after the cap are expected
        // to fail.
        balls.press({10 + 20 * static_cast<float>(k), 290}, context);
        balls.release(context);
    }
    EXPECT_EQ(balls.count(), 24);
}

TEST(Snowballs, RollingGathersSnowFromEveryColumnPassed) {
    WeatherContext context = makeSnowballsContext();
    cover(context, 0, 4);
    const Surface& window = context.surfaces[0];
    Snowballs balls = enabledBalls();
    Snowballs::Ball ball = heldBall(1, {100, 290}, 3);
    ball.state = Snowballs::Rolling{kWindow};
    balls.balls().push_back(ball);
    // Reach the ball through a press on it, then roll it from x 100 to 160.
    ASSERT_TRUE(balls.press({100, 290}, context));
    // Pressing an existing ball lifts it, so the state is set back to rolling to test the path
    // along the snow.
    balls.balls()[0].state = Snowballs::Rolling{kWindow};
    balls.move({160, 292}, 0.1f, context);

    const Snowballs::Ball& rolled = balls.balls()[0];
    // Twenty columns give 2.1 points each over a width of 3, an area of 126. Added to the 9 pi of
    // the first ball, that makes a radius of about 7.
    EXPECT_FLOAT_EQ(rolled.radius, std::sqrt((3 * 42 + 9 * kPi) / kPi));
    EXPECT_NEAR(rolled.radius, 7.0f, 0.05f);
    EXPECT_EQ(rolled.center.x, 160);
    // Rolling without slipping: the turn in radians is the distance over the radius after growth,
    // 60 / 7 or about 8.6.
    EXPECT_FLOAT_EQ(rolled.spin, 60 / rolled.radius);
    int bitten = 0;
    // Steps of 3 points visit each column once, and the range reaches past both ends of the roll.
    // Columns 33 to 52 are bitten; column 53, under the ball at x 160, is not.
    for (float x = 90; x < 175; x += 3) {
        const float h = context.piles.height(window, x);
        if (h < 4) {
            EXPECT_FLOAT_EQ(h, 4 - 2.1f) << x;
            ++bitten;
        }
    }
    EXPECT_EQ(bitten, 20);
    EXPECT_FLOAT_EQ(rolled.center.y, 300 - 4 - 0.9f * rolled.radius) << "the column at 160 is whole";

    // Back the other way, clamped to a point inside the surface's end.
    balls.move({-50, 292}, 0.1f, context);
    // The ball stops 1 point inside the window's left end at 0, however far out the pointer goes.
    EXPECT_EQ(balls.balls()[0].center.x, 1);

    // A ball of radius 30 gathers nothing.
    WeatherContext deep = makeSnowballsContext();
    cover(deep, 0, 4);
    Snowballs big = enabledBalls();
    big.balls().push_back(heldBall(1, {100, 270}, 30));
    ASSERT_TRUE(big.press({100, 270}, deep));
    // At this radius the ball can still be rolled but takes no more snow, so the pile along its
    // way keeps its full 4 points.
    big.balls()[0].state = Snowballs::Rolling{kWindow};
    big.move({200, 270}, 0.1f, deep);
    EXPECT_FLOAT_EQ(big.balls()[0].radius, 30);
    EXPECT_EQ(deep.piles.height(deep.surfaces[0], 150), 4);
}

TEST(Snowballs, DraggingHighLiftsTheBallAndReleaseThrowsIt) {
    WeatherContext context = makeSnowballsContext();
    cover(context, 0, 4);
    Snowballs balls = enabledBalls();
    ASSERT_TRUE(balls.press({200, 294}, context));
    const float radius = balls.balls()[0].radius;
    // The scoop left 2 points under the ball. Still rolling within 2r + 18 of that snow line,
    // lifted beyond it.
    balls.move({200, 298 - 2 * radius - 17.5f}, 0.01f, context);
    EXPECT_TRUE(std::holds_alternative<Snowballs::Rolling>(balls.balls()[0].state));
    balls.move({200, 298 - 2 * radius - 18.5f}, 0.01f, context);
    EXPECT_EQ(balls.balls()[0].state, Snowballs::State(Snowballs::Held{}));

    // Dragged right at 2000 points per second, then let go: thrown at the cap of 600.
    Float2 point{200, 200};
    // Each move covers 20 points in 0.01 s. Twenty of them let the velocity settle, so the jump up
    // to y 200 in the first move has faded to less than 1 by the release.
    for (int k = 0; k < 20; ++k) {
        point.x += 20;
        balls.move(point, 0.01f, context);
    }
    EXPECT_NEAR(balls.pointerVelocity().x, 2000, 1);
    balls.release(context);
    EXPECT_EQ(balls.active(), std::nullopt);
    const Snowballs::Ball& thrown = balls.balls()[0];
    EXPECT_EQ(thrown.state, Snowballs::State(Snowballs::Falling{}));
    // The pointer's 2000 points per second is cut to 600 when the ball leaves the hand.
    EXPECT_EQ(thrown.velocity.x, 600);
    EXPECT_NEAR(thrown.velocity.y, 0, 1);

    // A rolled ball set down rests where it is; after its surface went it falls.
    Snowballs rolled = enabledBalls();
    // Presses at x 100 and later 300 use snow that the scoop at x 200 left alone.
    ASSERT_TRUE(rolled.press({100, 294}, context));
    rolled.release(context);
    EXPECT_EQ(rolled.balls()[0].state,
              Snowballs::State(Snowballs::Resting{kWindow, rolled.balls()[0].center.x}));
    ASSERT_TRUE(rolled.press({300, 294}, context));
    // The ball in hand still names the erased window's id. On release that id is no longer found,
    // so the ball cannot rest and has to fall.
    context.surfaces.erase(context.surfaces.begin());
    rolled.release(context);
    EXPECT_EQ(rolled.balls()[1].state, Snowballs::State(Snowballs::Falling{}));
}

TEST(Snowballs, ReleasingAboveABallStacksItUpToThree) {
    WeatherContext context = makeSnowballsContext();
    const Surface& window = context.surfaces[0];
    struct Case {
        float radius;
        bool stacks;
    };
    // A ball may be up to 1.08 times as large as the one below it: on a radius of 10, 10.8 stacks
    // and 10.9 does not. A much smaller one is fine.
    for (const auto [radius, stacks] : {Case{10.8f, true}, Case{10.9f, false}, Case{4, true}}) {
        Snowballs balls = enabledBalls();
        balls.balls().push_back(restingBall(1, 300, 10, window, context.piles));
        // Kept as a copy, since adding the next ball can move the vector's elements and leave a
        // reference dangling.
        const Float2 base = balls.balls()[0].center;
        balls.balls().push_back(heldBall(2, base + Float2{5, -30}, radius));
        ASSERT_TRUE(balls.press(base + Float2{5, -30}, context));
        balls.release(context);
        EXPECT_EQ(balls.balls()[1].state,
                  stacks ? Snowballs::State(Snowballs::Stacked{1})
                         : Snowballs::State(Snowballs::Falling{}))
            << radius;
    }

    // Stacks grow to three balls at most.
    Snowballs balls = enabledBalls();
    balls.balls().push_back(restingBall(1, 300, 10, window, context.piles));
    for (int id = 2; id <= 4; ++id) {
        // The update comes before the top ball's centre is read, so that a ball stacked in the
        // last round has taken its place first.
        balls.update(0.01f, context, true, 0);
        const Float2 top = balls.balls().back().center;
        balls.balls().push_back(heldBall(id, top + Float2{0, -25}, 9));
        ASSERT_TRUE(balls.press(top + Float2{0, -25}, context));
        balls.release(context);
    }
    EXPECT_EQ(balls.balls()[1].state, Snowballs::State(Snowballs::Stacked{1}));
    EXPECT_EQ(balls.balls()[2].state, Snowballs::State(Snowballs::Stacked{2}));
    // Size and position would allow the fourth ball to stack; it falls only because the stack
    // already holds three.
    EXPECT_EQ(balls.balls()[3].state, Snowballs::State(Snowballs::Falling{}));
    // The ids run from bottom to top whichever member is asked for, and a ball outside a stack
    // comes back alone.
    EXPECT_EQ(balls.stackContaining(2), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(balls.stackContaining(4), (std::vector<int>{4}));
}

// A ball dropped where it cannot stack (too large, or too far to the side) slides off the ball
// under it and comes to rest beside it, never inside it.
TEST(Snowballs, DroppedBallsNeverRestInsideAnother) {
    struct Case {
        float radius;
        float dx;
    };
    // Radius 14 is over the 10.8 that could stack, and at dx 0 there is no side it leans to, yet
    // it must still slide off. The two with radius 8 are small enough but lie 9.5 points to the
    // side.
    for (const auto [radius, dx] : {Case{14, 0}, Case{8, 9.5f}, Case{8, -9.5f}, Case{20, 3}}) {
        WeatherContext context = makeSnowballsContext();
        Snowballs balls = enabledBalls();
        balls.balls().push_back(restingBall(1, 300, 10, context.surfaces[0], context.piles));
        const Float2 base = balls.balls()[0].center;
        balls.balls().push_back(heldBall(2, base + Float2{dx, -80}, radius));
        ASSERT_TRUE(balls.press(base + Float2{dx, -80}, context));
        balls.release(context);
        for (int step = 0; step < 300; ++step) balls.update(0.01f, context, true, 0);
        ASSERT_EQ(balls.count(), 2) << radius << " " << dx;
        const auto& dropped = balls.balls()[1];
        EXPECT_FALSE(std::holds_alternative<Snowballs::Falling>(dropped.state)) << radius << " " << dx;
        // Some overlap is allowed, down to 0.83 of the sum of the radii: 19.92 of 24 for the first
        // case.
        EXPECT_GE(distance(dropped.center, base), 0.83f * (radius + 10)) << radius << " " << dx;
    }
}

TEST(Snowballs, RestingBallsRideTheirSurfaceAndFallWhenItGoes) {
    WeatherContext context = makeSnowballsContext();
    cover(context, 0, 3);
    Snowballs balls = enabledBalls();
    balls.balls().push_back(restingBall(1, 300, 8, context.surfaces[0], context.piles));

    // The window slides 40 points right: the ball rides along.
    context.surfaces[0].x0 += 40;
    context.surfaces[0].x1 += 40;
    balls.update(0.01f, context, true, 0);
    EXPECT_EQ(balls.balls()[0].center.x, 340);
    EXPECT_TRUE(std::holds_alternative<Snowballs::Resting>(balls.balls()[0].state));

    // Its spot goes under another window: it falls, and lands on the ground below.
    context.surfaces[0].hidden = {{330, 350}};
    balls.update(0.01f, context, true, 0);
    EXPECT_EQ(balls.balls()[0].state, Snowballs::State(Snowballs::Falling{}));
    // Two seconds are enough for the 300 points to the ground. The ball arrives at about 917
    // points per second, below the speed at which it would burst.
    for (int step = 0; step < 200; ++step) balls.update(0.01f, context, true, 0);
    ASSERT_EQ(balls.count(), 1);
    EXPECT_EQ(balls.balls()[0].state,
              Snowballs::State(Snowballs::Resting{kGround, balls.balls()[0].center.x}));
    EXPECT_FLOAT_EQ(balls.balls()[0].center.y, 600 - 0.9f * 8);

    // The window closes under a second ball: it falls too.
    balls.balls().push_back(restingBall(2, 100, 8, context.surfaces[0], context.piles));
    // The surface a resting ball names is looked up by id, so removing it leaves the ball without
    // support.
    context.surfaces.erase(context.surfaces.begin());
    balls.update(0.01f, context, true, 0);
    EXPECT_EQ(balls.balls()[1].state, Snowballs::State(Snowballs::Falling{}));
}

TEST(Snowballs, HardLandingsBurstIntoSnow) {
    struct Case {
        float height; // fallen from this far above the ground
        bool bursts;
    };
    // v² = 2 g h with g = 1400: about 472 points for 1150 points per second.
    for (const auto [height, bursts] : {Case{300, false}, Case{560, true}}) {
        WeatherContext context = makeSnowballsContext();
        context.surfaces.erase(context.surfaces.begin());
        // The screen and the ground, now surfaces[0], move down together so that 560 points of
        // fall fit above the ground.
        context.size.y = 1000;
        context.surfaces[0].y = 1000;
        Snowballs balls = enabledBalls();
        Snowballs::Ball ball = heldBall(1, {400, 1000 - height}, 6);
        ball.state = Snowballs::Falling{};
        balls.balls().push_back(ball);
        for (int step = 0; step < 200; ++step) {
            balls.update(1.0f / 120, context, true, 0);
            // Stopping at the first pop keeps the list as that landing left it.
            if (!balls.pops().empty()) break;
        }
        if (bursts) {
            EXPECT_EQ(balls.count(), 0);
            ASSERT_EQ(balls.pops().size(), 1u);
            // The pop is placed on the surface, not at the ball's centre.
            EXPECT_EQ(balls.pops()[0].y, 1000);
            EXPECT_GT(context.piles.top(context.surfaces[0]), 0) << "the ball's snow is left";
        } else {
            ASSERT_EQ(balls.count(), 1);
            EXPECT_TRUE(std::holds_alternative<Snowballs::Resting>(balls.balls()[0].state));
            EXPECT_TRUE(balls.pops().empty());
        }
    }

    // Thrown off the screen: gone once more than 20 points below the bottom.
    WeatherContext context = makeSnowballsContext();
    context.surfaces.clear();
    Snowballs balls = enabledBalls();
    Snowballs::Ball ball = heldBall(1, {400, 500}, 6);
    ball.state = Snowballs::Falling{};
    balls.balls().push_back(ball);
    // One second of fall covers about 700 points, from 500 to well past the limit at 620. Leaving
    // this way gives no pop, unlike a burst.
    for (int step = 0; step < 100; ++step) balls.update(0.01f, context, true, 0);
    EXPECT_EQ(balls.count(), 0);
    EXPECT_TRUE(balls.pops().empty());
}

TEST(Snowballs, BallsMeltInRainAndGiveSnowBackWhenLeftAlone) {
    struct Case {
        bool snowing;
        float rain;
        float lossPerSecond;
    };
    // Rain of 0.5 takes 0.7 per second whether or not it snows, while 0.15 takes nothing yet. When
    // it does not snow a ball loses 0.02 per second even without rain.
    for (const auto [snowing, rain, loss] :
         {Case{true, 0.5f, 0.7f}, Case{false, 0.5f, 0.7f}, Case{true, 0.15f, 0},
          Case{false, 0.1f, 0.02f}, Case{false, 0, 0.02f}}) {
        WeatherContext context = makeSnowballsContext();
        Snowballs balls = enabledBalls();
        balls.balls().push_back(restingBall(1, 300, 5, context.surfaces[0], context.piles));
        balls.update(1.0f / 30, context, snowing, rain);
        EXPECT_NEAR(balls.balls()[0].radius, 5 - loss / 30, 1e-5f)
            << "snowing " << snowing << ", rain " << rain;
    }

    WeatherContext context = makeSnowballsContext();
    Snowballs balls = enabledBalls();
    balls.balls().push_back(restingBall(1, 300, 1.51f, context.surfaces[0], context.piles));
    // One second at 0.02 takes the radius from 1.51 to 1.49, just under the limit.
    balls.update(1, context, false, 0);
    EXPECT_EQ(balls.count(), 0) << "gone below a radius of 1.5";

    // After two idle minutes a lone resting ball returns its snow to the pile.
    Snowballs idle = enabledBalls();
    Snowballs::Ball ball = restingBall(1, 300, 6, context.surfaces[0], context.piles);
    // Setting the idle time directly avoids simulating two minutes. Snowfall without rain rules
    // out melting, so the 0.025 lost in 0.1 s is what goes back to the pile.
    ball.idle = 120;
    idle.balls().push_back(ball);
    idle.update(0.1f, context, true, 0);
    EXPECT_FLOAT_EQ(idle.balls()[0].radius, 6 - 0.025f);
    EXPECT_GT(context.piles.meanHeight(context.surfaces[0]), 0);
}

TEST(Snowballs, TaperedStacksGrowAFace) {
    const WeatherContext base = makeSnowballsContext();
    // Builds a stack of touching balls from the window's top at 300 upwards: radii 10, 8 and 6
    // give centres at 290, 272 and 258. Ids start at 1, so index k is also the id of the ball
    // below, which is what the stacked state has to name.
    auto stackOf = [&](std::vector<float> radii, float idle) {
        Snowballs balls = enabledBalls();
        float y = 300;
        for (std::size_t k = 0; k < radii.size(); ++k) {
            Snowballs::Ball ball;
            ball.id = static_cast<int>(k) + 1;
            ball.radius = radii[k];
            ball.idle = idle;
            y -= radii[k];
            ball.center = {300, y};
            y -= radii[k];
            ball.state = k == 0 ? Snowballs::State(Snowballs::Resting{kWindow, 300})
                                : Snowballs::State(Snowballs::Stacked{static_cast<int>(k)});
            balls.balls().push_back(ball);
        }
        return balls;
    };
    struct Case {
        const char* what;
        std::vector<float> radii;
        float idle;
        bool face;
    };
    // A face needs each ball small enough for the one below. Three such balls get it at once, two
    // only after 20 idle seconds, and one ball not even after 60.
    const Case cases[] = {
        {"three tapered: at once", {10, 8, 6}, 0, true},
        {"three, the middle 8 % too big", {10, 10.9f, 6}, 0, false},
        {"two, just touched", {10, 8}, 0, false},
        {"two left alone for 20 s", {10, 8}, 20, true},
        {"one ball", {10}, 60, false},
    };
    for (const Case& c : cases) {
        WeatherContext context = base;
        Snowballs balls = stackOf(c.radii, c.idle);
        balls.update(0.1f, context, true, 0);
        // The decoration is kept on the bottom ball and grows by 2.5 per second, so 0.1 s gives
        // 0.25.
        EXPECT_FLOAT_EQ(balls.balls()[0].decor, c.face ? 0.25f : 0) << c.what;
        EXPECT_EQ(balls.pops().size(), c.face ? 1u : 0u) << c.what;
        if (c.face) {
            EXPECT_EQ(balls.pops()[0], balls.balls().back().center) << c.what;
        }
        // Pops stay in the list until they are cleared, so without this the first puff would be
        // counted again after the second update.
        balls.clearPops();
        balls.update(0.1f, context, true, 0);
        EXPECT_TRUE(balls.pops().empty()) << "one puff only: " << c.what;

        std::vector<Sprite> sprites;
        balls.emit(sprites);
        const std::size_t perBall = 1 + 3 + 3; // shadow (bottom only), ball, flecks
        // Only the bottom ball has a shadow, so the others emit six sprites. Three balls with a
        // face make 18 + 1 + 16 = 35.
        EXPECT_EQ(sprites.size(),
                  c.radii.size() * (perBall - 1) + 1 + (c.face ? 16 : 0)) << c.what;
    }

    // Taking the middle ball knocks the head off and undoes the face.
    WeatherContext context = base;
    Snowballs balls = stackOf({10, 8, 6}, 0);
    balls.update(0.1f, context, true, 0);
    balls.update(0.01f, context, true, 0);
    // The stack has its face by now, so the press must both take out the middle ball and undo what
    // depended on it. The head loses its support and hops up at 60 points per second, with at most
    // 50 sideways.
    ASSERT_TRUE(balls.press(balls.balls()[1].center, context));
    EXPECT_EQ(balls.balls()[1].state, Snowballs::State(Snowballs::Held{}));
    EXPECT_EQ(balls.balls()[0].decor, 0);
    const Snowballs::Ball& head = balls.balls()[2];
    EXPECT_EQ(head.state, Snowballs::State(Snowballs::Falling{}));
    EXPECT_EQ(head.velocity.y, -60);
    EXPECT_LE(std::fabs(head.velocity.x), 50);
}

TEST(Snowballs, EmitDrawsTheLowestBallsFirst) {
    WeatherContext context = makeSnowballsContext();
    Snowballs balls = enabledBalls();
    balls.balls().push_back(heldBall(1, {100, 100}, 5));
    balls.balls().push_back(restingBall(2, 300, 4, context.surfaces[0], context.piles));
    balls.balls().push_back(heldBall(3, {500, 100}, 6));
    std::vector<Sprite> sprites;
    balls.emit(sprites);
    // Each ball gives six sprites, three for the body and three flecks, and the resting one adds a
    // shadow. That puts the bodies at 1, 7 and 13.
    ASSERT_EQ(sprites.size(), 3u * 6 + 1);
    // The resting ball is lowest: its shadow, its body, then the two held ones in list order.
    EXPECT_EQ(sprites[0], Sprite({301, 300 - 3.6f + 0.85f * 4}, {1.05f * 4, 1.5f}, {0, 1},
                                 SpriteShape::disc, 1, {0.35f, 0.42f, 0.6f, 0.22f}));
    EXPECT_EQ(sprites[1].halfSize, (Float2{4, 4}));
    // The two held balls are equally high, so their order in the list decides, and it has to stay
    // the same.
    EXPECT_EQ(sprites[7].halfSize, (Float2{5, 5}));
    EXPECT_EQ(sprites[13].halfSize, (Float2{6, 6}));
    // Flecks turn with the ball.
    EXPECT_EQ(sprites[4].center, (Float2{300 + 0.55f * 4, 300 - 3.6f}));
}

} // namespace
} // namespace tessaly
