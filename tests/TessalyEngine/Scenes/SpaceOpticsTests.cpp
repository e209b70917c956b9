#include "TessalyEngine/Scenes/Space/BlackHoleDiskNoise.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleOptics.hpp"
#include "TessalyEngine/Scenes/Space/SpaceCamera.hpp"
#include "TessalyEngine/Scenes/Space/SpaceShaders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tessaly {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

TEST(SpaceCamera, OrbitRayAndPlane) {
    const SpaceCamera zero = SpaceCamera::orbit(0, 0.3, 0.2, 0, 1, 0, 0);
    EXPECT_EQ(zero.forward, Vec3::zero());
    EXPECT_EQ(zero.right, Vec3::zero());
    EXPECT_EQ(zero.up, Vec3::zero());
    const SpaceCamera top = SpaceCamera::orbit(5, 0, std::numbers::pi / 2, 0, 1, 0, 0);
    EXPECT_EQ(top.right, Vec3::zero());
    EXPECT_EQ(top.up, Vec3::zero());

    const SpaceCamera camera = SpaceCamera::orbit(15, 0.4, 7 * kDegree, -0.1, 50 * kDegree, 0, 0);
    const Vec3 centre = camera.ray(0.5, 0.5, 1.5);
    EXPECT_NEAR((centre - camera.forward).length(), 0, 1e-12);
    // The hole (origin) sits at 56 % of the width with the scene's offset.
    const double aspect = 1.6;
    const SpaceCamera shifted = SpaceCamera::orbit(15, 0, 0, 0, 50 * kDegree, -0.12 * aspect, 0);
    EXPECT_NEAR((shifted.ray(0.56, 0.5, aspect) - shifted.forward).length(), 0, 1e-12);

    // Looking slightly down at the plane from above: the centre ray meets it near the origin.
    const auto hit = camera.onPlane(0.5, 0.5, 1.5);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->y, 0);
    EXPECT_NEAR(std::hypot(hit->x, hit->z), 0, 1e-9);
    // A ray toward the sky never meets it; nor does a camera in the plane.
    EXPECT_FALSE(camera.onPlane(0.5, 0.0, 1.5));
    EXPECT_FALSE(SpaceCamera::orbit(15, 0, 0, 0, 1, 0, 0).onPlane(0.5, 0.5, 1));
}

TEST(BlackHoleOptics, TableColumnsFallEscapeAndBend) {
    const BlackHoleOptics optics(15);
    EXPECT_EQ(optics.table.size(), 512u * 256u * 4u);
    EXPECT_NEAR(optics.criticalAngle, std::asin(std::sqrt(1 - 1.0 / 15) * 2.598076211353316 / 15),
                1e-15);
    EXPECT_GT(BlackHoleOptics::alpha(0, optics.criticalAngle), 0);
    EXPECT_LT(BlackHoleOptics::alpha(511, optics.criticalAngle), std::numbers::pi);
    EXPECT_LT(BlackHoleOptics::alpha(255, optics.criticalAngle), optics.criticalAngle);
    EXPECT_GT(BlackHoleOptics::alpha(256, optics.criticalAngle), optics.criticalAngle);

    // Straight at the hole: falls in within the first rows.
    const auto first = optics.value(0, 0);
    EXPECT_NEAR(first.u, 1.0 / 15, 1e-6);
    EXPECT_EQ(first.bending, -1);
    EXPECT_EQ(optics.value(0, 40).u, 2.0);
    EXPECT_EQ(optics.value(0, 40).du, 0.0);
    // Straight away from it: escapes soon; afterwards u = du = 0, and it hardly bends.
    EXPECT_EQ(optics.value(511, 255).u, 0.0);
    EXPECT_EQ(optics.value(511, 255).du, 0.0);
    EXPECT_GE(optics.value(511, 0).bending, 0);
    EXPECT_LT(optics.value(511, 0).bending, 0.01);
    // Just above the critical angle rays circle the hole: still bound at the last row, then the
    // first column that escapes has bent by more than a quarter turn.
    EXPECT_EQ(optics.value(256, 0).bending, -1);
    int column = 256;
    while (column < 512 && optics.value(column, 0).bending < 0)
        ++column;
    ASSERT_LT(column, 300);
    EXPECT_GT(optics.value(column, 0).bending, std::numbers::pi / 2);
    for (int row = 0; row < 256; row += 51)
        EXPECT_EQ(optics.table[(row * 512 + 300) * 4 + 3], 1.0f);
}

TEST(BlackHoleDiskNoise, WrapsAroundIsRepeatableAndOpaque) {
    const auto a = BlackHoleDiskNoise::make(64, 32, 7);
    const auto b = BlackHoleDiskNoise::make(64, 32, 7);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, BlackHoleDiskNoise::make(64, 32, 8));
    ASSERT_EQ(a.size(), 64u * 32u * 4u);
    for (std::size_t i = 3; i < a.size(); i += 4)
        EXPECT_EQ(a[i], 255);
    // Blue depends on the row alone.
    for (int m = 1; m < 64; ++m)
        EXPECT_EQ(a[(5 * 64 + m) * 4 + 2], a[(5 * 64) * 4 + 2]);
    // Around the disk the last column blends into the first.
    for (int l = 0; l < 32; ++l)
        EXPECT_NEAR(int(a[(l * 64 + 63) * 4]), int(a[(l * 64) * 4]), 40) << l;
    EXPECT_TRUE(BlackHoleDiskNoise::make(0, 32, 7).empty());
}

TEST(SpaceShaders, HalvesRoundToNearest) {
    const float values[] = {0.0f,  1.0f, -2.0f, 0.5f, 65504.0f, 1e6f, 1.0f + 1.0f / 4096,
                            6e-8f, 2.0f};
    const auto h = SpaceShaders::halves(values);
    EXPECT_EQ(h[0], 0x0000);
    EXPECT_EQ(h[1], 0x3c00);
    EXPECT_EQ(h[2], 0xc000);
    EXPECT_EQ(h[3], 0x3800);
    EXPECT_EQ(h[4], 0x7bff);
    EXPECT_EQ(h[5], 0x7c00);
    EXPECT_EQ(h[6], 0x3c00); // halfway: ties to even
    EXPECT_EQ(h[7], 0x0001);
    EXPECT_EQ(h[8], 0x4000);
}

} // namespace
} // namespace tessaly
