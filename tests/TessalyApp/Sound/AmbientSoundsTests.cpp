// The built sound files themselves: thunder carries over rain where speakers play, rain has the
// texture of drops, loops do not repeat within seconds, and the rain kinds sit close in level.

#include "Platform/Media/AudioFile.hpp"
#include "Platform/Media/Biquad.hpp"
#include "TessalyApp/Sound/AmbientMix.hpp"
#include "TessalyApp/Sound/LoopSeam.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/Sound/ThunderPlan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

namespace tessaly {
namespace {

const std::filesystem::path kSounds = std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds";
// The default rain and thunder volumes of the sound settings.
constexpr double kRainVolume = 0.8;
constexpr double kThunderVolume = 0.8;

platform::AudioBuffer decoded(const std::string& name) {
    return platform::AudioFile::read(kSounds / (name + ".m4a"));
}

// The channels averaged into one.
std::vector<float> mono(const platform::AudioBuffer& buffer) {
    std::vector<float> result(buffer.frameLength());
    for (const auto& channel : buffer.channels)
        for (std::size_t i = 0; i < result.size(); ++i)
            result[i] += channel[i] / static_cast<float>(buffer.channels.size());
    return result;
}

std::vector<float> band(const std::vector<float>& samples, double low, double high, double rate) {
    platform::BandPass filter(low, high, rate);
    std::vector<float> result(samples.size());
    std::transform(samples.begin(), samples.end(), result.begin(), std::ref(filter));
    return result;
}

double power(const std::vector<float>& samples, std::size_t from = 0, std::size_t count = 0) {
    if (count == 0) count = samples.size() - from;
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return sum / static_cast<double>(count);
}

double decibels(double power) {
    return 10 * std::log10(std::max(power, 1e-20));
}

// Mean power of all channels, in dB.
double level(const platform::AudioBuffer& buffer, double low = 0, double high = 0) {
    double sum = 0;
    for (const auto& channel : buffer.channels)
        sum +=
            high > 0 ? power(band(channel, low, high, buffer.format.sampleRate)) : power(channel);
    return decibels(sum / static_cast<double>(buffer.channels.size()));
}

// RMS of consecutive frames of the given length.
std::vector<double> envelope(const std::vector<float>& samples, std::size_t frame) {
    std::vector<double> result;
    for (std::size_t from = 0; from + frame <= samples.size(); from += frame)
        result.push_back(std::sqrt(power(samples, from, frame)));
    return result;
}

// How far each frame stands from the mean of the frames around it (± `half`), as a fraction of
// that mean: the fine grain of a sound with its slow swells taken out.
std::vector<double> grain(const std::vector<double>& frames, std::size_t half) {
    std::vector<double> result;
    for (std::size_t i = half; i + half < frames.size(); ++i) {
        const double mean = std::accumulate(frames.begin() + static_cast<long>(i - half),
                                            frames.begin() + static_cast<long>(i + half + 1), 0.0) /
                            static_cast<double>(2 * half + 1);
        result.push_back(frames[i] / std::max(mean, 1e-12) - 1);
    }
    return result;
}

double meanSquare(const std::vector<double>& values) {
    return std::inner_product(values.begin(), values.end(), values.begin(), 0.0) /
           static_cast<double>(values.size());
}

TEST(AmbientSounds, ThunderCarriesOverStormRainInTheBandSpeakersPlay) {
    // Storm rain at full strength, as the mix plays it, in 200 Hz … 2 kHz.
    const auto storm = decoded("rain-storm");
    const double rainGain = AmbientMix::gains({.rain = 1, .rainKind = RainKind::storm}, kRainVolume,
                                              0.6)[SoundLayer::rainStorm];
    const double rainBand = level(storm, 200, 2000) + 20 * std::log10(rainGain);

    struct Case {
        StrikeKind kind;
        double margin; // dB the thunder's loudest moment stands over the rain in the band
    };
    for (const auto c :
         {Case{StrikeKind::close, 6}, Case{StrikeKind::tree, 6}, Case{StrikeKind::forked, 6},
          Case{StrikeKind::double_, 6}, Case{StrikeKind::crawler, 3}, Case{StrikeKind::sheet, 0},
          Case{StrikeKind::distant, 0}}) {
        for (const double draw : {0.0, 0.9}) {
            const auto cue = ThunderPlan::cue(
                {.kind = c.kind, .level = LightningLevel::medium, .x = 0.5}, [&] { return draw; });
            ASSERT_TRUE(cue);
            SCOPED_TRACE(cue->file);
            const auto buffer = decoded(cue->file);
            const auto samples = mono(buffer);
            const auto mid = band(samples, 200, 2000, buffer.format.sampleRate);
            EXPECT_GT(power(mid) / power(samples), 0.45) << "most of the thunder is too low";

            const auto window = static_cast<std::size_t>(0.4 * buffer.format.sampleRate);
            double loudest = 0;
            for (std::size_t from = 0; from + window <= mid.size(); from += window / 4)
                loudest = std::max(loudest, power(mid, from, window));
            const double thunderBand =
                decibels(loudest) + 20 * std::log10(cue->gain * kThunderVolume);
            EXPECT_GE(thunderBand - rainBand, c.margin);
        }
    }
}

TEST(AmbientSounds, LoopsDoNotRepeatWithinTenSeconds) {
    for (const auto layer : allSoundLayers) {
        SCOPED_TRACE(std::string(rawValue(layer)));
        // The loop as the engine plays it, twice through.
        const auto loop =
            LoopSeam::seamlessLoop(decoded(std::string(rawValue(layer))), SoundEngine::kSeamFade);
        ASSERT_TRUE(loop);
        EXPECT_GE(loop->duration(), 10.0);
        auto played = loop->channels.front();
        played.insert(played.end(), played.begin(), played.end());

        // A 10 ms envelope with its slow swells taken out, so only the fine grain is compared.
        const auto fine =
            grain(envelope(played, static_cast<std::size_t>(loop->format.sampleRate / 100)), 50);
        const double variance = meanSquare(fine);
        double strongest = 0;
        for (std::size_t lag = 25; lag < 1000 && lag + 200 < fine.size(); ++lag) {
            double sum = 0;
            for (std::size_t i = 0; i + lag < fine.size(); ++i)
                sum += fine[i] * fine[i + lag];
            strongest =
                std::max(strongest, sum / static_cast<double>(fine.size() - lag) / variance);
        }
        EXPECT_LT(strongest, 0.5) << "the loop repeats within 10 s";
    }
}

TEST(AmbientSounds, RainKindsHaveDropsAndTheirOwnColourAndSitCloseInLevel) {
    const auto storm = decoded("rain-storm");
    const double stormLevel = level(storm);
    double previousLevel = -1e9;
    std::vector<double> brightness;
    for (const auto* name : {"rain-drizzle", "rain-steady", "rain-downpour", "rain-storm"}) {
        SCOPED_TRACE(name);
        const auto buffer = decoded(name);
        // The mix gives every kind the same gain, so their files set how far apart they sound.
        const double kindLevel = level(buffer);
        EXPECT_GE(kindLevel, stormLevel - 8);
        EXPECT_GT(kindLevel, previousLevel) << "a lighter rain plays louder than a heavier one";
        previousLevel = kindLevel;

        // Drops make the level flicker from one 5 ms to the next; steady noise moves by under 0.1.
        const auto flicker = std::sqrt(meanSquare(
            grain(envelope(band(buffer.channels.front(), 1000, 12000, buffer.format.sampleRate),
                           static_cast<std::size_t>(buffer.format.sampleRate / 200)),
                  20)));
        EXPECT_GT(flicker, 0.15) << "no drops in the rain";

        brightness.push_back(level(buffer, 2000, 12000) - level(buffer, 200, 2000));
    }
    // Heavier rain is darker: the kinds differ in colour, not just in level.
    for (std::size_t i = 1; i < brightness.size(); ++i)
        EXPECT_LT(brightness[i], brightness[i - 1] - 2) << "kind " << i;
}

} // namespace
} // namespace tessaly
