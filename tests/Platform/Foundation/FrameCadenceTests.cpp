#include "Platform/Foundation/FrameCadence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include <ostream>

namespace tessaly::platform {
void PrintTo(const FrameCadence::Turn& turn, std::ostream* out) {
    *out << "turn at " << turn.time << " after " << turn.elapsed;
}
} // namespace tessaly::platform

using namespace tessaly::platform;

namespace {

constexpr double kTurn = 1.0 / 30;

// A frame loop on a virtual clock, paced as a view paces its scene: a display link ticks on a
// grid of kTurn; a tick that comes while the thread is busy is delivered once it is free, with
// the latest grid time passed (a link coalesces the ticks it missed). Each turn taken starts a
// frame that keeps the thread busy for `work` seconds (stepping the scene, recording the draws)
// and finishes `finish` seconds after that (shading, read back); a finished frame offers the
// cadence a catch-up.
struct FrameModel {
    std::vector<double> work; // taken in turn, one per frame
    double finish = 0.005;
    // One frame (by number) that keeps the thread `stall` seconds instead.
    std::size_t stalled = std::numeric_limits<std::size_t>::max();
    double stall = 0;

    std::vector<FrameCadence::Turn> run(double until) const {
        FrameCadence cadence(kTurn);
        std::vector<FrameCadence::Turn> turns;
        std::deque<double> finishes;
        double busyUntil = 0;
        long long nextTick = 0;
        const auto start = [&](double now, const FrameCadence::Turn& turn) {
            const std::size_t frame = turns.size();
            turns.push_back(turn);
            busyUntil = now + (frame == stalled ? stall : work[frame % work.size()]);
            finishes.push_back(busyUntil + finish);
        };
        for (;;) {
            const double tickDue = double(nextTick) * kTurn;
            const double tickAt = std::max(tickDue, busyUntil);
            const double finishAt = finishes.empty() ? std::numeric_limits<double>::infinity()
                                                     : std::max(finishes.front(), busyUntil);
            if (std::min(tickAt, finishAt) > until) break;
            if (finishAt < tickAt || (finishAt == tickAt && finishes.front() < tickDue)) {
                finishes.pop_front();
                if (const auto turn = cadence.catchUp(finishAt)) start(finishAt, *turn);
                continue;
            }
            const auto latest = static_cast<long long>(std::floor(tickAt / kTurn + 1e-9));
            nextTick = latest + 1;
            if (const auto turn = cadence.tick(double(latest) * kTurn)) start(tickAt, *turn);
        }
        return turns;
    }
};

} // namespace

// Frames that take most of a turn, or finish just before the next tick, keep the cadence: every
// turn of the grid is taken, once. A frame late for its turn by less than a turn is still taken;
// only a frame more than a whole turn late gives turns up, and the turn taken then counts them.
TEST(FrameCadence, KeepsEveryTurnOfTheGridAndGivesUpOnlyTurnsMissedByMoreThanATurn) {
    struct Case {
        std::string name;
        FrameModel model;
        std::vector<long long> givenUp; // the grid's turns (by number) that are not taken
    };
    const std::vector<Case> cases = {
        {"frames of 20 ms", {{0.015}, 0.005}, {}},
        {"frames that finish 3 ms before the next tick", {{0.025}, 0.0053}, {}},
        {"frames of 20 to 33 ms", {{0.015, 0.0245, 0.026, 0.0279}, 0.005}, {}},
        {"one frame keeping the thread 50 ms", {{0.015}, 0.005, 3, 0.05}, {}},
        {"one frame keeping the thread 80 ms", {{0.015}, 0.005, 3, 0.08}, {4}},
        {"one frame keeping the thread 120 ms", {{0.015}, 0.005, 3, 0.12}, {4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto turns = c.model.run(1.0);
        std::vector<double> expected;
        for (long long turn = 0; turn <= 30; ++turn)
            if (std::find(c.givenUp.begin(), c.givenUp.end(), turn) == c.givenUp.end())
                expected.push_back(double(turn) * kTurn);
        ASSERT_EQ(turns.size(), expected.size());
        for (std::size_t i = 0; i < turns.size(); ++i) {
            EXPECT_NEAR(turns[i].time, expected[i], 1e-9) << "turn " << i;
            const double elapsed = i == 0 ? kTurn : expected[i] - expected[i - 1];
            EXPECT_NEAR(turns[i].elapsed, elapsed, 1e-9) << "turn " << i;
        }
    }
}

// The first tick sets the grid (nothing is caught up before it), a turn is taken once whichever
// way it comes, and a tick off the grid (its link started again) moves the grid to it.
TEST(FrameCadence, TicksSetTheGridAndATurnIsTakenOnce) {
    FrameCadence cadence(0.1);
    EXPECT_FALSE(cadence.catchUp(5.0));
    EXPECT_EQ(cadence.tick(1.0), (FrameCadence::Turn{1.0, 0.1}));
    EXPECT_FALSE(cadence.tick(1.0));
    EXPECT_FALSE(cadence.catchUp(1.09)) << "more than the early margin before the next turn";
    EXPECT_EQ(cadence.catchUp(1.097), (FrameCadence::Turn{1.1, 0.1}));
    EXPECT_FALSE(cadence.tick(1.1)) << "the tick of a turn caught up";
    const auto late = cadence.catchUp(1.35);
    ASSERT_TRUE(late);
    EXPECT_NEAR(late->time, 1.3, 1e-9);
    EXPECT_NEAR(late->elapsed, 0.2, 1e-9);
    const auto restarted = cadence.tick(1.45);
    ASSERT_TRUE(restarted);
    EXPECT_NEAR(restarted->elapsed, 0.15, 1e-9);
    // A tick early but more than half a turn after the last turn (a compositor's frame that came
    // soon) is the next turn; it moves the grid too.
    const auto soon = cadence.tick(1.52);
    ASSERT_TRUE(soon);
    EXPECT_NEAR(soon->elapsed, 0.07, 1e-9);
    EXPECT_FALSE(cadence.tick(1.56));
    EXPECT_FALSE(cadence.catchUp(1.61));
    const auto caught = cadence.catchUp(1.62);
    ASSERT_TRUE(caught);
    EXPECT_NEAR(caught->time, 1.62, 1e-9);
    cadence.reset();
    EXPECT_FALSE(cadence.catchUp(9.0));
    EXPECT_EQ(cadence.tick(9.02), (FrameCadence::Turn{9.02, 0.1}));
}
