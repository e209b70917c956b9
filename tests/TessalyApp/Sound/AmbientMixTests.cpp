/*
 * Checks the weather mix and the thunder cues as plain calculations, with no audio played. Weather
 * and two volumes go in and a gain for each layer comes out; a strike and a source of random
 * numbers give a file, delay, gain and pan. The random source is scripted, so each cue has one
 * exact answer and the number of draws can be checked as well.
 */
#include "TessalyApp/Sound/AmbientMix.hpp"

#include "TessalyApp/Sound/ThunderPlan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessaly {
namespace {

TEST(AmbientMix, GainsOfEachLayer) {
    struct Case {
        const char* name;
        WeatherSound weather;
        double rainVolume, windVolume;
        SoundGains expected; // layers left out are 0
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Half rain at volume 0.8 gives 0.5278, more than 0.4, so gain does not grow in proportion to
    // rain. Snow at 0.6 scales the breeze: 0.6 × 0.5770 = 0.3462. Wind counts by strength, not
    // direction, and is silent without rain or snow. Rain 1.5 at volume 1.7 is held to a gain of
    // 1, while negative and non-finite input gives silence.
    const Case cases[] = {
        {"steady rain on the glass",
         {.rain = 0.5, .rainKind = RainKind::steady, .wind = 0.18, .glassDrops = true},
         0.8,
         0.6,
         {{SoundLayer::rainSteady, 0.5278},
          {SoundLayer::rainWindow, 0.3695},
          {SoundLayer::windBreeze, 0.5770}}},
        {"storm brings its own wind",
         {.rain = 1, .rainKind = RainKind::storm},
         0.8,
         0.6,
         {{SoundLayer::rainStorm, 0.8},
          {SoundLayer::windBreeze, 0.6},
          {SoundLayer::windGale, 0.0624}}},
        {"full wind",
         {.rain = 1, .rainKind = RainKind::steady, .wind = 1},
         0.8,
         0.6,
         {{SoundLayer::rainSteady, 0.8},
          {SoundLayer::windBreeze, 0.3},
          {SoundLayer::windGale, 0.6}}},
        {"full wind the other way",
         {.rain = 1, .rainKind = RainKind::steady, .wind = -1},
         0.8,
         0.6,
         {{SoundLayer::rainSteady, 0.8},
          {SoundLayer::windBreeze, 0.3},
          {SoundLayer::windGale, 0.6}}},
        {"snow alone", {.snow = 0.6, .wind = 0.18}, 0.8, 0.6, {{SoundLayer::windBreeze, 0.3462}}},
        {"clear sky", {.wind = 0.8}, 0.8, 0.6, {}},
        {"too much rain counts as 1",
         {.rain = 1.5, .rainKind = RainKind::drizzle},
         1.7,
         0.6,
         {{SoundLayer::rainDrizzle, 1.0}}},
        {"negative rain", {.rain = -1, .rainKind = RainKind::drizzle, .wind = 0.5}, 1, 1, {}},
        {"non-finite rain and volume",
         {.rain = nan, .rainKind = RainKind::downpour, .snow = 0.5},
         nan,
         nan,
         {}},
        {"glass drops without rain", {.glassDrops = true}, 1, 1, {}},
    };
    for (const auto& c : cases) {
        const auto gains = AmbientMix::gains(c.weather, c.rainVolume, c.windVolume);
        // Silent layers must be present with gain 0 too, because the loop below looks up every
        // layer with at().
        ASSERT_EQ(gains.size(), 7u) << c.name;
        for (const auto layer : allSoundLayers) {
            const auto expected = c.expected.contains(layer) ? c.expected.at(layer) : 0.0;
            // The table is rounded to four decimals, so the tolerance is half of the last place.
            EXPECT_NEAR(gains.at(layer), expected, 5e-5) << c.name << ": " << rawValue(layer);
        }
    }
}

TEST(SoundLayer, RawValuesNameTheFiles) {
    for (const auto layer : allSoundLayers)
        EXPECT_EQ(soundLayerFromRawValue(rawValue(layer)), layer);
    EXPECT_EQ(rawValue(SoundLayer::rainWindow), "rain-window");
    // A bare prefix is refused: the text must be a layer's whole raw value.
    EXPECT_FALSE(soundLayerFromRawValue("rain"));
}

// Hands out the listed values in order and counts them. Asking for more than were listed throws
// from at(). The returned function points back at this object, which must outlive it.
struct Draws {
    std::vector<double> values;
    int used = 0;
    ThunderPlan::Random random() {
        return [this] { return values.at(static_cast<std::size_t>(used++)); };
    }
};

TEST(ThunderPlan, CuesFollowTheStrike) {
    struct Case {
        StrikeEvent strike;
        double first, second;
        ThunderCue expected;
    };
    // The first draw picks the recording: 0.49 gives 1 and 0.5 gives 2. Pan follows x from -0.8 at
    // 0 through 0 at 0.5, with x = 7 held at the right limit of 0.8 and infinity treated like 0. A
    // close strike reaches only 0.35 at x = 1.
    const Case cases[] = {
        {{.kind = StrikeKind::forked, .level = LightningLevel::high, .x = 0},
         0.49,
         0.0,
         {"thunder-forked-1", 0.8, 0.85, -0.8}},
        {{.kind = StrikeKind::close, .level = LightningLevel::medium, .x = 1},
         0.5,
         1.0,
         {"thunder-close-2", 0.25, 0.8, 0.35}},
        {{.kind = StrikeKind::double_, .level = LightningLevel::high, .x = 0.5},
         0.99,
         0.5,
         {"thunder-double-2", 0.95, 0.9, 0}},
        {{.kind = StrikeKind::distant, .level = LightningLevel::low, .x = 7},
         0.0,
         0.5,
         {"thunder-distant-1", 5.75, 0.3, 0.8}},
        {{.kind = StrikeKind::sheet,
          .level = LightningLevel::low,
          .x = std::numeric_limits<float>::infinity()},
         0.2,
         0.25,
         {"thunder-sheet-1", 2.5, 0.372, -0.8}},
    };
    for (const auto& c : cases) {
        Draws draws{.values = {c.first, c.second}};
        const auto cue = ThunderPlan::cue(c.strike, draws.random());
        ASSERT_TRUE(cue) << c.expected.file;
        EXPECT_EQ(cue->file, c.expected.file);
        EXPECT_NEAR(cue->delay, c.expected.delay, 1e-9) << c.expected.file;
        EXPECT_NEAR(cue->gain, c.expected.gain, 1e-9) << c.expected.file;
        // Looser than the other two checks because x is a float.
        EXPECT_NEAR(cue->pan, c.expected.pan, 1e-6) << c.expected.file;
        EXPECT_EQ(draws.used, 2);
    }
    // An empty script: with lightning off there is no cue, and the random source must not be
    // touched at all.
    Draws none;
    EXPECT_FALSE(
        ThunderPlan::cue({.kind = StrikeKind::close, .level = LightningLevel::off}, none.random()));
    EXPECT_EQ(none.used, 0);
}

} // namespace
} // namespace tessaly
