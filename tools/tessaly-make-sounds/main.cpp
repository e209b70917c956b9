// Makes the ambient sounds: seven loops (rain of four kinds, rain on the window, breeze, gale)
// and fourteen thunder samples (two for each strike kind), synthesised from filtered noise and
// rumbles and written as AAC ".m4a" files into "<resource folder>/Sounds".
//
//   tessaly-make-sounds <resource folder>

#include "Platform/Media/AudioFile.hpp"
#include "Platform/Media/MediaError.hpp"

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
constexpr double kLoopSeconds = 4.0; // long enough for a 0.6 s seam (a quarter is 1 s)
constexpr double kThunderSeconds = 3.5;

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
    double unit() { return 0.5 * (next() + 1.0); }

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
    float high(float input) { return input - low(input); }
};

std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kRate));
}

// Rain: coloured noise with a bed of drops of the given density (drops per second).
std::vector<float> rain(std::uint64_t seed, double cutoff, double level, double dropsPerSecond,
                        double dropLevel) {
    Noise noise(seed);
    auto samples = silence(kLoopSeconds);
    auto band = OnePole::lowPass(cutoff);
    auto rumble = OnePole::lowPass(180);
    auto dropTone = OnePole::lowPass(2500);
    double drop = 0;
    for (auto& sample : samples) {
        const float white = noise.next();
        if (noise.unit() < dropsPerSecond / kRate) drop = dropLevel * (0.4 + 0.6 * noise.unit());
        drop *= 0.9985;
        const float hiss = band.high(white);
        sample = static_cast<float>(level * (0.8 * hiss + 0.5 * rumble.low(white)) +
                                    dropTone.low(static_cast<float>(white * drop)));
    }
    return samples;
}

// Wind: low-passed noise swelling slowly in strength and brightness.
std::vector<float> wind(std::uint64_t seed, double cutoff, double level, double gustRate) {
    Noise noise(seed);
    auto samples = silence(kLoopSeconds);
    auto first = OnePole::lowPass(cutoff);
    auto second = OnePole::lowPass(cutoff * 1.5);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // Whole cycles per loop, so the swell itself loops.
        const double swell =
            0.65 + 0.35 * std::sin(2 * std::numbers::pi * gustRate * t / kLoopSeconds);
        samples[i] = static_cast<float>(level * swell * 3.0 * second.low(first.low(noise.next())));
    }
    return samples;
}

// Thunder: a crack (for near strikes) then a rolling low rumble that dies away.
std::vector<float> thunder(std::uint64_t seed, double crack, double rumbleCutoff, double attack,
                           double decay) {
    Noise noise(seed);
    auto samples = silence(kThunderSeconds);
    auto body = OnePole::lowPass(rumbleCutoff);
    auto deeper = OnePole::lowPass(rumbleCutoff * 0.5);
    auto crackTone = OnePole::lowPass(3000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double envelope = (1 - std::exp(-t / attack)) * std::exp(-t / decay);
        const double roll =
            0.7 + 0.3 * std::sin(2 * std::numbers::pi * (1.3 + 0.4 * noise.unit() * 0.01) * t);
        const float white = noise.next();
        const double rumble = 6.0 * deeper.low(body.low(white));
        const double snap = crack * std::exp(-t / 0.08) * crackTone.low(white);
        samples[i] = static_cast<float>(0.8 * envelope * roll * rumble + snap);
    }
    // The tail ends in silence.
    const std::size_t fade = static_cast<std::size_t>(0.3 * kRate);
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

struct ThunderKind {
    const char* name;
    double crack, cutoff, attack, decay;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: tessaly-make-sounds <resource folder>\n";
        return 2;
    }
    const auto folder = std::filesystem::path(argv[1]) / "Sounds";
    try {
        std::filesystem::create_directories(folder);
        const auto write = [&](const std::string& name, const AudioBuffer& buffer) {
            tessaly::platform::AudioFile::writeM4a(folder / (name + ".m4a"), buffer, 40000);
        };
        write("rain-drizzle", stereo(rain(1, 6000, 0.10, 40, 0.10), rain(2, 6000, 0.10, 40, 0.10)));
        write("rain-steady", stereo(rain(3, 3500, 0.20, 90, 0.15), rain(4, 3500, 0.20, 90, 0.15)));
        write("rain-downpour",
              stereo(rain(5, 2000, 0.32, 200, 0.18), rain(6, 2000, 0.32, 200, 0.18)));
        write("rain-storm", stereo(rain(7, 1200, 0.42, 300, 0.22), rain(8, 1200, 0.42, 300, 0.22)));
        write("rain-window", stereo(rain(9, 8000, 0.03, 25, 0.35), rain(10, 8000, 0.03, 25, 0.35)));
        write("wind-breeze", stereo(wind(11, 400, 0.35, 2), wind(12, 400, 0.35, 3)));
        write("wind-gale", stereo(wind(13, 900, 0.55, 4), wind(14, 900, 0.55, 5)));
        const ThunderKind kinds[] = {
            {"forked", 0.5, 220, 0.05, 1.0}, {"tree", 0.9, 260, 0.01, 0.8},
            {"sheet", 0.0, 140, 0.4, 1.2},   {"crawler", 0.1, 180, 0.25, 1.4},
            {"distant", 0.0, 110, 0.5, 1.3}, {"double", 0.6, 230, 0.03, 0.9},
            {"close", 1.0, 300, 0.005, 0.7},
        };
        std::uint64_t seed = 100;
        for (const auto& kind : kinds)
            for (int variant = 1; variant <= 2; ++variant)
                write(std::string("thunder-") + kind.name + "-" + std::to_string(variant),
                      mono(thunder(seed++, kind.crack, kind.cutoff, kind.attack, kind.decay)));
    } catch (const std::exception& error) {
        std::cerr << "tessaly-make-sounds: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
