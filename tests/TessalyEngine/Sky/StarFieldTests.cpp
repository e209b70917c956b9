/*
 * Exercises the star field, the twinkle of a single star and the meteor schedule as plain
 * calculations, without drawing anything. A sky is generated from a width, a height and a seed,
 * then split into brightness tiers, while visibility, extinction and twinkle opacity are computed
 * from their arguments. The seeds are fixed, so the checks on ranges and shares see the same stars
 * on every run. A meteor schedule keeps its random state inside itself, which is why the order of
 * calls matters there and the tests compare it with a copy or a twin.
 */
#include "TessalyEngine/Sky/MeteorSchedule.hpp"
#include "TessalyEngine/Sky/StarField.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessaly {
namespace {

using Kind = Star::Twinkle::Kind;

TEST(StarField, CountFollowsTheArea) {
    struct Case {
        double width, height;
        std::size_t count;
    };
    // One star falls to every 2000 units of area, rounded down: 100 x 19 is 1900 and gives none,
    // 100 x 20 gives one, and 1920 x 1080 is 2073600, or 1036.8, and gives 1036. Negative, NaN and
    // infinite sizes must give an empty sky and not reach the conversion to a count.
    const Case cases[] = {
        {0, 800, 0},
        {-100, 800, 0},
        {800, -1, 0},
        {100, 19, 0},
        {100, 20, 1},
        {1920, 1080, 1036},
        {std::numeric_limits<double>::quiet_NaN(), 800, 0},
        {std::numeric_limits<double>::infinity(), 800, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StarField::stars(c.width, c.height, 1).size(), c.count)
            << c.width << " x " << c.height;
}

TEST(StarField, SameSeedSameSky) {
    const auto sky = StarField::stars(1920, 1080, 42);
    EXPECT_EQ(StarField::stars(1920, 1080, 42), sky);
    EXPECT_NE(StarField::stars(1920, 1080, 43), sky);
    // The generator treats seeds 0 and 1 alike.
    EXPECT_EQ(StarField::stars(640, 480, 0), StarField::stars(640, 480, 1));

    // A larger sky draws the same stars first, so resizing keeps the common stars in place.
    const auto smaller = StarField::stars(1280, 720, 42);
    // The size check has to come first, because std::equal reads as many stars from the large sky
    // as the small one holds.
    ASSERT_LT(smaller.size(), sky.size());
    EXPECT_TRUE(std::equal(smaller.begin(), smaller.end(), sky.begin()));
}

TEST(StarField, StarsHaveTheirRangesAndMix) {
    const auto sky = StarField::stars(2880, 1800, 7);
    ASSERT_EQ(sky.size(), 2592u);
    std::size_t blinking = 0, breathing = 0, upperHalf = 0, faint = 0;
    for (const Star& star : sky) {
        ASSERT_GE(star.x, 0);
        ASSERT_LT(star.x, 1);
        // The open and closed ends are swapped compared with x: y may be exactly 1 but never 0,
        // which fits one minus a product of draws below 1.
        ASSERT_GT(star.y, 0);
        ASSERT_LE(star.y, 1);
        ASSERT_GE(star.brightness, 0);
        ASSERT_LT(star.brightness, 1);
        ASSERT_GE(star.diameter, 0.6);
        ASSERT_LE(star.diameter, 2.6);
        ASSERT_GE(star.warmth, -1);
        ASSERT_LT(star.warmth, 1);
        upperHalf += star.y > 0.5;
        faint += star.brightness < 0.5;
        switch (star.twinkle.kind) {
        case Kind::intermittent:
            ++blinking;
            ASSERT_GE(star.twinkle.period, 7);
            ASSERT_LT(star.twinkle.period, 20);
            break;
        case Kind::gentle:
            ++breathing;
            ASSERT_GE(star.twinkle.period, 2.2);
            ASSERT_LT(star.twinkle.period, 7.2);
            ASSERT_GE(star.twinkle.depth, 0.45);
            ASSERT_LT(star.twinkle.depth, 0.75);
            break;
        case Kind::steady:
            // A steady star must match the factory's value in every field, so no stray period or
            // phase may be left in it.
            ASSERT_EQ(star.twinkle, Star::Twinkle::steady());
            break;
        }
        if (star.twinkle.kind != Kind::steady) {
            ASSERT_GE(star.twinkle.phase, 0);
            ASSERT_LT(star.twinkle.phase, 1);
        }
    }
    const double n = static_cast<double>(sky.size());
    // About 3.5 % blink and 26.5 % breathe; stars crowd to the top; most are faint.
    EXPECT_NEAR(blinking / n, 0.035, 0.015);
    // With 2592 stars the tolerance of 0.03 allows about 78 stars either way around an expected
    // 687.
    EXPECT_NEAR(breathing / n, 0.265, 0.03);
    // The product is below 0.5 whenever r2 is, and otherwise with probability 0.5 / r2, which adds
    // up to about 0.847.
    EXPECT_NEAR(upperHalf / n, 0.5 + 0.5 * std::log(2.0), 0.03); // P(r2 r3 < 0.5)
    EXPECT_NEAR(faint / n, std::pow(0.5, 1 / 2.4), 0.03);        // P(r4^2.4 < 0.5)
}

TEST(StarField, TiersSplitByBrightness) {
    const auto sky = StarField::stars(1920, 1080, 3);
    const auto tiers = StarField::tiers(sky);
    std::size_t total = 0;
    for (int tier = 0; tier < StarField::tierCount; ++tier) {
        const auto& group = tiers[static_cast<std::size_t>(tier)];
        // A tier carries its lower edge as brightness, from 0 for the faintest to 5/6 for the top
        // one.
        EXPECT_DOUBLE_EQ(group.brightness, tier / 6.0);
        for (const Star& star : group.stars) {
            // Tiers are closed below and open above: a brightness of 0.5 gives 3 and belongs to
            // tier 3, not tier 2.
            EXPECT_GE(star.brightness * 6, tier);
            EXPECT_LT(star.brightness * 6, tier + 1);
        }
        total += group.stars.size();
    }
    EXPECT_EQ(total, sky.size());
    // Each tier keeps the order of the field.
    const auto& faintest = tiers[0].stars;
    auto position = sky.begin();
    for (const Star& star : faintest) {
        // Each search resumes at the previous match, so a star that came out of order would not be
        // found before the end.
        position = std::find(position, sky.end(), star);
        ASSERT_NE(position, sky.end());
    }
    // A brightness of exactly 1 still lands in the top tier.
    Star brightest;
    brightest.brightness = 1;
    EXPECT_EQ(StarField::tiers(std::span(&brightest, 1))[5].stars.size(), 1u);
}

TEST(StarField, VisibilityAndExtinction) {
    struct Case {
        double brightness, elevation, visibility;
    };
    // Brightness moves the start of the fade by nine degrees: at brightness 0 stars begin to show
    // at -11.5, at 0.5 at -7 and at 1 at -2.5. They are half visible two degrees lower and fully
    // visible four degrees lower. Brightness outside 0 to 1 is clamped, so 2 behaves like 1 and -1
    // like 0.
    const Case cases[] = {
        {1, -2.5, 0},     {1, -4.5, 0.5}, {1, -6.5, 1},    {1, 10, 0},
        {2, -4.5, 0.5},   {0, -11.5, 0},  {0, -13.5, 0.5}, {0, -15.5, 1},
        {-1, -13.5, 0.5}, {0.5, -7, 0},   {0.5, -9, 0.5},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StarField::visibility(c.brightness, c.elevation), c.visibility, 1e-12)
            << "brightness " << c.brightness << " at " << c.elevation;

    struct ExtinctionCase {
        double y, factor;
    };
    // The factor climbs from 0.3 at y = 0 to 1 at y = 0.35, passing 0.65 midway, and is held
    // constant beyond both ends.
    for (const auto& c : {ExtinctionCase{0, 0.3}, ExtinctionCase{0.175, 0.65},
                          ExtinctionCase{0.35, 1}, ExtinctionCase{0.5, 1}, ExtinctionCase{-1, 0.3}})
        EXPECT_NEAR(StarField::extinction(c.y), c.factor, 1e-12) << c.y;
}

TEST(StarTwinkle, OpacityOverOneCycle) {
    const auto gentle = Star::Twinkle::gentle(4, 0.5, 0.25);
    const auto blink = Star::Twinkle::intermittent(10, 0);
    struct Case {
        const char* name;
        Star::Twinkle twinkle;
        double time, factor;
    };
    // Times before zero must wrap into the cycle: -3 in the ten-second blink is the same as 7,
    // where the star is out. A remainder that keeps its sign would miss this. The bottom of the
    // gentle breath is one minus its depth, here 0.5, half a period after the start.
    const Case cases[] = {
        // Phase 0.25 of 4 s: the breath starts one second in.
        {"gentle start", gentle, -1, 1},
        {"gentle bottom", gentle, 1, 0.5},
        {"gentle back", gentle, 3, 1},
        {"gentle next cycle", gentle, 5, 0.5},
        {"gentle eases: halfway down", gentle, 0, 0.75},
        {"blink held", blink, 5, 1},
        {"blink fading", blink, 6, 0.5},
        {"blink out", blink, 7, 0},
        {"blink returning", blink, 8.5, 0.5},
        {"blink back", blink, 9.5, 1},
        {"blink before zero", blink, -3, 0},
        {"steady", Star::Twinkle::steady(), 123.4, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.twinkle.opacityFactor(c.time), c.factor, 1e-6) << c.name;

    // Easing: slow at the ends of a segment, so a quarter of the way in it has moved less than
    // a quarter of the way down.
    const double quarter = gentle.opacityFactor(-0.5);
    // This is half a second into a two-second descent, where a straight line would give 1 - 0.5 *
    // 0.25 = 0.875.
    EXPECT_GT(quarter, 0.875);
    EXPECT_LT(quarter, 1);
}

TEST(MeteorSchedule, DelaysStayInTheInterval) {
    MeteorSchedule schedule(99, {40, 90});
    double lowest = 100, highest = 0;
    for (int i = 0; i < 2000; ++i) {
        const double delay = schedule.nextDelay();
        ASSERT_GE(delay, 40);
        ASSERT_LE(delay, 90);
        lowest = std::min(lowest, delay);
        highest = std::max(highest, delay);
    }
    // Evenly spread delays would put about 40 of the 2000 within 1 of each end, so this shows that
    // the whole interval is used.
    EXPECT_LT(lowest, 41);
    EXPECT_GT(highest, 89);

    // An interval of no width must return its bound exactly, hence the comparison without
    // tolerance.
    MeteorSchedule fixed(5, {5, 5});
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(fixed.nextDelay(), 5);
}

TEST(MeteorSchedule, MeteorsFlyDownFromTheUpperSky) {
    MeteorSchedule schedule(0xA5A55A5A, {40, 90});
    // The copy takes the random state along, so both must produce the same meteors independently.
    MeteorSchedule replay = schedule;
    int toTheRight = 0;
    for (int i = 0; i < 500; ++i) {
        const Meteor meteor = schedule.nextMeteor();
        ASSERT_EQ(replay.nextMeteor(), meteor);
        ASSERT_GE(meteor.x, 0.12);
        ASSERT_LE(meteor.x, 0.88);
        ASSERT_GE(meteor.y, 0.5);
        ASSERT_LE(meteor.y, 0.92);
        ASSERT_GE(meteor.length, 0.05);
        ASSERT_LE(meteor.length, 0.13);
        ASSERT_GE(meteor.duration, 0.45);
        ASSERT_LE(meteor.duration, 0.9);
        ASSERT_GE(meteor.brightness, 0.45);
        ASSERT_LE(meteor.brightness, 1);
        // Always downwards, 15 to 50 degrees below the horizontal.
        const double descent = std::asin(-std::sin(meteor.angle)) * 180 / 3.141592653589793;
        ASSERT_GE(descent, 15 - 1e-9);
        ASSERT_LE(descent, 50 + 1e-9);
        toTheRight += std::cos(meteor.angle) > 0;
    }
    // An even choice of side has a standard deviation of about 11 in 500 flights, so 50 is a wide
    // margin.
    EXPECT_NEAR(toTheRight, 250, 50);
    // A meteor takes seven draws: the delays after it do not depend on how it was used.
    MeteorSchedule a(1, {0, 1}), b(1, {0, 1});
    a.nextMeteor();
    for (int i = 0; i < 7; ++i)
        b.random.unit();
    EXPECT_EQ(a.nextDelay(), b.nextDelay());
}

TEST(MeteorSchedule, AllowedOnlyWithMotionUnderVisibleStars) {
    // The threshold itself counts, and without motion even full visibility is not enough.
    EXPECT_TRUE(MeteorSchedule::allowed(0.6, true));
    EXPECT_TRUE(MeteorSchedule::allowed(1, true));
    EXPECT_FALSE(MeteorSchedule::allowed(0.59, true));
    EXPECT_FALSE(MeteorSchedule::allowed(1, false));
}

} // namespace
} // namespace tessaly
