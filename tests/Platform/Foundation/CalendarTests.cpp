#include "Platform/Foundation/Calendar.hpp"

#include <gtest/gtest.h>

using namespace tessaly::platform;

namespace {

Calendar calendarIn(const char* zone) {
    return Calendar(*TimeZone::named(zone));
}

DateComponents wallTime(int year, int month, int day, int hour = 0) {
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    return components;
}

} // namespace

TEST(Calendar, ComponentsOfADateInAZone) {
    struct Case {
        const char* zone;
        double date;
        DateComponents expected;
    };
    const Case cases[] = {
        // 2025-03-01 04:30:15 UTC: a Saturday, day 60 of a common year.
        {"UTC", 1740803415, {2025, 3, 1, 4, 30, 15, 7, 60}},
        // The same moment is still Friday 28 February in New York.
        {"America/New_York", 1740803415, {2025, 2, 28, 23, 30, 15, 6, 59}},
        // 2024-12-31 23:59:59 UTC is day 366 of a leap year, and already 2025 in Tokyo.
        {"UTC", 1735689599, {2024, 12, 31, 23, 59, 59, 3, 366}},
        {"Asia/Tokyo", 1735689599, {2025, 1, 1, 8, 59, 59, 4, 1}},
        // Before 1970.
        {"UTC", -86400.5, {1969, 12, 30, 23, 59, 59, 3, 364}},
    };
    for (const auto& [zone, date, expected] : cases)
        EXPECT_EQ(calendarIn(zone).components(date), expected) << zone << " at " << date;
}

TEST(Calendar, DatesFromComponentsRoundTripAndCarryOver) {
    const auto berlin = calendarIn("Europe/Berlin");
    for (double date : {0.0, 1740803415.0, 1711846800.0, 1729990800.0, -1e9})
        EXPECT_EQ(berlin.date(berlin.components(date)), date) << date;
    // Month 13 and day 0 carry over into the neighbouring year and month.
    EXPECT_EQ(berlin.date(wallTime(2024, 13, 1)), berlin.date(wallTime(2025, 1, 1)));
    EXPECT_EQ(berlin.date(wallTime(2025, 3, 0)), berlin.date(wallTime(2025, 2, 28)));
    // Wall times around daylight-saving changes: skipped ones move forward, repeated ones are
    // the later occurrence.
    auto skipped = wallTime(2025, 3, 30, 2);
    skipped.minute = 30;
    EXPECT_EQ(berlin.date(skipped), berlin.date(wallTime(2025, 3, 30, 3)) + 1800);
    EXPECT_EQ(berlin.date(wallTime(2025, 10, 26, 2)), 1761440400); // 01:00 UTC, after falling back
}

TEST(Calendar, StartOfDayAndAddingDaysAcrossDaylightSaving) {
    const auto berlin = calendarIn("Europe/Berlin");
    // 2025-03-30 is 23 hours long in Berlin: clocks go from 02:00 to 03:00.
    const double noon = berlin.date(wallTime(2025, 3, 30, 12));
    const double start = berlin.startOfDay(noon);
    EXPECT_EQ(berlin.components(start), (DateComponents{2025, 3, 30, 0, 0, 0, 1, 89}));
    const double nextStart = berlin.addingDays(start, 1);
    EXPECT_EQ(nextStart - start, 23 * 3600);
    EXPECT_EQ(berlin.addingDays(noon, -1), noon - 86400 + 3600);
    EXPECT_EQ(berlin.startOfDay(start), start);

    // Where midnight itself was skipped, the day starts at the first hour that exists
    // (Santiago, 2024-09-08: 00:00 became 01:00).
    const auto santiago = calendarIn("America/Santiago");
    const double morning = santiago.date(wallTime(2024, 9, 8, 10));
    const auto first = santiago.components(santiago.startOfDay(morning));
    EXPECT_EQ(first.day, 8);
    EXPECT_EQ(first.hour, 1);
}
