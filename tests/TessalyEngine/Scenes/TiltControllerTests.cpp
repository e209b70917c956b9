/*
 * Tests how gravity readings become a scene's gravity and shakes. The first tests feed a bare
 * filter with readings and times, to pin down its smoothing, its lean and turn thresholds and its
 * jolt counting. The later ones put a controller between a scripted sensor and the two callbacks,
 * and check when the sensor starts, stops or changes rate and what is sent on. Time passes only
 * through the manual main loop, so a test advances it before delivering a reading that should
 * count as later.
 */
#include "TessalyEngine/Scenes/TiltController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::ManualMainLoopScope;

// Used for directions that went through scaling or normalising. Flat and fixed gravities are
// compared exactly elsewhere, since those must be the very same values.
void expectNear(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

const Vec3 kFlat{0, 0, -1};

// A reading leaning sideways so that the normalised horizontal share is `share`.
Vec3 leaningBy(double share) { return {share, 0, -std::sqrt(1 - share * share)}; }

TEST(TiltFilter, IgnoresWeakReadings) {
    TiltFilter filter;
    EXPECT_EQ(filter.feed({0, 0, -0.2}, 0), TiltFilter::Step{});
    // A weak reading must leave no trace: the filter still equals a fresh one, so the next good
    // reading counts as the first.
    EXPECT_EQ(filter, TiltFilter{});
    const auto step = filter.feed({0, 0, -0.21}, 0);
    // The direction sent has length one, while the smoothed reading keeps the strength that was
    // measured, 0.21.
    EXPECT_EQ(step.down, kFlat);
    EXPECT_EQ(filter.smoothed, Vec3(0, 0, -0.21));
}

TEST(TiltFilter, FirstReadingIsTakenWholeAndRepeatsSendNothing) {
    TiltFilter filter;
    EXPECT_EQ(filter.feed(kFlat, 0).down, kFlat);
    EXPECT_EQ(filter.smoothed, kFlat);
    // Turning is measured against the last direction sent, so a repeat yields an empty step.
    EXPECT_EQ(filter.feed(kFlat, 0.25), TiltFilter::Step{});
}

TEST(TiltFilter, LeanHysteresis) {
    struct Case {
        bool wasLeaning;
        double share;
        bool leans;
    };
    // A lean begins at a share of 0.1 and ends only below 0.06. In between, as at 0.08, the
    // earlier state stays, which keeps a machine resting near the limit from flickering between
    // flat and tilted.
    for (const auto& c : {Case{false, 0.08, false}, Case{true, 0.08, true},
                          Case{false, 0.1, true}, Case{true, 0.059, false},
                          Case{true, 0.06, true}, Case{false, 0.3, true}}) {
        // A fresh filter takes its first reading whole, so the share reaches the lean check
        // undiluted by smoothing.
        TiltFilter filter;
        filter.leaning = c.wasLeaning;
        const auto step = filter.feed(leaningBy(c.share), 0);
        EXPECT_EQ(filter.leaning, c.leans) << "share " << c.share << " from leaning " << c.wasLeaning;
        ASSERT_TRUE(step.down);
        if (c.leans) {
            expectNear(*step.down, leaningBy(c.share));
        } else {
            // Anything that does not count as leaning is sent as exactly flat, not as a slight
            // slope.
            EXPECT_EQ(*step.down, kFlat);
        }
    }
}

TEST(TiltFilter, SendsOnlyTurnsOfAtLeastTheMinimum) {
    TiltFilter filter;
    filter.smoothing = 1; // follow readings at once, to look at the turn alone
    ASSERT_TRUE(filter.feed(leaningBy(0.5), 0).down);
    const double angle = std::asin(0.5);
    const auto turned = [&](double by) {
        return Vec3{std::sin(angle + by), 0, -std::cos(angle + by)};
    };
    EXPECT_FALSE(filter.feed(turned(0.05), 0.1).down);
    // This reading is just 0.02 rad from the previous one but 0.07 from the direction last sent.
    // The latter decides, so slow turning still gets through once it adds up.
    EXPECT_TRUE(filter.feed(turned(0.07), 0.2).down);
}

TEST(TiltFilter, JoltsMakeShakesWithAWindowAndACooldown) {
    TiltFilter filter;
    filter.feed(kFlat, 0);
    // These two lie far from the flat smoothed reading and from each other, so alternating them
    // makes each reading a jolt.
    const Vec3 left{-1, 0, -1};
    const Vec3 right{1, 0, -1};

    EXPECT_FALSE(filter.feed(right, 0.1).shake);
    EXPECT_TRUE(filter.lastWasJolt);
    EXPECT_FALSE(filter.feed(left, 0.2).shake);
    EXPECT_TRUE(filter.feed(right, 0.3).shake);
    // A shake uses up its jolts, so the same movement cannot set off a second one.
    EXPECT_TRUE(filter.jolts.empty());
    EXPECT_EQ(filter.smoothed, kFlat); // jolts never move the smoothed reading

    // Three more inside the window, but within the cooldown of the shake.
    EXPECT_FALSE(filter.feed(left, 0.5).shake);
    EXPECT_FALSE(filter.feed(right, 0.6).shake);
    EXPECT_FALSE(filter.feed(left, 0.7).shake);
    // The cooldown holds back the shake but not the counting: the jolts are still recorded.
    EXPECT_EQ(filter.jolts.size(), 3u);

    // After the cooldown the next jolt with two others in the window shakes again.
    EXPECT_FALSE(filter.feed(right, 1.9).shake);
    EXPECT_FALSE(filter.feed(left, 2.0).shake);
    // By 1.9 the jolts from 0.5 to 0.7 have left the window, so the count starts again and the
    // third new jolt, at 2.1, makes the shake. That is 1.8 s after the last one, past the
    // cooldown.
    EXPECT_TRUE(filter.feed(right, 2.1).shake);
}

TEST(TiltFilter, JoltsOutsideTheWindowDoNotCount) {
    TiltFilter filter;
    filter.feed(kFlat, 0);
    EXPECT_FALSE(filter.feed({1, 0, -1}, 0.1).shake);
    EXPECT_FALSE(filter.feed({-1, 0, -1}, 0.9).shake);
    EXPECT_FALSE(filter.feed({1, 0, -1}, 1.0).shake);
    // The jolt at 0.1 has expired by 1.0, leaving two where a shake needs three.
    EXPECT_EQ(filter.jolts, (std::vector<double>{0.9, 1.0}));
}

TEST(TiltFilter, ASteadyMoveAwayIsNoJolt) {
    TiltFilter filter;
    filter.feed(kFlat, 0);
    filter.feed({0.7, 0, -1}, 0.1); // a jolt: far from the smoothed and from the last reading
    EXPECT_TRUE(filter.lastWasJolt);
    // Far from the smoothed reading but within 0.275 of the previous one: moves it by 18 %.
    filter.feed({0.75, 0, -1}, 0.2);
    // A jolt does not move the smoothed reading but is remembered as the last one. This reading is
    // 0.05 from it and so is taken as a steady move.
    EXPECT_FALSE(filter.lastWasJolt);
    // Smoothing starts from the flat reading, which the jolt left alone: 0 + 0.18 * 0.75 = 0.135.
    expectNear(*filter.smoothed, {0.75 * 0.18, 0, -1});
    EXPECT_EQ(filter.lastReading, Vec3(0.75, 0, -1));
}

// A sensor whose readings the test delivers by hand.
class ScriptedSensor final : public MotionSensor {
public:
    // The attempt is logged before it can be refused, so tests can count refused starts as well. A
    // refusal keeps no handler.
    bool start(double rate, Handler h) override {
        events.push_back("start " + std::to_string(static_cast<int>(rate)));
        if (!accepts) return false;
        handler = std::move(h);
        return true;
    }
    void stop() override {
        events.push_back("stop");
        handler = nullptr;
    }
    void setRate(double rate) override {
        events.push_back("rate " + std::to_string(static_cast<int>(rate)));
    }
    void deliver(const Vec3& reading) {
        // The assertion returns from here when it fails, so an empty handler is never called.
        ASSERT_TRUE(handler) << "the sensor is not running";
        handler(reading);
    }

    bool accepts = true;
    Handler handler;
    std::vector<std::string> events;
};

// The main loop is declared before the controller whose clock is made from it, and so is destroyed
// after it.
struct TiltFixture : ::testing::Test {
    ManualMainLoopScope scope;
    std::shared_ptr<ScriptedSensor> sensor = std::make_shared<ScriptedSensor>();
    std::shared_ptr<TiltController> tilt =
        std::make_shared<TiltController>(sensor, sceneClock(scope.loop()));
    std::vector<Vec3> sent;
    int shakes = 0;

    void SetUp() override {
        tilt->onGravity = [this](const Vec3& g) { sent.push_back(g); };
        tilt->onShake = [this] { ++shakes; };
    }
    void advance(double seconds) { scope.loop().advance(seconds); }
};

TEST_F(TiltFixture, FixedModesSendTheirGravity) {
    EXPECT_EQ(tilt->gravity(), Vec3(0, 0, -55));
    tilt->setMode(TiltMode::fall);
    tilt->setMode(TiltMode::table);
    tilt->setMode(TiltMode::table);
    // Three mode changes give two sends, as choosing the mode that is already set does nothing.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], Vec3(0, -50.438853093927925, -21.92993612779475));
    // The fall direction has length sqrt(2.3 * 2.3 + 1), about 2.508, so y is -2.3 / 2.508 * 55,
    // about -50.44.
    expectNear(sent[0], Vec3(0, -2.3, -1).normalized() * 55);
    EXPECT_EQ(sent[1], Vec3(0, 0, -55));
    EXPECT_EQ(TiltController::gravity(TiltMode::followMac), Vec3(0, 0, -55));
    // Active but neither following the machine nor listening for shakes: the sensor stays off.
    tilt->setActive(true);
    EXPECT_TRUE(sensor->events.empty());
}

TEST_F(TiltFixture, FollowsTheMachineAndReturnsToFlat) {
    tilt->setMode(TiltMode::followMac);
    EXPECT_TRUE(sent.empty()); // gravity stays until a reading gives a new one
    tilt->setActive(true);
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"start 4"}));
    EXPECT_TRUE(tilt->isReading());

    sensor->deliver(leaningBy(0.5));
    ASSERT_EQ(sent.size(), 1u);
    expectNear(sent[0], leaningBy(0.5) * 55);
    EXPECT_EQ(tilt->gravity(), sent[0]);

    // Lying flat again, the smoothed reading drifts back until it counts as flat.
    for (int i = 0; i < 60; ++i) {
        advance(0.25);
        sensor->deliver(kFlat);
    }
    EXPECT_EQ(sent.back(), Vec3(0, 0, -55));
    const std::size_t count = sent.size();
    sensor->deliver(kFlat);
    EXPECT_EQ(sent.size(), count);

    // Leaving followMac for the table sends nothing when the table's gravity is already sent,
    // and stops the sensor.
    tilt->setMode(TiltMode::table);
    EXPECT_EQ(sent.size(), count);
    EXPECT_EQ(sensor->events.back(), "stop");
    EXPECT_FALSE(tilt->isReading());
}

TEST_F(TiltFixture, LeavingATiltedFollowSendsTheFixedGravity) {
    tilt->setMode(TiltMode::followMac);
    tilt->setActive(true);
    sensor->deliver(leaningBy(0.5));
    tilt->setMode(TiltMode::table);
    // The last gravity sent was tilted, so going to the table has to send its own, unlike the case
    // where flat had already been sent.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], Vec3(0, 0, -55));
    tilt->setMode(TiltMode::fall);
    EXPECT_EQ(sent.back(), TiltController::gravity(TiltMode::fall));
}

TEST_F(TiltFixture, JoltsBoostTheRateForTwoSeconds) {
    tilt->setMode(TiltMode::followMac);
    tilt->setActive(true);
    sensor->deliver(kFlat);
    sensor->deliver({1, 0, -1}); // a jolt
    EXPECT_EQ(tilt->rate(), 30);
    advance(1.9);
    // This is far from the last reading but equals the smoothed one, so it is no jolt and does not
    // prolong the boost. The next reading comes 2.1 s after the jolt and finds it over.
    sensor->deliver(kFlat);
    EXPECT_EQ(tilt->rate(), 30);
    advance(0.2);
    sensor->deliver(kFlat);
    EXPECT_EQ(tilt->rate(), 4);
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"start 4", "rate 30", "rate 4"}));

    // A moving scene holds the fast rate; when it settles the rate drops at once.
    tilt->setSceneIsMoving(true);
    tilt->setSceneIsMoving(true);
    tilt->setSceneIsMoving(false);
    EXPECT_EQ(sensor->events,
              (std::vector<std::string>{"start 4", "rate 30", "rate 4", "rate 30", "rate 4"}));
}

TEST_F(TiltFixture, StartsFastWhileTheSceneMovesAndIgnoresRatesWhileNotReading) {
    tilt->setSceneIsMoving(true);
    // A moving scene does not touch a sensor that is off. The flag is remembered, and the sensor
    // then starts directly at 30 without a rate change afterwards.
    EXPECT_EQ(tilt->rate(), 4);
    EXPECT_TRUE(sensor->events.empty());
    // Listening for shakes is reason enough to run the sensor, even in table mode.
    tilt->setShakeToRoll(true);
    tilt->setActive(true);
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"start 30"}));
    EXPECT_EQ(tilt->rate(), 30);
}

TEST_F(TiltFixture, ShakesRollOnlyWithShakeToRoll) {
    tilt->setShakeToRoll(true);
    tilt->setActive(true);
    ASSERT_TRUE(tilt->isReading());
    sensor->deliver(kFlat);
    for (const Vec3& r : {Vec3{1, 0, -1}, Vec3{-1, 0, -1}, Vec3{1, 0, -1}}) {
        advance(0.1);
        sensor->deliver(r);
    }
    EXPECT_EQ(shakes, 1);
    EXPECT_TRUE(sent.empty()); // in table mode the gravity stays fixed

    // Following is switched on before shake to roll goes off, so the sensor has a reason to run
    // throughout. The other way round it would stop, and the deliveries below would fail.
    tilt->setMode(TiltMode::followMac);
    tilt->setShakeToRoll(false);
    advance(2);
    for (const Vec3& r : {Vec3{1, 0, -1}, Vec3{-1, 0, -1}, Vec3{1, 0, -1}}) {
        advance(0.1);
        sensor->deliver(r);
    }
    EXPECT_EQ(shakes, 1);
}

TEST_F(TiltFixture, ARefusingSensorIsTriedAgain) {
    sensor->accepts = false;
    tilt->setShakeToRoll(true);
    tilt->setActive(true);
    EXPECT_FALSE(tilt->isReading());
    sensor->accepts = true;
    // A refused start is not repeated by itself here; update tries again. Once readings come in, a
    // further update starts nothing, so the log shows two starts.
    tilt->update();
    EXPECT_TRUE(tilt->isReading());
    tilt->update();
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"start 4", "start 4"}));
}

TEST_F(TiltFixture, ShutDownStopsTheSensorEvenWhenInactive) {
    tilt->shutDown();
    // Shutting down calls stop even if the sensor was never started, and the second shutdown below
    // logs it twice. A sensor must therefore accept stop when it is not running.
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"stop"}));
    EXPECT_FALSE(tilt->isReading());

    tilt->setShakeToRoll(true);
    tilt->setActive(true);
    tilt->shutDown();
    EXPECT_EQ(sensor->events, (std::vector<std::string>{"stop", "start 4", "stop", "stop"}));
    EXPECT_FALSE(tilt->isActive());
}

TEST_F(TiltFixture, ReadingsAfterTheControllerIsGoneDoNothing) {
    tilt->setMode(TiltMode::followMac);
    tilt->setActive(true);
    // A copy is needed because stop clears the sensor's own handler. It stands for a reading
    // already on its way when the controller goes.
    auto handler = sensor->handler;
    tilt.reset();
    // The stop shows that the controller really was destroyed, which it would not be if the
    // handler held a share in it.
    EXPECT_EQ(sensor->events.back(), "stop");
    handler(leaningBy(0.5));
    EXPECT_TRUE(sent.empty());
}

TEST(TiltController, WithoutASensorNothingStarts) {
    ManualMainLoopScope scope;
    auto tilt = std::make_shared<TiltController>(nullptr, sceneClock(scope.loop()));
    EXPECT_FALSE(tilt->hasSensor());
    tilt->setMode(TiltMode::followMac);
    // Without a sensor the controller can be active and following yet never reads, and every call
    // here has to cope with that.
    tilt->setActive(true);
    EXPECT_FALSE(tilt->isReading());
    tilt->shutDown();
}

TEST(TiltMode, RawValuesAndTitles) {
    std::string titles;
    for (TiltMode mode : allTiltModes) {
        EXPECT_EQ(tiltModeFromRawValue(rawValue(mode)), mode);
        titles += std::string(title(mode)) + ";";
    }
    // The joined string fixes the order of the modes as well as their titles.
    EXPECT_EQ(titles, "Table;Fall;Follow the Mac;");
    EXPECT_EQ(rawValue(TiltMode::followMac), "followMac");
    // Raw values are matched with case, so a differently written one gives no mode instead of a
    // near match.
    EXPECT_FALSE(tiltModeFromRawValue("followmac"));
}

} // namespace
} // namespace tessaly
