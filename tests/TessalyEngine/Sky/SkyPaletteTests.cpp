/*
 * Pins down the functions that turn the sun's elevation, in degrees, into sky colours, star and
 * sun visibility, sunlight, glow and the sun's place and size. The functions are called statically
 * and the tests share no state, so they can run in any order. Most tests walk a table of inputs
 * with hand-worked results, picking the ends of a range, points between them and values past them.
 * Changing a colour, threshold or curve in the palette therefore means working out the matching
 * rows again.
 */
#include "TessalyEngine/Sky/SkyPalette.hpp"

#include "TessalyEngine/Sky/Solar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

// The tolerance of 1e-12 absorbs rounding in the interpolation but no visible change of colour.
// EXPECT rather than ASSERT lets one failure report every channel that is off, with `what` naming
// the case.
void expectColorNear(const SkyColor& actual, const SkyColor& expected, const std::string& what) {
    EXPECT_NEAR(actual.red, expected.red, 1e-12) << what;
    EXPECT_NEAR(actual.green, expected.green, 1e-12) << what;
    EXPECT_NEAR(actual.blue, expected.blue, 1e-12) << what;
}

TEST(SkyPalette, LookInterpolatesBetweenKeyframes) {
    struct Case {
        double elevation;
        SkyColor zenith, mid, horizon;
    };
    const Case cases[] = {
        // At a keyframe its colours come back unchanged.
        {35, {0.12, 0.34, 0.76}, {0.25, 0.5, 0.87}, {0.62, 0.79, 0.95}},
        {15, {0.12, 0.335, 0.74}, {0.31, 0.54, 0.87}, {0.72, 0.83, 0.93}},
        {-3, {0.08, 0.14, 0.36}, {0.28, 0.32, 0.52}, {0.68, 0.47, 0.48}},
        {-18, {0.007, 0.012, 0.042}, {0.014, 0.025, 0.075}, {0.032, 0.05, 0.125}},
        // Halfway between the 2 and 0 keyframes, and a quarter of the way from -12 to -9.
        {1, {0.135, 0.245, 0.53}, {0.45, 0.49, 0.685}, {0.905, 0.68, 0.52}},
        {-11.25, {0.019, 0.0335, 0.11}, {0.04375, 0.06975, 0.1825}, {0.10375, 0.13, 0.27}},
        {25, {0.12, 0.3375, 0.75}, {0.28, 0.52, 0.87}, {0.67, 0.81, 0.94}},
    };
    for (const Case& c : cases) {
        const auto look = SkyPalette::look(c.elevation);
        const auto label = "elevation " + std::to_string(c.elevation);
        expectColorNear(look.zenith, c.zenith, label + " zenith");
        expectColorNear(look.mid, c.mid, label + " mid");
        expectColorNear(look.horizon, c.horizon, label + " horizon");
    }
}

// Exact equality is meant here: outside -18 to 35 the end look is returned, not extrapolated. NaN
// has to give the look at 35.
TEST(SkyPalette, LookHoldsBeyondTheTable) {
    EXPECT_EQ(SkyPalette::look(50), SkyPalette::look(35));
    EXPECT_EQ(SkyPalette::look(90), SkyPalette::look(35));
    EXPECT_EQ(SkyPalette::look(-40), SkyPalette::look(-18));
    EXPECT_EQ(SkyPalette::look(-90), SkyPalette::look(-18));
    EXPECT_EQ(SkyPalette::look(std::numeric_limits<double>::quiet_NaN()), SkyPalette::look(35));
}

TEST(SkyPalette, StarAndSunVisibility) {
    struct Case {
        double elevation, stars, sun;
    };
    // Stars rise linearly from 0 at -4 to 1 at -12, so -6 gives 2/8 = 0.25. The sun fades between
    // -1.7 and -3, with 0.5 at the midpoint, -2.35; it is gone before the first star shows.
    const Case cases[] = {
        {20, 0, 1},   {-1.7, 0, 1}, {-2.35, 0, 0.5}, {-3, 0, 0},    {-4, 0, 0},
        {-8, 0.5, 0}, {-12, 1, 0},  {-30, 1, 0},     {-6, 0.25, 0},
    };
    for (const Case& c : cases) {
        const auto look = SkyPalette::look(c.elevation);
        EXPECT_NEAR(look.starVisibility, c.stars, 1e-12) << c.elevation;
        EXPECT_NEAR(look.sunVisibility, c.sun, 1e-12) << c.elevation;
    }
}

TEST(SkyPalette, Sunlight) {
    struct Case {
        double elevation;
        SkyColor expected;
    };
    // The rows for 90 and 30 agree, as do those for -10 and -20, because the colour is held past
    // both ends.
    const Case cases[] = {
        {90, {1.0, 0.97, 0.9}},   {30, {1.0, 0.97, 0.9}},   {20, {1.0, 0.935, 0.81}},
        {2, {1.0, 0.64, 0.32}},   {0, {1.0, 0.52, 0.18}},   {-7, {0.96, 0.43, 0.15}},
        {-10, {0.92, 0.4, 0.16}}, {-20, {0.92, 0.4, 0.16}},
    };
    for (const Case& c : cases)
        expectColorNear(SkyPalette::sunlight(c.elevation), c.expected,
                        "elevation " + std::to_string(c.elevation));
}

TEST(SkyPalette, SunPointAndRadius) {
    struct PointCase {
        double hourAngle, elevation, x, y;
    };
    // The height is sin(elevation) * 0.86 + 0.04, with the elevation held at -8 from below. That
    // puts the lowest point at about -0.08, which -30 must give as well.
    const double lowest = std::sin(-8 * 3.141592653589793 / 180) * 0.86 + 0.04;
    // Across, x is 0.5 + hourAngle / 220, clamped to -0.1...1.1: -55 gives 0.25, while 179 would
    // give 1.31 and stops at 1.1.
    const PointCase points[] = {
        {-180, 0, -0.1, 0.04}, {0, 90, 0.5, 0.9},    {110, 0, 1.0, 0.04},   {179, 0, 1.1, 0.04},
        {-55, 30, 0.25, 0.47}, {0, -8, 0.5, lowest}, {0, -30, 0.5, lowest},
    };
    for (const auto& c : points) {
        // The 123 is the same in each case, so the expected points depend on elevation and hour
        // angle alone.
        const auto point = SkyPalette::sunPoint(SolarPosition{c.elevation, 123, c.hourAngle});
        EXPECT_NEAR(point.x, c.x, 1e-12) << c.hourAngle;
        EXPECT_NEAR(point.y, c.y, 1e-12) << c.elevation;
    }

    struct RadiusCase {
        double elevation, radius;
    };
    // The radius shrinks linearly from 0.028 at 0 to 0.017 at 25, hence 0.0225 at 12.5.
    for (const auto& c : {RadiusCase{-20, 0.028}, RadiusCase{0, 0.028}, RadiusCase{12.5, 0.0225},
                          RadiusCase{25, 0.017}, RadiusCase{60, 0.017}})
        EXPECT_NEAR(SkyPalette::sunRadius(c.elevation), c.radius, 1e-12) << c.elevation;
}

TEST(SkyPalette, HorizonGlow) {
    struct Case {
        double elevation, glow;
    };
    // The glow is a bell curve peaking at 0.5, with a spread of 3.2 below and 4.5 above. At -10
    // and 14 the bare curve would still be about 0.005 and 0.011, so the zeros there check a hard
    // cut-off.
    const Case cases[] = {
        {-10, 0},
        {14, 0},
        {-20, 0},
        {40, 0},
        {0.5, 1},
        {-2.7, std::exp(-0.5)}, // one spread below the peak on the night side
        {5, std::exp(-0.5)},    // and one (wider) spread above it
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SkyPalette::horizonGlow(c.elevation), c.glow, 1e-12) << c.elevation;

    expectColorNear(SkyPalette::horizonGlowColor(0), {1.0, 0.45, 0.25}, "at the horizon");
    expectColorNear(SkyPalette::horizonGlowColor(4), {1.0, 0.575, 0.315}, "halfway up");
    expectColorNear(SkyPalette::horizonGlowColor(20), {1.0, 0.70, 0.38}, "high");
    expectColorNear(SkyPalette::horizonGlowColor(-3), {0.925, 0.415, 0.335}, "halfway down");
    expectColorNear(SkyPalette::horizonGlowColor(-10), {0.85, 0.38, 0.42}, "low");
}

TEST(SkyPalette, LuminanceUsesTheStoredComponents) {
    // Weighted on the display-encoded values as stored, not on linear light.
    EXPECT_DOUBLE_EQ(SkyColor(0.5, 0.5, 0.5).luminance(), 0.5);
    EXPECT_DOUBLE_EQ(SkyColor(0, 1, 0).luminance(), 0.7152);
}

} // namespace
} // namespace tessaly
