/*
 * Checks the sky's clock, previews, scrubbing and time lapse, and the day timeline and phase rules
 * they rest on. The model shows one date and is live, in preview or playing; the clock moves that
 * date only while live, and scrubbing and playing stay inside the chosen day. Tests advance a
 * manual loop, so ticks and frames arrive at exact moments. The local zone comes from TZ, which
 * the fixture sets before any model is made.
 */
#include "TessalyApp/Sky/SkyModel.hpp"

#include "Platform/Foundation/Calendar.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace tessaly {
namespace {

// Runs each test in a fixed zone with a manual clock.
class SkyModelTest : public ::testing::Test {
protected:
    SkyModelTest() {
        setenv("TZ", "Europe/Berlin", 1);
        loop.loop().setDate(kNoon);
    }
    // Later tests in this process must not inherit Berlin, or the Tokyo that one test switches to.
    ~SkyModelTest() override { unsetenv("TZ"); }

    static constexpr double kNoon = 1750075200; // 2025-06-16 12:00 UTC
    platform::ManualMainLoopScope loop;
    platform::NotificationCenter centre;
};

TEST_F(SkyModelTest, ClockMovesTheLiveSkyEveryTwentySeconds) {
    auto model = SkyModel::make(loop.loop(), centre);
    model->setCoordinate({52.5, 13.4});
    std::vector<std::pair<double, double>> shown; // date, transition
    // The first value is dropped so that only later changes are recorded. Reading the transition
    // inside the callback also checks that it is already set when the new date is published.
    auto subscription = model->shownDatePublisher().dropFirst().sink(
        [&](double date) { shown.emplace_back(date, model->transition()); });
    platform::NotificationCenter workspace;
    model->startClock(&workspace);
    model->startClock(&workspace);
    loop.loop().advance(19);
    EXPECT_TRUE(shown.empty());
    loop.loop().advance(1);
    ASSERT_EQ(shown.size(), 1u); // one timer, not two
    EXPECT_DOUBLE_EQ(shown[0].first, kNoon + 20);
    EXPECT_DOUBLE_EQ(shown[0].second, 2);

    // Waking refreshes the sky without waiting for the next 20-second tick: no time passes here,
    // only pending work runs.
    workspace.post(std::string(platform::WorkspaceNotifications::kDidWake));
    loop.loop().runPending();
    EXPECT_EQ(shown.size(), 2u);

    model->preview(kNoon - 3600);
    // The preview itself publishes a date, so the list is emptied before watching the clock. The
    // 40 seconds cover two ticks.
    shown.clear();
    loop.loop().advance(40);
    EXPECT_TRUE(shown.empty()); // the clock leaves a preview alone
    EXPECT_EQ(model->mode(), SkyModel::Mode::preview);
}

TEST_F(SkyModelTest, ClockNoticesAChangedTimeZone) {
    auto model = SkyModel::make(loop.loop(), centre);
    int changes = 0;
    auto token = centre.addObserver(
        std::string(SkyModel::kTimeZoneDidChange), nullptr, [&](const platform::Notification&) { ++changes; });
    model->startClock(nullptr);
    loop.loop().advance(20);
    EXPECT_EQ(changes, 0);
    // The change is noticed at the next tick and announced once; the tick after it finds the same
    // zone and stays quiet.
    setenv("TZ", "Asia/Tokyo", 1);
    loop.loop().advance(20);
    EXPECT_EQ(changes, 1);
    loop.loop().advance(20);
    EXPECT_EQ(changes, 1);
}

TEST_F(SkyModelTest, ScrubStaysInsideTheChosenDay) {
    auto model = SkyModel::make(loop.loop(), centre);
    const auto day = model->timeline();
    model->scrub(1.5);
    // A fraction past the end stops just short of midnight, because dayEnd already belongs to the
    // next day and would switch the timeline to it.
    EXPECT_LT(model->shownDate(), day.dayEnd);
    EXPECT_GT(model->shownDate(), day.dayEnd - 2);
    EXPECT_EQ(model->timeline().dayStart, day.dayStart);
    EXPECT_DOUBLE_EQ(model->transition(), 0);
    model->scrub(-0.2);
    EXPECT_DOUBLE_EQ(model->shownDate(), day.dayStart);
    // NaN passes through ordinary comparisons, so it needs a case of its own; here the date stays
    // at the day's start.
    model->scrub(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(model->shownDate(), day.dayStart);
    model->scrub(0.5);
    // Half of a 24-hour day is 43200 s; on a day when the clocks change it would be another
    // number.
    EXPECT_DOUBLE_EQ(model->shownDate(), day.dayStart + 43200);
}

TEST_F(SkyModelTest, TimeLapseLoopsInsideTheDay) {
    auto model = SkyModel::make(loop.loop(), centre);
    const auto day = model->timeline();
    model->preview(day.dayStart + 86400 - 60); // 23:59
    model->play();
    model->play();
    // One frame lasts 1/30 s and moves the sky by 120 s, so 23:59 wraps to 00:01. A second timer
    // from the repeated play would reach 00:03. The extra microsecond makes sure the frame is due.
    loop.loop().advance(1.0 / 30 + 1e-6);
    EXPECT_DOUBLE_EQ(model->shownDate(), day.dayStart + 60); // 00:01 of the same day
    EXPECT_EQ(model->mode(), SkyModel::Mode::playing);
    const double reached = model->shownDate();
    model->stop();
    EXPECT_EQ(model->mode(), SkyModel::Mode::preview);
    loop.loop().advance(1);
    EXPECT_DOUBLE_EQ(model->shownDate(), reached);
    model->goLive();
    EXPECT_EQ(model->mode(), SkyModel::Mode::live);
    EXPECT_DOUBLE_EQ(model->transition(), 1.5);
}

TEST_F(SkyModelTest, DaysWhenTheClocksChange) {
    const auto zone = *platform::TimeZone::named("Europe/Berlin");
    const platform::Calendar calendar(zone);
    const double spring = calendar.date({.year = 2025, .month = 3, .day = 30, .hour = 12});
    const double autumn = calendar.date({.year = 2025, .month = 10, .day = 26, .hour = 12});
    EXPECT_DOUBLE_EQ(SkyTimeline::day(spring, {}, zone).length(), 23 * 3600);
    EXPECT_DOUBLE_EQ(SkyTimeline::day(autumn, {}, zone).length(), 25 * 3600);

    auto model = SkyModel::make(loop.loop(), centre);
    // The timeline follows the shown date, so this selects the 23-hour day before its end is read.
    model->preview(spring);
    const auto day = model->timeline();
    model->preview(day.dayEnd - 60);
    model->play();
    loop.loop().advance(1.0 / 30 + 1e-6);
    // The wrap uses the day's real length: 82800 - 60 + 120 is 60 s past the end. With a fixed
    // 86400 s the date would run on into the next day.
    EXPECT_DOUBLE_EQ(model->shownDate(), day.dayStart + 60);
}

TEST(SkyPhase, BoundsBelongToTheHigherPhase) {
    struct Case {
        double elevation, hourAngle;
        SkyPhase phase;
    };
    // Each bound is tested on the value itself, as at 8 against 7.99. Below the golden hour the
    // hour angle picks the morning or evening name, and exactly 0 counts as evening. NaN falls
    // through to night.
    for (const auto& [elevation, hourAngle, phase] : std::vector<Case>{
             {8, -30, SkyPhase::day},
             {7.99, -30, SkyPhase::goldenHour},
             {1.5, 30, SkyPhase::goldenHour},
             {-2.5, -30, SkyPhase::sunrise},
             {-2.5, 0, SkyPhase::sunset},
             {-12, -30, SkyPhase::dawn},
             {-12, 0, SkyPhase::dusk},
             {-12.01, 0, SkyPhase::night},
             {std::nan(""), 0, SkyPhase::night},
         })
        EXPECT_EQ(skyPhase(elevation, hourAngle), phase) << elevation << " " << hourAngle;
}

TEST(SkyTimeline, StopsAndSunFractions) {
    const auto zone = *platform::TimeZone::named("Europe/Berlin");
    const auto day = SkyTimeline::day(1750075200, {52.5, 13.4}, zone);
    // Stops run from fraction 0 to 1 with both ends included, so fewer than two cannot span the
    // day and give an empty list.
    EXPECT_TRUE(day.stops(0).empty());
    EXPECT_TRUE(day.stops(1).empty());
    const auto two = day.stops(2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].fraction, 0);
    EXPECT_DOUBLE_EQ(two[1].fraction, 1);
    ASSERT_TRUE(day.sunriseFraction());
    // The tolerance of 0.01 of a day is about 14 minutes.
    EXPECT_NEAR(*day.sunriseFraction(), (4 + 43.0 / 60) / 24, 0.01); // about 04:43 in Berlin
    EXPECT_LT(*day.sunriseFraction(), *day.sunsetFraction());

    // At 80 degrees north the June sun stays up all day, so there is neither a sunrise nor a
    // sunset to place.
    const auto polar = SkyTimeline::day(1750075200, {80, 15}, zone);
    EXPECT_FALSE(polar.sunriseFraction());
    EXPECT_FALSE(polar.sunsetFraction());
    // Far west of its zone's meridian, the sunset falls after the next midnight.
    const auto far = SkyTimeline::day(1750075200, {52.5, -60}, zone);
    // The fraction is held at the day's end instead of running past 1.
    EXPECT_DOUBLE_EQ(*far.sunsetFraction(), 1);
}

} // namespace
} // namespace tessaly
