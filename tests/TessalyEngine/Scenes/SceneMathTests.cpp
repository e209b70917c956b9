/*
 * Pins the arithmetic that scenes build on: a seeded random sequence, vectors and quaternions.
 * Results that must replay bit for bit are compared exactly; those that pass through roots or
 * sines get a tolerance. The random tests run two generators from one seed side by side and often
 * compare the generators at the end, so that a draw too many or too few shows as well as a wrong
 * value.
 */
#include "TessalyEngine/Scenes/Quat.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"
#include "TessalyEngine/Scenes/Vec3.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tessaly {
namespace {

void expectNear(const Vec3& a, const Vec3& b, double tolerance = 1e-12) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(SceneRandom, PinnedOutputsOfSeeds) {
    SceneRandom zero(0);
    EXPECT_EQ(zero.next(), 0x6E789E6AA1B965F4ull);
    EXPECT_EQ(zero.next(), 0x06C45D188009454Full);
    EXPECT_EQ(zero.next(), 0xF88BB8A8724C81ECull);

    EXPECT_DOUBLE_EQ(SceneRandom(0).unit(), 0.43152799704850997);
    // The top 53 bits of an output, as many as a double holds exactly, scaled by 2^-53.
    EXPECT_EQ(SceneRandom(0).unit(), static_cast<double>(0x6E789E6AA1B965F4ull >> 11) * 0x1.0p-53);

    // The first output of a seed is the reference generator's second output for that seed.
    SceneRandom seeded(1234567);
    // Seeds that differ by this constant lie one step apart in the same sequence. The unsigned
    // subtraction wraps round 2^64, as it must here.
    SceneRandom reference(1234567 - 0x9E3779B97F4A7C15ull);
    reference.next();
    EXPECT_EQ(seeded.next(), reference.next());
}

TEST(SceneRandom, CopiesAndEqualSeedsReplayTheSameSequence) {
    SceneRandom a(42);
    SceneRandom b(42);
    a.next();
    b.next();
    // Taken after one draw, so the copy must carry the state reached and not start again from the
    // seed.
    SceneRandom copy = a;
    for (int i = 0; i < 100; ++i) {
        const auto value = a.next();
        EXPECT_EQ(value, b.next());
        EXPECT_EQ(value, copy.next());
    }
}

TEST(SceneRandom, UnitNeverReachesOne) {
    // All ones shifted right by 11 is 2^53 - 1, which gives the largest double below 1.
    EXPECT_EQ(SceneRandom::unitOf(~0ull), 1 - 0x1.0p-53);
    EXPECT_EQ(SceneRandom::unitOf(0), 0.0);
}

TEST(SceneRandom, RangeAndRotationDrawInOrder) {
    SceneRandom random(7);
    SceneRandom replay(7);
    const double u = replay.unit();
    EXPECT_EQ(random.range(2, 10), 2 + (10 - 2) * u);
    // Reversed bounds are allowed.
    const double v = replay.unit();
    EXPECT_EQ(random.range(5, 1), 5 + (1 - 5) * v);

    // One statement per draw, since C++ leaves the order in which function arguments are evaluated
    // open.
    const double x = -1 + 2 * replay.unit();
    const double y = -1 + 2 * replay.unit();
    const double z = -1 + 2 * replay.unit() + 0.001;
    const double angle = 6.283185307179586 * replay.unit();
    const Quat q = random.rotation();
    EXPECT_EQ(q, Quat(Vec3{x, y, z}, angle));
    EXPECT_NEAR(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z, 1, 1e-12);
    // Equal only if rotation took exactly four draws.
    EXPECT_EQ(random, replay);
}

TEST(SceneRandom, DrivesStandardShuffles) {
    std::vector<int> a{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<int> b = a;
    SceneRandom r1(99);
    SceneRandom r2(99);
    // The standard library decides the order a shuffle gives, so two runs are compared and no
    // order is pinned.
    std::shuffle(a.begin(), a.end(), r1);
    std::shuffle(b.begin(), b.end(), r2);
    EXPECT_EQ(a, b);
    EXPECT_EQ(r1, r2);
}

TEST(Vec3, NormalisingTinyVectorsGivesZero) {
    EXPECT_EQ(Vec3::zero().normalized(), Vec3::zero());
    EXPECT_EQ(Vec3(1e-13, 0, 0).normalized(), Vec3::zero());
    expectNear(Vec3(3, 0, 4).normalized(), {0.6, 0, 0.8});
    EXPECT_EQ(Vec3(2, 3, 6).length(), 7);
}

TEST(Vec3, ArithmeticAndProducts) {
    Vec3 v{1, 2, 3};
    v += {1, 1, 1};
    v -= {0, 1, 0};
    v *= 2;
    EXPECT_EQ(v, Vec3(4, 4, 8));
    EXPECT_EQ(-v / 4, Vec3(-1, -1, -2));
    EXPECT_EQ(0.5 * v, v * 0.5);
    EXPECT_EQ(Vec3(1, 0, 0).cross({0, 1, 0}), Vec3(0, 0, 1));
    EXPECT_EQ(Vec3(1, 2, 3).dot({4, 5, 6}), 32);
    // Only x is looked at: the other components are 0 / 0, which is not a number.
    EXPECT_TRUE(std::isinf((Vec3(1, 0, 0) / 0.0).x));
}

TEST(Vec3, Tangents) {
    struct Case {
        Vec3 n, t1, t2;
    };
    // In each case t2 is n cross t1; a zero normal gives zero tangents.
    for (const auto& c : {Case{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
                          Case{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
                          Case{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}}) {
        const auto [t1, t2] = c.n.tangents();
        SCOPED_TRACE(testing::Message() << "n = " << c.n.x << "," << c.n.y << "," << c.n.z);
        expectNear(t1, c.t1);
        expectNear(t2, c.t2);
    }
}

TEST(Quat, RotationAndProduct) {
    const Quat quarter(Vec3{0, 0, 1}, std::numbers::pi / 2);
    expectNear(quarter.rotate({1, 0, 0}), {0, 1, 0});
    // Two quarter turns about z make a half turn.
    expectNear((quarter * quarter).rotate({1, 0, 0}), {-1, 0, 0});
    // The left factor is applied last.
    const Quat aboutX(Vec3{1, 0, 0}, std::numbers::pi / 2);
    // Here x goes to y and then to z; the other order would end at y.
    expectNear((aboutX * quarter).rotate({1, 0, 0}), aboutX.rotate(quarter.rotate({1, 0, 0})));
    EXPECT_EQ(Quat(Vec3{0, 0, 0}, 1.0), Quat(std::cos(0.5), 0, 0, 0));
}

TEST(Quat, NormalisingAndIntegrating) {
    EXPECT_EQ(Quat(0, 0, 0, 0).normalized(), Quat::identity());
    const Quat q(2, 0, 0, 0);
    // Even with no turn or no time, the length of 2 is brought back to 1.
    EXPECT_EQ(q.advanced({0, 0, 0}, 0.5), Quat::identity());
    EXPECT_EQ(q.advanced({1, 2, 3}, 0), Quat::identity());

    // Spinning about z at pi rad/s for a second, in small steps, turns x to -x.
    Quat spun = Quat::identity();
    for (int i = 0; i < 10000; ++i) spun = spun.advanced({0, 0, std::numbers::pi}, 1e-4);
    expectNear(spun.rotate({1, 0, 0}), {-1, 0, 0}, 1e-3);
}

} // namespace
} // namespace tessaly
