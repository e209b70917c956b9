/*
 * Checks TimeZone's lookup by name, its offsets and daylight saving flags at two fixed instants,
 * its list of identifiers and its choice of the current zone. The current zone depends on the
 * process-wide TZ variable, so those cases run under a guard that restores it. The zone data comes
 * from the system, so the list is tested for size, order and a few members, not for exact
 * contents.
 */
#include "Platform/Foundation/TimeZone.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace tessaly::platform;

namespace {

// 2025-01-15 12:00 UTC and 2025-07-15 12:00 UTC.
constexpr double kWinter = 1736942400;
constexpr double kSummer = 1752580800;

// Sets TZ for its lifetime, or unsets it when given null, and restores the earlier value or its
// absence afterwards.
class ScopedTZ {
public:
    explicit ScopedTZ(const char* value) {
        if (const char* old = std::getenv("TZ")) mOld = old;
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
    }
    ~ScopedTZ() {
        if (mOld)
            setenv("TZ", mOld->c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    std::optional<std::string> mOld;
};

} // namespace

TEST(TimeZone, OffsetsFollowDaylightSaving) {
    struct Case {
        const char* zone;
        double date;
        int offset;
        bool daylight;
    };
    // Offsets are seconds east of GMT and include daylight saving: New York is -5 h, or -18000, in
    // January and -14400 in July. Sydney has its summer time in January, 11 h or 39600. Kolkata's
    // 19800 is five and a half hours, so offsets need not be whole hours.
    const Case cases[] = {
        {"Europe/Berlin", kWinter, 3600, false},
        {"Europe/Berlin", kSummer, 7200, true},
        {"America/New_York", kWinter, -18000, false},
        {"America/New_York", kSummer, -14400, true},
        {"Australia/Sydney", kWinter, 39600, true},
        {"Asia/Kolkata", kSummer, 19800, false},
        {"UTC", kSummer, 0, false},
    };
    for (const auto& [name, date, offset, daylight] : cases) {
        const auto zone = TimeZone::named(name);
        ASSERT_TRUE(zone.has_value()) << name;
        EXPECT_EQ(zone->identifier(), name);
        EXPECT_EQ(zone->secondsFromGMT(date), offset) << name << " at " << date;
        EXPECT_EQ(zone->isDaylightSavingTime(date), daylight) << name << " at " << date;
    }
}

TEST(TimeZone, UnknownNamesHaveNoZone) {
    // The last name has a trailing space and a lower-case start, so near misses must not match.
    for (const char* name : {"", "Mars/Olympus_Mons", "Etc/Unknown", "europe/berlin "})
        EXPECT_FALSE(TimeZone::named(name).has_value()) << '"' << name << '"';
}

TEST(TimeZone, KnownIdentifiersAreSortedAndUsable) {
    const auto& identifiers = TimeZone::knownIdentifiers();
    EXPECT_GT(identifiers.size(), 300u);
    // The binary searches below need this order.
    EXPECT_TRUE(std::is_sorted(identifiers.begin(), identifiers.end()));
    for (const char* expected : {"Europe/Paris", "America/Los_Angeles", "Pacific/Auckland"})
        EXPECT_TRUE(std::binary_search(identifiers.begin(), identifiers.end(), expected))
            << expected;
    for (const auto& identifier : identifiers)
        EXPECT_TRUE(TimeZone::named(identifier).has_value()) << identifier;
}

TEST(TimeZone, CurrentZoneComesFromTZ) {
    struct Case {
        const char* tz;
        const char* expected;
    };
    // A leading colon, a zoneinfo folder path and a "posix/" prefix are each stripped down to the
    // plain identifier.
    for (const auto& [tz, expected] :
         {Case{"Asia/Tokyo", "Asia/Tokyo"}, Case{":Europe/Lisbon", "Europe/Lisbon"},
          Case{"/usr/share/zoneinfo/America/Chicago", "America/Chicago"},
          Case{"posix/Africa/Nairobi", "Africa/Nairobi"}}) {
        ScopedTZ scope(tz);
        EXPECT_EQ(TimeZone::current().identifier(), expected) << tz;
    }
    // A TZ that names no zone falls back to the system's setting, which is always some zone.
    ScopedTZ nonsense("Nowhere/Special");
    // The fallback zone differs between machines, so the test asks just that its identifier can be
    // looked up.
    EXPECT_TRUE(TimeZone::named(TimeZone::current().identifier()).has_value());
}
