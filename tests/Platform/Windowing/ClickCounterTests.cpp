/*
 * Checks how presses are counted into double and triple clicks, and where the time and distance
 * for that come from. ClickCounter takes its limits from DoubleClickSettings, which are chosen
 * from desktop values; those can be read from the text of GNOME's tool or from the raw XSETTINGS
 * property. The tests run tables of cases through each step, and build the property byte by byte
 * in both byte orders so that they can also cut and damage it.
 */
#include "Platform/Windowing/ClickCounter.hpp"
#include "Platform/Windowing/DoubleClickSettings.hpp"
#include "Platform/Windowing/X11/XSettings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessaly::platform {
namespace {

// Two presses make a double click only with the same button on the same window, close enough
// in time and place; a third such press makes a triple.
TEST(ClickCounter, CountsPressesOfOneButtonOnOneWindowCloseInTimeAndPlace) {
    struct Press {
        int button;
        std::int64_t window;
        Point at;
        double time;
    };
    struct Case {
        const char* what;
        std::vector<Press> presses;
        std::vector<int> counts;
    };
    const DoubleClickSettings settings{.interval = 0.4, .distance = 5};
    // Both limits are inclusive and distance is taken on each axis by itself: from (10, 10) to
    // (15, 5) is 5 across and 5 up, which still counts although the straight line is longer than
    // 5. Each press is measured against the one before it, so the triple's last press may lie 6
    // points from the first. A gap of 0.8 seconds starts again at 1.
    const Case cases[] = {
        {"a double click", {{0, 1, {10, 10}, 1.0}, {0, 1, {10, 10}, 1.3}}, {1, 2}},
        {"a triple click, each press near the last", {{0, 1, {10, 10}, 1.0}, {0, 1, {13, 10}, 1.3}, {0, 1, {16, 12}, 1.6}}, {1, 2, 3}},
        {"on the edge of time and place", {{0, 1, {10, 10}, 1.0}, {0, 1, {15, 5}, 1.4}}, {1, 2}},
        {"too slow", {{0, 1, {10, 10}, 1.0}, {0, 1, {10, 10}, 1.41}}, {1, 1}},
        {"too far across", {{0, 1, {10, 10}, 1.0}, {0, 1, {16, 10}, 1.1}}, {1, 1}},
        {"too far up", {{0, 1, {10, 10}, 1.0}, {0, 1, {10, 4}, 1.1}}, {1, 1}},
        {"another button", {{0, 1, {10, 10}, 1.0}, {1, 1, {10, 10}, 1.1}}, {1, 1}},
        {"another window", {{0, 1, {10, 10}, 1.0}, {0, 2, {10, 10}, 1.1}}, {1, 1}},
        {"a clock that went back", {{0, 1, {10, 10}, 5.0}, {0, 1, {10, 10}, 4.9}}, {1, 1}},
        {"a new series after a slow third", {{0, 1, {0, 0}, 1.0}, {0, 1, {0, 0}, 1.2}, {0, 1, {0, 0}, 2.0}, {0, 1, {0, 0}, 2.2}},
         {1, 2, 1, 2}},
        {"the middle button counts too", {{2, 1, {0, 0}, 1.0}, {2, 1, {0, 0}, 1.2}}, {1, 2}},
    };
    for (const auto& c : cases) {
        // Each case gets a new counter, so no press carries over from the case before.
        ClickCounter counter(settings);
        std::vector<int> counts;
        for (const auto& p : c.presses) {
            counts.push_back(counter.press(p.button, p.window, p.at, p.time));
            EXPECT_EQ(counter.count(), counts.back()) << c.what << ": the release carries the press's count";
        }
        EXPECT_EQ(counts, c.counts) << c.what;
    }
}

// The desktop's time and distance come from XSETTINGS, else GNOME's time, else the defaults;
// values no desktop would set are passed over.
TEST(DoubleClickSettings, TakeTheDesktopsValuesInOrderAndPassOverNonsense) {
    struct Case {
        const char* what;
        std::optional<int> time, distance, gnome;
        double scale;
        DoubleClickSettings expected;
    };
    // Fallbacks are compared with a default-constructed value, so the test holds whatever the
    // defaults are.
    const DoubleClickSettings standard;
    // Times are in milliseconds and become seconds, so 250 gives 0.25; distances are pixels
    // divided by the scale, so 10 at scale 2 gives 5. Time and distance fall back separately: a
    // time of -1 is passed over for GNOME's 300, while the distance takes its default.
    const Case cases[] = {
        {"nothing said", {}, {}, {}, 1, standard},
        {"XSETTINGS", 250, 8, 600, 1, {.interval = 0.25, .distance = 8}},
        {"GNOME's time", {}, {}, 600, 1, {.interval = 0.6, .distance = standard.distance}},
        {"pixels at twice the scale", {}, 10, {}, 2, {.interval = standard.interval, .distance = 5}},
        {"zero and negative", 0, -3, 0, 1, standard},
        {"a time of hours", 10'000'000, 100'000, {}, 1, standard},
        {"nonsense in XSETTINGS, GNOME's time", -1, {}, 300, 1, {.interval = 0.3, .distance = standard.distance}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DoubleClickSettings::from(c.time, c.distance, c.gnome, c.scale), c.expected) << c.what;
}

// What GNOME's tool prints for the time, with or without its type; anything else gives none.
TEST(DoubleClickSettings, ReadGnomesPrintedTime) {
    // The number has to be the last thing in the text apart from a line break, so "400ms" gives
    // nothing rather than 400.
    const std::pair<std::string, std::optional<int>> printed[] = {
        {"400\n", 400}, {"int32 250\n", 250}, {"uint32 600", 600}, {"", std::nullopt},
        {"\n", std::nullopt}, {"'fast'\n", std::nullopt}, {"400ms\n", std::nullopt}};
    for (const auto& [text, time] : printed) EXPECT_EQ(DoubleClickSettings::gnomeTimeFrom(text), time) << text;
}

// _XSETTINGS_SETTINGS as a settings manager writes it: integers, a colour, a string.
std::vector<std::uint8_t> property(bool bigEndian, std::int32_t time, std::int32_t distance) {
    std::vector<std::uint8_t> bytes;
    // Writes the lowest size bytes of value in the chosen order: 3 in two bytes is 0, 3 for
    // big-endian and 3, 0 for little-endian.
    const auto card = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(std::uint8_t(value >> 8 * (bigEndian ? size - 1 - i : i)));
    };
    // Pads the whole buffer to a multiple of four. That equals padding the string, because each
    // string written here starts on such a boundary: the 13 characters of "Net/ThemeName" take 16
    // bytes.
    const auto text = [&](const std::string& value) {
        bytes.insert(bytes.end(), value.begin(), value.end());
        while (bytes.size() % 4) bytes.push_back(0);
    };
    // The start shared by all settings: a type byte, an unused byte, the name's length in two
    // bytes, the padded name and a four-byte serial. The value follows, in a form that depends on
    // the type.
    const auto header = [&](int type, const std::string& name) {
        bytes.push_back(std::uint8_t(type));
        bytes.push_back(0);
        card(std::uint32_t(name.size()), 2);
        text(name);
        card(3, 4);
    };
    // The first byte tells the reader the byte order of everything after it; three bytes of
    // padding follow.
    bytes.push_back(bigEndian ? 1 : 0);
    bytes.insert(bytes.end(), 3, 0);
    card(9, 4);
    // The number of settings, which has to match the header calls below.
    card(4, 4);
    header(1, "Net/ThemeName");
    card(7, 4);
    text("Adwaita");
    header(2, "Gtk/Colour");
    card(1, 2), card(2, 2), card(3, 2), card(4, 2);
    header(0, "Net/DoubleClickTime");
    card(std::uint32_t(time), 4);
    // Must stay the last setting: the test that cuts the property short relies on this value being
    // its final four bytes.
    header(0, "Net/DoubleClickDistance");
    card(std::uint32_t(distance), 4);
    return bytes;
}

TEST(XSettings, ReadsIntegerSettingsAndNothingFromBrokenBytes) {
    for (const bool big : {false, true}) {
        const auto bytes = property(big, 321, -7);
        EXPECT_EQ(XSettings::integerIn(bytes, "Net/DoubleClickTime"), 321) << big;
        // The negative value is written through an unsigned cast, so this also checks that the
        // reader restores the sign.
        EXPECT_EQ(XSettings::integerIn(bytes, "Net/DoubleClickDistance"), -7) << big;
        EXPECT_EQ(XSettings::integerIn(bytes, "Net/ThemeName"), std::nullopt) << "a string is no integer";
        EXPECT_EQ(XSettings::integerIn(bytes, "Gtk/Colour"), std::nullopt);
        EXPECT_EQ(XSettings::integerIn(bytes, "Net/Missing"), std::nullopt);
        // Cut anywhere before the value, the property gives nothing rather than reading past
        // its end.
        for (std::size_t size = 0; size + 4 < bytes.size(); ++size)
            EXPECT_EQ(XSettings::integerIn(std::span(bytes).first(size), "Net/DoubleClickDistance"), std::nullopt) << size;
    }
    // Garbage: lengths and counts that run far past the end, an unknown type.
    auto bytes = property(false, 400, 5);
    auto huge = bytes;
    // The count sits at bytes 8 to 11, after the byte order word and the serial. Asking for a name
    // that is not there makes the reader go on past the four real settings to the end of the
    // bytes.
    huge[8] = huge[9] = huge[10] = huge[11] = 0xff; // settings count
    EXPECT_EQ(XSettings::integerIn(huge, "Net/Missing"), std::nullopt);
    auto longName = bytes;
    // The first setting starts at byte 12, which puts its name length at 14 and 15. It now claims
    // 65535 bytes, far more than there are.
    longName[14] = longName[15] = 0xff; // the first name's length
    EXPECT_EQ(XSettings::integerIn(longName, "Net/DoubleClickTime"), std::nullopt);
    auto unknownType = bytes;
    // The length of a value depends on its type, so an unknown type leaves no way to step over it
    // to the later settings, even though those are intact.
    unknownType[12] = 9;
    EXPECT_EQ(XSettings::integerIn(unknownType, "Net/DoubleClickTime"), std::nullopt);
    const std::vector<std::uint8_t> noise(64, 0xa5);
    EXPECT_EQ(XSettings::integerIn(noise, "Net/DoubleClickTime"), std::nullopt);
}

} // namespace
} // namespace tessaly::platform
