#pragma once

#include "TessalyEngine/Scenes/Quat.hpp"

#include <cstdint>
#include <limits>

namespace tessaly {

// The seeded generator of every scene and of option randomisation (SplitMix64). Copying the value
// copies the generator. The same seed always yields the same sequence; every kind of draw is one
// step of that one sequence.
class SceneRandom {
public:
    using result_type = std::uint64_t;

    explicit SceneRandom(std::uint64_t seed) : mState(seed + kGamma) {}

    std::uint64_t next() {
        mState += kGamma;
        std::uint64_t z = mState;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1): the top 53 bits of one output.
    double unit() { return unitOf(next()); }
    // lo + (hi - lo) * unit(); lo may exceed hi.
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }
    // A random unit quaternion (four draws).
    Quat rotation();

    static double unitOf(std::uint64_t bits) {
        return static_cast<double>(bits >> 11) * 0x1.0p-53;
    }

    // So the standard algorithms that take a 64-bit generator draw from this sequence.
    std::uint64_t operator()() { return next(); }
    static constexpr std::uint64_t min() { return 0; }
    static constexpr std::uint64_t max() { return std::numeric_limits<std::uint64_t>::max(); }

    bool operator==(const SceneRandom&) const = default;

private:
    static constexpr std::uint64_t kGamma = 0x9E3779B97F4A7C15ull;
    std::uint64_t mState;
};

} // namespace tessaly
