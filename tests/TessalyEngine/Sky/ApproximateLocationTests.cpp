/*
 * Checks how a time zone is turned into a rough place on Earth. The coordinate parser is tested
 * first, then the search for a zone's row in a table's text, and then the complete lookup, which
 * goes through a list of table files and falls back to the zone's standard offset when none gives
 * an answer. Temporary files and a path that does not exist stand in for the system's tables, so
 * most results do not depend on the machine; the system table test and the last check of the
 * fallback test do use the installed one.
 */
#include "TessalyEngine/Sky/ApproximateLocation.hpp"

#include "Platform/Foundation/TimeZone.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyEngine/Sky/UtcDate.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::TimeZone;
using testing::utc;

// An unknown identifier is reported and replaced by UTC so that the caller can go on. EXPECT is
// needed here, as ASSERT returns without a value and works only in void functions.
TimeZone zone(const char* identifier) {
    const auto found = TimeZone::named(identifier);
    EXPECT_TRUE(found) << identifier;
    return found.value_or(TimeZone::utc());
}

// Binary mode keeps the bytes exactly as given, which the UTF-8 cases need. The temporary stream
// closes at the end of the statement, so the file is complete before anything reads it.
void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

TEST(ApproximateLocation, ParsesIso6709Coordinates) {
    struct Case {
        const char* text;
        std::optional<SkyCoordinate> expected;
    };
    // Latitude has 4 or 6 digits and longitude 5 or 7, the longer forms adding seconds. So +404251
    // is 40 + 42/60 + 51/3600, about 40.714. The sign covers the minutes as well: -3352 is
    // -33.867, not -33 + 0.867.
    const Case cases[] = {
        {"+4230+00131", SkyCoordinate{42.5, 1 + 31 / 60.0}},
        {"+404251-0740023", SkyCoordinate{40 + 42 / 60.0 + 51 / 3600.0, -(74 + 23 / 3600.0)}},
        {"-3352+15113", SkyCoordinate{-(33 + 52 / 60.0), 151 + 13 / 60.0}},
        {"-0000-00000", SkyCoordinate{0, 0}},
        {"+4230-00131", SkyCoordinate{42.5, -(1 + 31 / 60.0)}},
        {"+4230+0013", std::nullopt},     // three longitude digits only
        {"4230+00131", std::nullopt},     // no leading sign
        {"+42a0+00131", std::nullopt},    // not a digit
        {"+4230+00131 ", std::nullopt},   // trailing space
        {"+4230", std::nullopt},          // no longitude
        {"+423000+001310", std::nullopt}, // odd longitude length
        {"+42300+00131", std::nullopt},   // odd latitude length
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ApproximateLocation::parse(c.text);
        // ASSERT, since the lines below read both values and may do so only when both are present
        // or the case has been skipped.
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << '"' << c.text << '"';
        if (!parsed) continue;
        EXPECT_DOUBLE_EQ(parsed->latitude, c.expected->latitude) << c.text;
        EXPECT_DOUBLE_EQ(parsed->longitude, c.expected->longitude) << c.text;
    }
}

TEST(ApproximateLocation, FindsTheZoneRowOfATable) {
    // Fields are split by tabs, with the coordinate second and the zone third. In the Sydney row
    // empty fields must be dropped before counting, or its coordinate would land in fourth place.
    // The last row has no line end and must still be found.
    const std::string table =
        "# tz zone descriptions\n"
        "#\n"
        "\n"
        "AD\t+4230+00131\tEurope/Andorra\n"
        "XX\tEurope/Short\n"                                       // two fields only
        "\tAU\t\t-3352+15113\tAustralia/Sydney\tNew South Wales\n" // empty fields
        "#US\t+404251-0740023\tAmerica/Commented\n"
        "ZZ\t+99x9+00000\tBroken/Zone\n"
        "ZZ\t+1000+01000\tBroken/Zone\n"
        "US\t+404251-0740023\tAmerica/New_York\tEastern (most areas)";
    struct Case {
        const char* identifier;
        std::optional<SkyCoordinate> expected;
    };
    const Case cases[] = {
        {"Europe/Andorra", SkyCoordinate{42.5, 1 + 31 / 60.0}},
        {"Australia/Sydney", SkyCoordinate{-(33 + 52 / 60.0), 151 + 13 / 60.0}},
        {"America/New_York", SkyCoordinate{40 + 42 / 60.0 + 51 / 3600.0, -(74 + 23 / 3600.0)}},
        {"Europe/Short", std::nullopt},
        {"America/Commented", std::nullopt},
        // The first matching row decides, even when its coordinate is malformed.
        {"Broken/Zone", std::nullopt},
        {"Europe/andorra", std::nullopt}, // exact match only
        {"Europe", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApproximateLocation::coordinate(c.identifier, table), c.expected) << c.identifier;
}

TEST(ApproximateLocation, ReadsTheSystemZoneTable) {
    // Debian's tzdata lists Berlin at +5230+01322.
    const auto berlin = ApproximateLocation::current(zone("Europe/Berlin"), utc(2024, 7, 1));
    // Without a table row Berlin would come out at latitude 0 and longitude 15, from its offset of
    // one hour, so 52.5 shows that the table was really read.
    EXPECT_DOUBLE_EQ(berlin.latitude, 52.5);
    EXPECT_DOUBLE_EQ(berlin.longitude, 13 + 22 / 60.0);
}

TEST(ApproximateLocation, TriesTheTablesInOrder) {
    tessaly::testing::TemporaryDirectory folder;
    const auto garbled = folder / "garbled.tab";
    const auto first = folder / "first.tab";
    const auto second = folder / "second.tab";
    // Not UTF-8 text (a lone 0xFF byte): the table is passed over as unreadable.
    writeFile(garbled, "JP\t+0000+00000\tAsia/Tokyo\n# \xff\n");
    // Paris is in both good tables with different coordinates; the real one here must win over the
    // zeros in the second.
    writeFile(first, "FR\t+4852+00220\tEurope/Paris\n"
                     "DE\t+52x0+01322\tEurope/Berlin\n"); // malformed: go on to the next table
    writeFile(second, "# caf\xc3\xa9, \xe2\x82\xac, \xf0\x9f\x8c\x8d: UTF-8 beyond ASCII reads\n"
                      "FR\t+0000+00000\tEurope/Paris\n"
                      "DE\t+5230+01322\tEurope/Berlin\n"
                      "IN\t+2232+08822\tAsia/Kolkata\n"
                      "JP\t+353916+1394441\tAsia/Tokyo\n");
    // A missing file, a folder and the garbled table come first, so each lookup below has to get
    // past three unreadable entries.
    const std::vector<std::filesystem::path> tables = {folder / "missing.tab", folder.path(),
                                                       garbled, first, second};
    const double date = utc(2024, 7, 1);

    EXPECT_EQ(ApproximateLocation::current(zone("Europe/Paris"), date, tables),
              (SkyCoordinate{48 + 52 / 60.0, 2 + 20 / 60.0}));
    // A malformed row ends the search within its own table but not the search through the list, so
    // Berlin comes from the second table.
    EXPECT_EQ(ApproximateLocation::current(zone("Europe/Berlin"), date, tables),
              (SkyCoordinate{52.5, 13 + 22 / 60.0}));
    EXPECT_EQ(ApproximateLocation::current(zone("Asia/Kolkata"), date, tables),
              (SkyCoordinate{22 + 32 / 60.0, 88 + 22 / 60.0}));
    // The garbled table also has a Tokyo row, with zeros. Getting the real place shows that none
    // of that file is used, not even the valid line ahead of the bad byte.
    EXPECT_EQ(ApproximateLocation::current(zone("Asia/Tokyo"), date, tables),
              (SkyCoordinate{35 + 39 / 60.0 + 16 / 3600.0, 139 + 44 / 60.0 + 41 / 3600.0}));
}

TEST(ApproximateLocation, FallsBackToTheStandardOffset) {
    // No readable table: the longitude of the zone's standard offset, 15 degrees an hour, on the
    // equator; daylight saving never moves it.
    const std::vector<std::filesystem::path> none = {"/nonexistent/zone.tab"};
    struct Case {
        const char* identifier;
        double date, longitude;
    };
    // Kolkata is 5.5 hours * 15 = 82.5. New York in July would give -60 by its clock, but the
    // standard -5 hours give -75. Lord Howe has daylight saving in January, when 11 hours would
    // give 165 instead of 10.5 * 15 = 157.5. The sign in Etc/GMT+12 is reversed by convention: it
    // lies 12 hours behind UTC.
    const Case cases[] = {
        {"UTC", utc(2024, 7, 1), 0},
        {"Etc/GMT", utc(2024, 1, 1), 0},
        {"Asia/Kolkata", utc(2024, 7, 1), 82.5},
        {"America/New_York", utc(2024, 7, 1), -75}, // daylight saving: GMT-4 on the clock
        {"America/New_York", utc(2024, 1, 15), -75},
        {"Australia/Lord_Howe", utc(2024, 1, 15), 157.5}, // half-hour daylight saving
        {"Pacific/Kiritimati", utc(2024, 7, 1), 180},     // GMT+14, clamped from 210
        {"Etc/GMT+12", utc(2024, 7, 1), -180},
    };
    for (const Case& c : cases) {
        const auto guess = ApproximateLocation::current(zone(c.identifier), c.date, none);
        // Exact comparison works because these offsets are whole or half hours, and their products
        // with 15 have no rounding error.
        EXPECT_EQ(guess, (SkyCoordinate{0, c.longitude})) << c.identifier;
    }

    // Zones without a row in the system's table take the same way.
    EXPECT_EQ(ApproximateLocation::current(zone("UTC"), utc(2024, 7, 1)), (SkyCoordinate{0, 0}));
}

} // namespace
} // namespace tessaly
