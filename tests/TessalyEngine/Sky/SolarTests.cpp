#include "TessalyEngine/Sky/Solar.hpp"

#include "tests/TessalyEngine/Sky/UtcDate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace tessaly {
namespace {

using testing::utc;

constexpr double kMinute = 60;

TEST(Solar, EpochOfTheEquations) {
    // 2000-01-01 12:00 UTC is Julian century 0.
    const double date = utc(2000, 1, 1, 12);
    const auto orbit = Solar::orbit(date);
    EXPECT_NEAR(orbit.declination, -23.03, 0.005);
    EXPECT_NEAR(orbit.equationOfTime, -3.30, 0.005);

    const auto position = Solar::position(date, 0, 0);
    EXPECT_NEAR(position.elevation, 66.95, 0.005);
    EXPECT_NEAR(position.azimuth, 178.06, 0.005);
    EXPECT_NEAR(position.hourAngle, -0.83, 0.005);
}

TEST(Solar, AgreesWithPublishedAlmanacValues) {
    // At the solstices the declination is the obliquity, at the equinox zero; the equation of
    // time peaks near +16.4 minutes in early November and bottoms near -14.2 in mid February.
    struct Case {
        const char* name;
        double date, declination, equationOfTime;
    };
    const Case cases[] = {
        {"June solstice 2024", utc(2024, 6, 20, 20, 51), 23.44, -1.7},
        {"December solstice 2024", utc(2024, 12, 21, 9, 21), -23.44, 1.6},
        {"March equinox 2024", utc(2024, 3, 20, 3, 6), 0.0, -7.6},
    };
    for (const Case& c : cases) {
        const auto orbit = Solar::orbit(c.date);
        EXPECT_NEAR(orbit.declination, c.declination, 0.05) << c.name;
        EXPECT_NEAR(orbit.equationOfTime, c.equationOfTime, 0.25) << c.name;
    }
    EXPECT_NEAR(Solar::orbit(utc(2024, 11, 3, 12)).equationOfTime, 16.4, 0.1);
    EXPECT_NEAR(Solar::orbit(utc(2024, 2, 11, 12)).equationOfTime, -14.2, 0.1);

    // London on midsummer day: the sun culminates at about 61.9 degrees due south.
    const auto times = Solar::times(utc(2024, 6, 21, 12), 51.5074, -0.1278);
    ASSERT_TRUE(times);
    const auto noon = Solar::position(times->solarNoon, 51.5074, -0.1278);
    EXPECT_NEAR(noon.elevation, 90 - (51.5074 - 23.43), 0.05);
    EXPECT_NEAR(noon.azimuth, 180, 0.3);
    EXPECT_NEAR(noon.hourAngle, 0, 0.02);
}

TEST(Solar, SunTimesOfKnownPlaces) {
    // Published rise and set times, to within two minutes (the equations are low precision and
    // almanacs round to the minute).
    struct Case {
        const char* name;
        double around, latitude, longitude, sunrise, sunset;
    };
    const Case cases[] = {
        {"London, midsummer", utc(2024, 6, 21, 12), 51.5074, -0.1278, utc(2024, 6, 21, 3, 43),
         utc(2024, 6, 21, 20, 21)},
        {"New York, midwinter", utc(2024, 12, 21, 17), 40.7128, -74.0060, utc(2024, 12, 21, 12, 16),
         utc(2024, 12, 21, 21, 32)},
        {"Sydney, midsummer", utc(2024, 12, 21, 2), -33.8688, 151.2093, utc(2024, 12, 20, 18, 41),
         utc(2024, 12, 21, 9, 5)},
    };
    for (const Case& c : cases) {
        const auto times = Solar::times(c.around, c.latitude, c.longitude);
        ASSERT_TRUE(times) << c.name;
        EXPECT_NEAR(times->sunrise, c.sunrise, 2 * kMinute) << c.name;
        EXPECT_NEAR(times->sunset, c.sunset, 2 * kMinute) << c.name;
        EXPECT_NEAR(Solar::position(times->sunrise, c.latitude, c.longitude).elevation, -0.833,
                    0.05)
            << c.name;
    }
}

TEST(Solar, ChoosesTheSolarDayWhoseNoonIsNearest) {
    // Far west: the first noon estimate lies more than twelve hours ahead, so the day before is
    // taken.
    const auto west = Solar::times(utc(2024, 3, 20, 0, 30), 0, -170);
    ASSERT_TRUE(west);
    EXPECT_NEAR(west->sunrise, utc(2024, 3, 19, 17, 24), kMinute);
    EXPECT_NEAR(west->solarNoon, utc(2024, 3, 19, 23, 27), kMinute);
    EXPECT_NEAR(west->sunset, utc(2024, 3, 20, 5, 30), kMinute);

    // Far east: the estimate lies more than twelve hours behind, so the next day is taken.
    const auto east = Solar::times(utc(2024, 3, 20, 23, 30), 0, 170);
    ASSERT_TRUE(east);
    EXPECT_NEAR(east->solarNoon, utc(2024, 3, 21, 0, 47), kMinute);

    for (const double around : {utc(2024, 3, 20, 0, 30), utc(2024, 3, 20, 23, 30)})
        for (const double longitude : {-179.9, -90.0, 0.0, 90.0, 179.9}) {
            const auto times = Solar::times(around, 10, longitude);
            ASSERT_TRUE(times);
            EXPECT_LE(std::abs(times->solarNoon - around), 43200) << longitude;
        }
}

TEST(Solar, PolarDayAndNight) {
    struct Case {
        const char* name;
        double around, latitude;
        bool hasTimes;
    };
    const Case cases[] = {
        {"65.7 N at midsummer still sets", utc(2024, 6, 21, 12), 65.7, true},
        {"66 N at midsummer: midnight sun", utc(2024, 6, 21, 12), 66, false},
        {"67 N at midwinter: a short day", utc(2024, 12, 21, 12), 67, true},
        {"78 N at midwinter: polar night", utc(2024, 12, 21, 12), 78, false},
        {"north pole in spring", utc(2024, 4, 1, 12), 90, false},
        {"north pole in autumn", utc(2024, 10, 1, 12), 90, false},
        {"south pole at the equinox", utc(2024, 3, 20, 3), -90, false},
        {"south pole at midsummer", utc(2024, 12, 21, 12), -90, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Solar::times(c.around, c.latitude, 0).has_value(), c.hasTimes) << c.name;

    const auto arctic = Solar::times(utc(2024, 6, 21, 12), 65.7, 0);
    ASSERT_TRUE(arctic);
    EXPECT_NEAR(arctic->sunrise, utc(2024, 6, 21, 0, 13), kMinute);
    EXPECT_NEAR(arctic->sunset, utc(2024, 6, 21, 23, 49), kMinute);

    const auto winter = Solar::times(utc(2024, 12, 21, 12), 67, 0);
    ASSERT_TRUE(winter);
    EXPECT_NEAR(winter->sunset - winter->sunrise, 90 * kMinute, 10 * kMinute);
}

TEST(Solar, AnglesStayInTheirRanges) {
    // Sweep a year in odd steps over places from pole to pole, including the exact instant of
    // true solar midnight.
    for (double date = utc(2024, 1, 1); date < utc(2025, 1, 1); date += 86400 * 3.7 + 1234.5)
        for (const double latitude : {-90.0, -66.5, -23.4, 0.0, 23.4, 45.0, 89.9, 90.0}) {
            const auto p = Solar::position(date, latitude, 37.5);
            ASSERT_GE(p.azimuth, 0);
            ASSERT_LT(p.azimuth, 360);
            ASSERT_GE(p.hourAngle, -180);
            ASSERT_LT(p.hourAngle, 180);
            ASSERT_GE(p.elevation, -90);
            ASSERT_LE(p.elevation, 90);
        }

    // True solar midnight at longitude 0 on 2000-01-01: the equation of time then is about
    // -3.3 minutes, so midnight falls near 00:03:18 UTC.
    const double date = utc(2000, 1, 1);
    const double midnight = date - Solar::orbit(date).equationOfTime * 60;
    const auto p = Solar::position(midnight, 0, 0);
    EXPECT_TRUE(p.hourAngle < -179.9 || p.hourAngle > 179.9);
    EXPECT_LT(p.hourAngle, 180);
}

TEST(Solar, ZenithAndNadirStayNumbers) {
    // With latitude equal to the declination at solar noon the sun stands overhead; at the
    // antipode it is at the nadir. The cosine may round past 1 and must be clamped.
    const double date = utc(2024, 6, 21, 12);
    const auto orbit = Solar::orbit(date);
    const double longitude = -(orbit.equationOfTime) / 4; // noon at `date`
    const auto overhead = Solar::position(date, orbit.declination, longitude);
    EXPECT_FALSE(std::isnan(overhead.elevation));
    EXPECT_NEAR(overhead.elevation, 90, 0.01);
    const auto below = Solar::position(date, -orbit.declination, longitude + 180);
    EXPECT_FALSE(std::isnan(below.elevation));
    EXPECT_NEAR(below.elevation, -90, 0.01);
}

} // namespace
} // namespace tessaly
