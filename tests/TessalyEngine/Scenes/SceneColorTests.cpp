/*
 * Checks how scene colours are read and written, their contrast and hue arithmetic, the colours
 * drawn from a seeded generator, and the backgrounds made of two colours. Most tests walk a table
 * of inputs and compare the outcome with a colour, a text or nullopt. The tests of random colours
 * also compare the generator's state afterwards, because one draw more or less would change
 * whatever is drawn next from the same seed.
 */
#include "TessalyEngine/Scenes/SceneBackground.hpp"
#include "TessalyEngine/Scenes/SceneColor.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tessaly {
namespace {

// Channels run from 0 to 1. The comparisons are exact, so 0x80 is written as the division 128 /
// 255 and not as a rounded decimal.
const SceneColor kOrange{1, 128.0 / 255, 0};

TEST(SceneColor, StrictReader) {
    // Blank space around the text is accepted when there is a "#", including the no-break and the
    // ideographic space.
    for (const char* text : {"#FF8000", "ff8000", "#ff8000", "  #ff8000 ", "\t#ff8000",
                             "\u00A0#ff8000\u3000"}) {
        const auto colour = SceneColor::parsing(text);
        ASSERT_TRUE(colour) << "'" << text << "'";
        EXPECT_EQ(*colour, kOrange) << "'" << text << "'";
    }
    // Without a "#" blank space is refused, and a line end is refused even with one. There must be
    // exactly six hex digits: "+ff800" has six characters, but one is a sign.
    for (const char* text : {" ff8000", "ff8000 ", "#ff800", "#ff80000", "#ggg000", "", "#",
                             "##ff8000", "#ff8000\n", "+ff800"}) {
        EXPECT_FALSE(SceneColor::parsing(text)) << "'" << text << "'";
    }
}

TEST(SceneColor, LenientReader) {
    struct Case {
        const char* text;
        SceneColor colour;
    };
    // The text is read as one hex number and its low 24 bits are the colour: "fff" is 0x000fff, so
    // red 0, green 15 and blue 255, and "12ff8000" loses its leading 12. Text that is no number,
    // is negative or needs more than 32 bits gives black.
    for (const auto& c : {Case{"", {0, 0, 0}}, Case{"#zz0000", {0, 0, 0}}, Case{"-1", {0, 0, 0}},
                          Case{"+ff8000", kOrange}, Case{"#ff8000", kOrange},
                          Case{"fff", {0, 15.0 / 255, 1}}, Case{"12ff8000", kOrange},
                          Case{"1ffffffff", {0, 0, 0}}, Case{"# ff8000", {0, 0, 0}},
                          Case{"##ff8000", {0, 0, 0}}}) {
        EXPECT_EQ(SceneColor::fromHex(c.text), c.colour) << "'" << c.text << "'";
    }
}

TEST(SceneColor, HexText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        SceneColor colour;
        const char* hex;
    };
    // Channels are clamped, and a NaN counts as 0. 0.5 * 255 = 127.5 rounds up to 128, which is 80
    // in hex.
    for (const auto& c : {Case{{1.2, -0.1, nan}, "#ff0000"}, Case{{0.5, 0.5, 0.5}, "#808080"},
                          Case{kOrange, "#ff8000"}, Case{{0, 1.0 / 255, 171.0 / 255}, "#0001ab"}}) {
        EXPECT_EQ(c.colour.hex(), c.hex);
    }
}

TEST(SceneColor, Palettes) {
    const auto spaced = SceneColor::palette("#ff0000, #00ff00");
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->size(), 2u);
    EXPECT_FALSE(SceneColor::palette("ff0000, 00ff00")); // a space before a colour without "#"

    std::string twelve;
    // Twelve colours are the most a palette takes; a thirteenth makes the whole text unreadable
    // instead of being cut off.
    for (int i = 0; i < 12; ++i) twelve += (i ? "," : "") + std::string("#102030");
    EXPECT_EQ(SceneColor::palette(twelve)->size(), 12u);
    EXPECT_FALSE(SceneColor::palette(twelve + ",#102030"));

    // Empty entries are skipped, but a text with nothing else in it is no palette.
    const auto gappy = SceneColor::palette(",#ff0000,,#0000ff,");
    ASSERT_TRUE(gappy);
    EXPECT_EQ(*gappy, (std::vector<SceneColor>{{1, 0, 0}, {0, 0, 1}}));
    EXPECT_FALSE(SceneColor::palette("ff"));
    EXPECT_FALSE(SceneColor::palette(""));
    EXPECT_FALSE(SceneColor::palette(",,"));
}

TEST(SceneColor, LuminanceContrastAndReadable) {
    const SceneColor white{1, 1, 1};
    const SceneColor black{0, 0, 0};
    EXPECT_DOUBLE_EQ(white.luminance(), 1);
    // (1 + 0.05) / (0 + 0.05) = 21, the highest contrast there is, whichever colour comes first.
    EXPECT_DOUBLE_EQ(white.contrast(black), 21);
    EXPECT_DOUBLE_EQ(black.contrast(white), 21);
    EXPECT_EQ(white.readable(white, 4.5), SceneColor::fromHex("#16181d"));
    EXPECT_EQ(white.readable(black, 4.5), white);
    EXPECT_EQ(black.readable(black, 4.5), SceneColor::fromHex("#fbfaf5"));
}

TEST(SceneColor, FromHue) {
    struct Case {
        double hue, saturation, lightness;
        const char* hex;
    };
    // Hue is counted in turns and wraps both ways: -1/3 is the same as 2/3, and 2.5 the same as
    // 0.5. With no saturation the hue has no effect: 0.25 * 255 = 63.75 rounds to 64, or 40 in
    // hex.
    for (const auto& c : {Case{0, 1, 0.5, "#ff0000"}, Case{1.0 / 3, 1, 0.5, "#00ff00"},
                          Case{-1.0 / 3, 1, 0.5, "#0000ff"}, Case{2.5, 1, 0.5, "#00ffff"},
                          Case{0.1, 0, 0.25, "#404040"}}) {
        EXPECT_EQ(SceneColor::fromHue(c.hue, c.saturation, c.lightness).hex(), c.hex)
            << "hue = " << c.hue;
    }
}

TEST(SceneColor, HarmonyOfOneColour) {
    // A count of 0 or 1 gives one colour of the base hue from exactly five draws.
    for (int count : {0, 1}) {
        SceneRandom g(11);
        SceneRandom expected(11);
        // The draws must stay in this order. The second and fourth do not affect a single colour
        // but are still taken; the third sets a saturation from 0.35 to 0.7, the fifth a lightness
        // from 0.4 to 0.82.
        const double base = expected.unit();
        expected.unit();
        const double sat = 0.35 + 0.35 * expected.unit();
        expected.unit();
        const double light = 0.4 + (0.82 - 0.4) * expected.unit();
        const auto colours = SceneColor::harmony(count, g);
        ASSERT_EQ(colours.size(), 1u);
        EXPECT_EQ(colours[0], SceneColor::fromHue(std::fmod(base, 1.0), sat, light));
        EXPECT_EQ(g, expected);
    }
}

std::string hexes(const std::vector<SceneColor>& colours) {
    std::string text;
    for (const auto& colour : colours) text += (text.empty() ? "" : ",") + colour.hex();
    return text;
}

TEST(SceneColor, PinnedRandomColours) {
    SceneRandom pleasant(2024);
    EXPECT_EQ(SceneColor::pleasant(pleasant).hex(), "#976f36");

    // Seed 5 alternates with the complement at odd positions; seed 1 steps along the hue. A
    // complement costs no offset draw, so the generators end at different places.
    struct Case {
        std::uint64_t seed;
        const char* palette;
        int draws;
    };
    // Three draws come first, then two for each colour, an offset and a lightness: 4 * 2 = 8. Two
    // complements save an offset each, which leaves 6.
    for (const auto& c : {Case{5, "#9064ba,#cfe2bd,#bd6aa9,#a6c985", 3 + 6},
                          Case{1, "#b694dc,#cc6dcf,#dd99db,#d37aab", 3 + 8},
                          Case{9, "#732bba,#abe077,#cc2f72,#bae590", 3 + 6}}) {
        SceneRandom g(c.seed);
        EXPECT_EQ(hexes(SceneColor::harmony(4, g)), c.palette) << "seed " << c.seed;
        SceneRandom counted(c.seed);
        for (int i = 0; i < c.draws; ++i) counted.next();
        EXPECT_EQ(g, counted) << "seed " << c.seed;
    }

    // A pleasant colour and a background take three and four draws.
    SceneRandom counted(2024);
    for (int i = 0; i < 3; ++i) counted.next();
    // This generator has not been touched since the pleasant colour at the top of the test.
    EXPECT_EQ(pleasant, counted);

    SceneRandom light(3);
    EXPECT_EQ(SceneBackground::random(light).value(), "gradient:#b6b0d1,#7b6fac");
    SceneRandom dark(9);
    EXPECT_EQ(SceneBackground::random(dark).value(), "gradient:#24192f,#0b080e");
    SceneRandom fourDraws(9);
    for (int i = 0; i < 4; ++i) fourDraws.next();
    EXPECT_EQ(dark, fourDraws);
}

TEST(SceneBackground, Reading) {
    struct Case {
        const char* text;
        std::optional<SceneBackground> background;
    };
    const SceneColor a = SceneColor::fromHex("14172a");
    const SceneColor b = SceneColor::fromHex("04050a");
    // The word before the colon is case-sensitive, and a gradient needs exactly two colours. A
    // solid background is one whose two ends are equal.
    for (const auto& c : {Case{"solid:14172a", SceneBackground{a, a}},
                          Case{"solid:#14172a", SceneBackground{a, a}},
                          Case{"Solid:#14172a", std::nullopt}, Case{"solid:#1417", std::nullopt},
                          Case{"gradient:#14172a,#04050a", SceneBackground{a, b}},
                          Case{"gradient:#14172a", std::nullopt},
                          Case{"gradient:#14172a,#04050a,#000000", std::nullopt},
                          Case{"", std::nullopt}, Case{"#14172a", std::nullopt}}) {
        EXPECT_EQ(SceneBackground::parsing(c.text), c.background) << "'" << c.text << "'";
    }
}

TEST(SceneBackground, ValueText) {
    for (const char* text : {"gradient:#14172a,#04050a", "solid:#14172a"}) {
        EXPECT_EQ(SceneBackground::parsing(text)->value(), text);
    }
    EXPECT_EQ(SceneBackground::parsing("solid:14172A")->value(), "solid:#14172a");
    // Nothing but the two colours is kept, so a gradient with equal ends is written as a solid
    // one.
    EXPECT_EQ(SceneBackground::parsing("gradient:#14172a,#14172a")->value(), "solid:#14172a");
}

} // namespace
} // namespace tessaly
