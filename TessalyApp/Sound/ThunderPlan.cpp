/*
 * Turns a lightning strike into the thunder sound to play. The strike's kind sets the delay range,
 * base gain and stereo spread, its level scales the gain, and its position sets the pan. Chance
 * comes only from the random source passed in, so fixed draws give a repeatable cue.
 */
#include "TessalyApp/Sound/ThunderPlan.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace tessaly {
namespace {

struct KindSound {
    double minimumDelay, maximumDelay, gain, panFactor;
};

KindSound soundOf(StrikeKind kind) {
    switch (kind) {
    case StrikeKind::forked:
        return {0.8, 2.4, 0.85, 0.8};
    case StrikeKind::tree:
        return {0.2, 0.7, 0.95, 0.8};
    case StrikeKind::sheet:
        return {2.0, 4.0, 0.62, 0.8};
    case StrikeKind::crawler:
        return {1.5, 3.5, 0.72, 0.8};
    case StrikeKind::distant:
        return {4.0, 7.5, 0.5, 0.8};
    case StrikeKind::double_:
        return {0.5, 1.4, 0.9, 0.8};
    case StrikeKind::close:
        return {0.05, 0.25, 1.0, 0.35};
    }
    // A value outside the enumeration sounds like a forked strike.
    return {0.8, 2.4, 0.85, 0.8};
}

double levelGain(LightningLevel level) {
    switch (level) {
    case LightningLevel::off:
        return 0;
    case LightningLevel::low:
        return 0.6;
    case LightningLevel::medium:
        return 0.8;
    case LightningLevel::high:
        return 1.0;
    }
    return 0;
}

} // namespace

double ThunderPlan::systemRandom() {
    // Seeded once and shared by all calls without a lock, so calls must not overlap on different
    // threads.
    static std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

std::optional<ThunderCue> ThunderPlan::cue(const StrikeEvent& strike, const Random& random) {
    if (strike.level == LightningLevel::off) return std::nullopt;
    const auto sound = soundOf(strike.kind);
    const double first = random();
    // Draws below 0.5 give variant 1, the rest variant 2; the min keeps a draw of exactly 1 from
    // giving 3.
    const int variant = std::min(static_cast<int>(2 * first), 1) + 1;
    const double second = random();
    // A position that is not finite counts as the left edge.
    const double x =
        std::isfinite(strike.x) ? std::clamp(static_cast<double>(strike.x), 0.0, 1.0) : 0.0;
    // A medium forked strike at x 0.75 with a second draw of 0.5 gets delay 1.6, gain 0.68 and pan
    // 0.4.
    return ThunderCue{
        .file = "thunder-" + std::string(rawValue(strike.kind)) + "-" + std::to_string(variant),
        .delay = sound.minimumDelay + (sound.maximumDelay - sound.minimumDelay) * second,
        .gain = sound.gain * levelGain(strike.level),
        .pan = sound.panFactor * (2 * x - 1),
    };
}

} // namespace tessaly
