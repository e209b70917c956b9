// Makes the ambient sounds: seven loops (rain of four kinds, rain on the window, breeze, gale)
// and fourteen thunder samples (two for each strike kind), synthesised from drops, filtered
// noise and rumbles and written as AAC ".m4a" files into "<resource folder>/Sounds".
//
//   tessaly-make-sounds <resource folder>
//
// Rain is a bed of band-limited noise that swells and eases, with single drops over it (a tick
// and a short ringing bubble each); the kinds differ in how many drops fall, how big they are
// and how dark and heavy the bed is, and sit within a few decibels of each other, because the
// mix gives every kind the same gain. The loops last over eleven seconds, so their repetition is
// not heard. Thunder is a crack (for near strikes) and a rumble of several rolls with most of its
// energy between 200 Hz and 2 kHz, where small speakers play and where rain does not bury it.

#include "Platform/Media/AudioFile.hpp"
#include "Platform/Media/Biquad.hpp"
#include "Platform/Media/MediaError.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

using tessaly::platform::AudioBuffer;

constexpr double kRate = 48000;
// The engine cuts a 0.6 s seam off each loop, so a loop repeats every 11 s.
constexpr double kLoopSeconds = 11.6;
constexpr double kThunderSeconds = 6.0;
constexpr int kLoopBitsPerSecond = 32000;    // per channel
constexpr int kThunderBitsPerSecond = 40000; // mono

class Noise {
public:
    explicit Noise(std::uint64_t seed) : mState(seed * 0x9E3779B97F4A7C15ull + 1) {}
    // Uniform in −1 … 1.
    float next() {
        mState ^= mState << 13;
        mState ^= mState >> 7;
        mState ^= mState << 17;
        return static_cast<float>(static_cast<double>(mState >> 11) / 4503599627370496.0 - 1.0);
    }
    // Uniform in 0 … 1.
    double unit() { return 0.5 * (next() + 1.0); }
    // Exponentially distributed with the given mean (gaps between random events).
    double gap(double mean) { return -mean * std::log(std::max(1e-12, 1.0 - unit())); }

private:
    std::uint64_t mState;
};

struct OnePole {
    float coefficient;
    float state = 0;
    static OnePole lowPass(double cutoff) {
        return {static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / kRate))};
    }
    float low(float input) { return state += coefficient * (input - state); }
};

// Noise limited to low … high Hz.
class BandNoise {
public:
    BandNoise(std::uint64_t seed, double low, double high)
        : mNoise(seed), mBand(low, high, kRate) {}
    float next() { return mBand(mNoise.next()); }

private:
    Noise mNoise;
    tessaly::platform::BandPass mBand;
};

// A slow random wander around 1 (depth 0 … 1), for swells and gusts.
class Wander {
public:
    Wander(std::uint64_t seed, double rate, double depth)
        : mNoise(seed), mFirst(OnePole::lowPass(rate)), mSecond(OnePole::lowPass(rate)),
          mDepth(depth) {
        // Settle the filters and measure their spread, so ±2 standard deviations span −1 … 1.
        double sum = 0;
        const int count = static_cast<int>(kRate * 8);
        for (int i = 0; i < count; ++i) {
            const double value = step();
            sum += value * value;
        }
        mScale = 0.5 / std::max(std::sqrt(sum / count), 1e-12);
    }
    double next() { return std::max(0.05, 1 + mDepth * std::clamp(step(), -1.0, 1.0)); }

private:
    double step() { return mScale * mSecond.low(mFirst.low(mNoise.next())); }
    Noise mNoise;
    OnePole mFirst, mSecond;
    double mDepth;
    double mScale = 1;
};

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kRate));
}

double rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t count = 0) {
    if (count == 0) count = samples.size() - from;
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(std::max<std::size_t>(count, 1)));
}

void scale(std::vector<float>& samples, double factor) {
    for (auto& sample : samples)
        sample = static_cast<float>(sample * factor);
}

// Rounds off peaks above 0.6 under 0.8, leaving the encoder room to overshoot without clipping.
void limit(std::vector<float>& samples) {
    for (auto& sample : samples) {
        const double magnitude = std::fabs(sample);
        if (magnitude > 0.6)
            sample = static_cast<float>(
                std::copysign(0.6 + 0.2 * std::tanh((magnitude - 0.6) / 0.2), sample));
    }
}

// Scales to the given RMS level (dBFS), then limits.
void level(std::vector<float>& samples, double decibels, double measured) {
    scale(samples, std::pow(10.0, decibels / 20) / std::max(measured, 1e-9));
    limit(samples);
}

double peak(const std::vector<float>& samples) {
    double result = 0;
    for (const auto sample : samples)
        result = std::max(result, static_cast<double>(std::fabs(sample)));
    return result;
}

// ---------------------------------------------------------------------------------------------
// Rain

struct RainSound {
    double dropsPerSecond;
    double lowestDrop, highestDrop;   // ring of the drops' bubbles, Hz
    double shortestRing, longestRing; // seconds
    double tick;                      // the strike's click against the ring
    double bedLow, bedHigh;           // band of the bed's noise, Hz
    double bed;                       // the bed's level against the drops
    double roar;                      // low, heavy body under the bed
    double swell;                     // how much the bed swells and eases
    double decibels;                  // RMS level of the loop
};

// Adds one drop: a click of noise and a damped sine whose pitch rises as the bubble shrinks.
void addDrop(std::vector<float>& samples, std::size_t at, Noise& noise, const RainSound& sound,
             double amplitude) {
    const double size = noise.unit(); // 0 small … 1 big
    const double frequency =
        sound.highestDrop * std::pow(sound.lowestDrop / sound.highestDrop, size);
    const double ring = sound.shortestRing + (sound.longestRing - sound.shortestRing) * size;
    const double chirp = 0.6 + 0.8 * noise.unit();
    const auto length = std::min(static_cast<std::size_t>(ring * 5 * kRate), samples.size() - at);
    const auto clickLength = static_cast<std::size_t>(0.0008 * kRate);
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * std::numbers::pi * frequency * (1 + chirp * t / ring) / kRate;
        double value = std::exp(-t / ring) * std::sin(phase);
        if (i < clickLength)
            value += sound.tick * noise.next() * (1 - static_cast<double>(i) / clickLength);
        samples[at + i] += static_cast<float>(amplitude * value);
    }
}

std::vector<float> rain(std::uint64_t seed, const RainSound& sound) {
    Noise noise(seed);
    auto drops = silence(kLoopSeconds);
    for (double t = noise.gap(1 / sound.dropsPerSecond); t < kLoopSeconds;
         t += noise.gap(1 / sound.dropsPerSecond)) {
        // Many small drops, a few loud ones.
        const double amplitude = 0.1 + 0.9 * std::pow(noise.unit(), 4.0);
        addDrop(drops, static_cast<std::size_t>(t * kRate), noise, sound, amplitude);
    }
    const double dropLevel = rms(drops);

    auto samples = silence(kLoopSeconds);
    BandNoise bed(seed + 1000, sound.bedLow, sound.bedHigh);
    BandNoise roar(seed + 2000, 60, 500);
    Wander swell(seed + 3000, 0.4, sound.swell);
    std::vector<float> bedSamples(samples.size()), roarSamples(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        bedSamples[i] = bed.next();
        roarSamples[i] = roar.next();
    }
    const double bedLevel = rms(bedSamples), roarLevel = rms(roarSamples);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double s = swell.next();
        samples[i] = static_cast<float>(
            drops[i] / dropLevel +
            s * (sound.bed * bedSamples[i] / bedLevel + sound.roar * roarSamples[i] / roarLevel));
    }
    level(samples, sound.decibels, rms(samples));
    return samples;
}

// ---------------------------------------------------------------------------------------------
// Wind: low-passed noise swelling and easing at random in strength.

std::vector<float> wind(std::uint64_t seed, double cutoff, double decibels, double gustRate) {
    Noise noise(seed);
    Wander gust(seed + 500, gustRate, 0.45);
    auto samples = silence(kLoopSeconds);
    auto first = OnePole::lowPass(cutoff);
    auto second = OnePole::lowPass(cutoff * 1.5);
    for (auto& sample : samples)
        sample = static_cast<float>(gust.next() * second.low(first.low(noise.next())));
    level(samples, decibels, rms(samples));
    return samples;
}

// ---------------------------------------------------------------------------------------------
// Thunder

struct ThunderKind {
    const char* name;
    double crack;                 // peak of the crack: 0 none … 1 as loud as the file allows
    int cracks;                   // 2 for the double strike
    double rumbleLow, rumbleHigh; // band of the rumble, Hz
    int rolls;                    // bursts the rumble is made of
    double spread;                // seconds over which the rolls start
    double attack, decay;         // of each roll, seconds
    double decibels;              // RMS level of the rumble's loudest 0.4 s
};

// The crack: a tearing run of short noise bursts that dies away within a few hundred ms.
void addCrack(std::vector<float>& samples, Noise& noise, std::size_t at, double strength) {
    BandNoise tone(static_cast<std::uint64_t>(noise.unit() * 1e9), 250, 5000);
    const double length = 0.35;
    double burst = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(length * kRate); ++i) {
        if (at + i >= samples.size()) break;
        const double t = static_cast<double>(i) / kRate;
        if (noise.unit() < 400 / kRate * std::exp(-t / 0.12)) burst = 0.6 + 0.4 * noise.unit();
        burst *= 0.9992;
        const double envelope = std::exp(-t / 0.06) + burst * std::exp(-t / 0.15);
        samples[at + i] += static_cast<float>(strength * envelope * tone.next());
    }
}

std::vector<float> thunder(std::uint64_t seed, const ThunderKind& kind) {
    Noise noise(seed);
    auto samples = silence(kThunderSeconds);

    // The rumble: band noise under a sum of rolls, each rising and dying away, roughened by a
    // fast wander so it grumbles rather than hisses.
    struct Roll {
        double start, strength, attack, decay;
    };
    std::vector<Roll> rolls;
    for (int r = 0; r < kind.rolls; ++r) {
        const double start = r == 0 ? 0 : kind.spread * std::pow(noise.unit(), 0.8);
        rolls.push_back({start, r == 0 ? 1.0 : 0.45 + 0.55 * noise.unit(),
                         kind.attack * (0.6 + 0.8 * noise.unit()),
                         kind.decay * (0.6 + 0.8 * noise.unit())});
    }
    BandNoise body(seed + 1, kind.rumbleLow, kind.rumbleHigh);
    BandNoise depth(seed + 2, 35, 120);
    Wander grumble(seed + 3, 7, 0.5);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double envelope = 0;
        for (const auto& roll : rolls) {
            if (t < roll.start) continue;
            const double u = t - roll.start;
            envelope +=
                roll.strength * (1 - std::exp(-u / roll.attack)) * std::exp(-u / roll.decay);
        }
        samples[i] =
            static_cast<float>(envelope * grumble.next() * (body.next() + 0.8 * depth.next()));
    }
    // The rumble is levelled by its loudest 0.4 s, so the kinds' loudness follows their peaks,
    // not their length.
    const auto window = static_cast<std::size_t>(0.4 * kRate);
    double loudest = 0;
    for (std::size_t from = 0; from + window <= samples.size(); from += window / 4)
        loudest = std::max(loudest, rms(samples, from, window));
    scale(samples, std::pow(10.0, kind.decibels / 20) / std::max(loudest, 1e-9));

    // The crack peaks at its own level over it.
    if (kind.crack > 0) {
        auto crack = silence(kThunderSeconds);
        addCrack(crack, noise, 0, 1);
        if (kind.cracks > 1)
            addCrack(crack, noise, static_cast<std::size_t>((0.35 + 0.25 * noise.unit()) * kRate),
                     0.8);
        const double factor = 0.7 * kind.crack / std::max(peak(crack), 1e-9);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] += static_cast<float>(factor * crack[i]);
    }
    limit(samples);

    // The tail ends in silence.
    const std::size_t fade = static_cast<std::size_t>(0.5 * kRate);
    for (std::size_t i = 0; i < fade; ++i)
        samples[samples.size() - 1 - i] *= static_cast<float>(i) / fade;
    return samples;
}

AudioBuffer stereo(std::vector<float> left, std::vector<float> right) {
    return {.format = {.sampleRate = kRate, .channelCount = 2},
            .channels = {std::move(left), std::move(right)}};
}

AudioBuffer mono(std::vector<float> samples) {
    return {.format = {.sampleRate = kRate, .channelCount = 1}, .channels = {std::move(samples)}};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tessaly-make-sounds <resource folder>\n";
        return 2;
    }
    const auto folder = std::filesystem::path(argv[1]) / "Sounds";
    try {
        std::filesystem::create_directories(folder);
        const auto write = [&](const std::string& name, const AudioBuffer& buffer, int bits) {
            tessaly::platform::AudioFile::writeM4a(folder / (name + ".m4a"), buffer, bits);
        };
        struct NamedRain {
            const char* name;
            RainSound sound;
        };
        const NamedRain rains[] = {
            {"rain-drizzle",
             {45, 2200, 6000, 0.003, 0.010, 0.5, 3000, 10000, 0.35, 0.0, 0.35, -29}},
            {"rain-steady",
             {220, 1500, 5500, 0.003, 0.014, 0.5, 1200, 9000, 0.6, 0.1, 0.35, -26.5}},
            {"rain-downpour",
             {450, 1000, 5000, 0.004, 0.018, 0.4, 500, 7500, 0.55, 0.35, 0.45, -24.5}},
            {"rain-storm", {700, 700, 4500, 0.004, 0.020, 0.4, 300, 6000, 0.5, 0.7, 0.6, -23}},
            {"rain-window", {30, 2500, 7500, 0.0015, 0.005, 1.0, 4000, 12000, 0.15, 0.0, 0.3, -31}},
        };
        std::uint64_t seed = 1;
        for (const auto& rain : rains) {
            auto left = ::rain(seed++, rain.sound);
            auto right = ::rain(seed++, rain.sound);
            write(rain.name, stereo(std::move(left), std::move(right)), kLoopBitsPerSecond);
        }
        write("wind-breeze", stereo(wind(11, 400, -28, 0.15), wind(12, 400, -28, 0.2)),
              kLoopBitsPerSecond);
        write("wind-gale", stereo(wind(13, 900, -21, 0.3), wind(14, 900, -21, 0.35)),
              kLoopBitsPerSecond);

        const ThunderKind kinds[] = {
            {"forked", 0.55, 1, 90, 1100, 4, 1.8, 0.04, 0.9, -13},
            {"tree", 0.9, 1, 100, 1400, 3, 0.8, 0.01, 0.7, -13},
            {"sheet", 0.0, 1, 70, 800, 5, 2.2, 0.35, 1.0, -12},
            {"crawler", 0.15, 1, 80, 950, 6, 3.0, 0.2, 0.8, -12},
            {"distant", 0.0, 1, 60, 700, 4, 2.5, 0.45, 1.1, -12},
            {"double", 0.7, 2, 90, 1200, 4, 1.5, 0.03, 0.9, -13},
            {"close", 1.0, 1, 100, 1500, 4, 1.2, 0.005, 0.8, -13},
        };
        seed = 100;
        for (const auto& kind : kinds)
            for (int variant = 1; variant <= 2; ++variant)
                write(std::string("thunder-") + kind.name + "-" + std::to_string(variant),
                      mono(thunder(seed++, kind)), kThunderBitsPerSecond);
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-sounds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
