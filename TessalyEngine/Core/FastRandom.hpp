#pragma once

#include <cstdint>

namespace tessaly {

// Seeded xorshift-64 generator shared by the weather effects and the sky's meteors. A handful of
// integer operations per draw, trivially copyable; the same seed and the same order of draws give
// the same numbers on every machine.
struct FastRandom {
    std::uint64_t state = 1;

    // Seeds 0 and 1 both start at state 1: xorshift must never hold 0.
    constexpr explicit FastRandom(std::uint64_t seed = 1) : state(seed < 2 ? 1 : seed) {}

    constexpr std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }

    // One draw in [0, 1): the top 24 bits of the new state, exactly representable as a float.
    constexpr float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }

    // One draw between a and b: a + (b - a) * unit(). With a > b it lies in (b, a].
    constexpr float range(float a, float b) { return a + (b - a) * unit(); }

    bool operator==(const FastRandom&) const = default;
};

} // namespace tessaly
