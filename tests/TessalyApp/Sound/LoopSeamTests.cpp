/*
 * Checks three helpers of the ambient sound. LoopSeam lays the end of a sample over its start so
 * that it can loop without a jump, RecentValues keeps the values used last, and SoundResidency
 * decides which layers' audio may be let go. The helpers are called directly on small inputs with
 * hand-worked results, with no engine, device or sound file. Times are passed in as plain numbers,
 * so nothing here waits.
 */
#include "TessalyApp/Sound/LoopSeam.hpp"

#include "TessalyApp/Sound/RecentValues.hpp"
#include "TessalyApp/Sound/SoundResidency.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace tessaly {
namespace {

std::vector<float> ramp(int n) {
    std::vector<float> samples(static_cast<std::size_t>(n));
    std::iota(samples.begin(), samples.end(), 0.0f);
    return samples;
}

TEST(LoopSeam, LengthsAndUnchangedCases) {
    struct Case {
        int n;
        long long fade;
        std::size_t length;
        bool unchanged;
    };
    // A fade of zero or less leaves the samples as they are. A longer one is held to a quarter of
    // the input and shortens the result by its length: 60 of 100 becomes 25 and leaves 75, while
    // 10 fits and leaves 90. For 3 samples the quarter rounds down to 0, so nothing changes.
    for (const auto c : {Case{100, 0, 100, true}, Case{100, -5, 100, true}, Case{3, 2, 3, true},
                         Case{100, 60, 75, false}, Case{100, 10, 90, false}}) {
        const auto in = ramp(c.n);
        const auto out = LoopSeam::loop(in, c.fade);
        EXPECT_EQ(out.size(), c.length) << c.n << " / " << c.fade;
        if (c.unchanged) {
            EXPECT_EQ(out, in);
        }
    }
}

TEST(LoopSeam, HeadFadesInAndTailFadesOutAlongSineAndCosine) {
    std::vector<float> head(16, 0.0f);
    std::fill(head.begin(), head.begin() + 4, 1.0f); // head 1, tail 0: the result shows sin
    // 16 samples allow a fade of exactly 4. The gains are taken at the middle of each step, so
    // they run from sin(π/16) ≈ 0.195 to sin(7π/16) ≈ 0.981 and reach neither 0 nor 1.
    auto out = LoopSeam::loop(head, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], std::sin((2 * i + 1) * std::numbers::pi / 16),
                    1e-6)
            << i;
    std::vector<float> tail(16, 0.0f);
    std::fill(tail.end() - 4, tail.end(), 1.0f);
    out = LoopSeam::loop(tail, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], std::cos((2 * i + 1) * std::numbers::pi / 16),
                    1e-6)
            << i;
}

TEST(LoopSeam, TheSeamOfASlowWaveIsContinuous) {
    // A wave whose end does not meet its start: looped raw it jumps; seamed, the step across the
    // loop point is no larger than a step inside it.
    const int n = 48000;
    std::vector<float> wave(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        wave[static_cast<std::size_t>(i)] =
            static_cast<float>(std::sin(2 * std::numbers::pi * 2.3 * i / n));
    const auto looped = LoopSeam::loop(wave, 4800);
    float largestStep = 0;
    for (std::size_t i = 1; i < looped.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(looped[i] - looped[i - 1]));
    // The wave makes 2.3 turns, so raw it ends near 0.95 and starts at 0. Seamed, the first sample
    // comes almost wholly from the start of the faded tail, which follows directly on the last
    // sample kept.
    EXPECT_LE(std::fabs(looped.front() - looped.back()), largestStep * 1.01f);
    EXPECT_GT(std::fabs(wave.front() - wave.back()), 10 * largestStep);
}

TEST(LoopSeam, BuffersKeepEveryChannelInStep) {
    platform::AudioBuffer stereo{
        .format = {.sampleRate = 48000, .channelCount = 2},
        .channels = {std::vector<float>(480000, 0.25f), std::vector<float>(480000, -0.5f)}};
    const auto looped = LoopSeam::seamlessLoop(stereo, 0.6);
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->format, stereo.format);
    ASSERT_EQ(looped->channels.size(), 2u);
    // 0.6 s at 48 kHz is 28800 frames, and 480000 - 28800 = 451200.
    EXPECT_EQ(looped->channels[0].size(), 451200u);
    EXPECT_EQ(looped->channels[1].size(), 451200u);
    EXPECT_FALSE(LoopSeam::seamlessLoop(platform::AudioBuffer{}, 0.6));
}

TEST(RecentValues, KeepsTheMostRecentFour) {
    RecentValues<int> cache{.capacity = 4};
    int made = 0;
    const auto make = [&](int value) {
        return [&made, value]() -> std::optional<int> {
            ++made;
            return value;
        };
    };
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(cache.value("s" + std::to_string(i), make(i)), i);
    EXPECT_EQ(cache.value("s1", make(99)), 1); // a hit: s1 becomes the most recent
    EXPECT_EQ(made, 4);
    cache.value("s5", make(5)); // evicts s2, the least recent
    EXPECT_EQ(cache.order, (std::vector<std::string>{"s3", "s4", "s1", "s5"}));
    EXPECT_FALSE(cache.values.contains("s2"));
    // A maker that yields nothing passes that on to the caller, and the cache still holds four
    // values.
    EXPECT_FALSE(cache.value("missing", [] { return std::optional<int>(); }));
    EXPECT_EQ(cache.values.size(), 4u);
}

TEST(SoundResidency, WantedReleasableAndNextRelease) {
    const SoundGains targets = {
        {SoundLayer::rainSteady, 0.5}, {SoundLayer::windBreeze, 0.001}, {SoundLayer::windGale, 0}};
    EXPECT_EQ(SoundResidency::wanted(targets), (std::set<SoundLayer>{SoundLayer::rainSteady}));
    const std::map<SoundLayer, double> silent = {
        {SoundLayer::rainSteady, 0}, {SoundLayer::windBreeze, 10}, {SoundLayer::rainStorm, 20}};
    // At time 40 the breeze has been silent for exactly 30 s, which is enough, and its gain of
    // 0.001 does not count as wanted. Steady rain has been silent longer but is wanted, and the
    // storm has had just 20 s.
    EXPECT_EQ(SoundResidency::releasable(silent, targets, 40),
              (std::set<SoundLayer>{SoundLayer::windBreeze}));
    EXPECT_EQ(SoundResidency::nextRelease(silent, targets, 40), 0.0);
    // The result is the time left, not a point in time: 20 + 30 - 40 = 10. The storm has no entry
    // in the targets and counts as unwanted.
    EXPECT_EQ(SoundResidency::nextRelease({{SoundLayer::rainStorm, 20}}, targets, 40), 10.0);
    EXPECT_FALSE(SoundResidency::nextRelease({{SoundLayer::rainSteady, 0}}, targets, 40));
}

} // namespace
} // namespace tessaly
