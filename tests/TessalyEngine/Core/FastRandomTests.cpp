/*
 * Pins the generator's exact output and the float ranges drawn from it. Expected values come from
 * repeating the shifts by hand or from advancing a second generator in step, and the state is
 * compared directly so that an extra or missing draw shows up.
 */
#include "TessalyEngine/Core/FastRandom.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

TEST(FastRandom, SeedsZeroAndOneShareTheFirstState) {
    FastRandom zero(0), one(1);
    // Xor and shift steps can never leave an all-zero state, so seed 0 has to start from 1
    // instead.
    EXPECT_EQ(zero.state, 1u);
    EXPECT_EQ(zero.next(), 0x40822041u);
    EXPECT_EQ(one.next(), 0x40822041u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(zero.next(), one.next()) << "draw " << i;
}

TEST(FastRandom, SequenceIsPinned) {
    // The weather's reproducibility rests on this exact sequence.
    FastRandom random(0x9E3779B97F4A7C15ull);
    std::uint64_t expected = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 5; ++i) {
        expected ^= expected << 13;
        expected ^= expected >> 7;
        expected ^= expected << 17;
        ASSERT_EQ(random.next(), expected);
    }
}

TEST(FastRandom, UnitUsesTheTopTwentyFourBits) {
    // A state whose next value has all top 24 bits set gives the largest unit, 1 - 2^-24.
    FastRandom random(12345);
    FastRandom copy = random;
    const std::uint64_t next = copy.next();
    // Twenty-four bits fit a float's significand exactly, so neither the conversion nor the
    // division by 2^24 rounds, and 1.0 is out of reach.
    EXPECT_EQ(random.unit(), static_cast<float>(next >> 40) / 16777216.0f);
    EXPECT_EQ(random.state, copy.state);

    const float largest = static_cast<float>((1u << 24) - 1) * (1.0f / 16777216.0f);
    EXPECT_LT(largest, 1.0f);
    EXPECT_EQ(largest, 1.0f - std::ldexp(1.0f, -24));
    for (int i = 0; i < 100000; ++i) {
        const float u = random.unit();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(FastRandom, RangeDrawsOnceEvenWhenEmpty) {
    FastRandom random(99), reference(99);
    EXPECT_EQ(random.range(5, 5), 5.0f);
    // One draw is spent although the result is already known, so later draws don't depend on the
    // bounds.
    reference.next();
    EXPECT_EQ(random.state, reference.state);

    // Reversed bounds land in (b, a].
    for (int i = 0; i < 1000; ++i) {
        const float v = random.range(3, 1);
        ASSERT_GT(v, 1.0f);
        ASSERT_LE(v, 3.0f);
    }
}

} // namespace
} // namespace tessaly
