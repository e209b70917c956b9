#include "TessalyApp/Glass/CheckShape.hpp"
#include "TessalyApp/Glass/ShakeEffect.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

using namespace platform;

TEST(ShakeEffect, SwingsAndRestsAtBothEnds) {
    for (const double p : {0.0, 0.5, 1.0, -1.0, 2.0})
        EXPECT_NEAR(ShakeEffect{p}.effectValue({}).tx, 0, 1e-9) << p;
    EXPECT_NEAR(ShakeEffect{1.0 / 12}.effectValue({}).tx, 11.0 / 12 * 7, 1e-9);
}

TEST(CheckShape, PassesThroughItsThreePoints) {
    const Path path = CheckShape::path({0, 0, 100, 100});
    ASSERT_EQ(path.elements().size(), 3u);
    const std::vector<Point> expected{{0, 52}, {36, 88}, {100, 14}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(path.elements()[i].points[0].x, expected[i].x, 1e-9);
        EXPECT_NEAR(path.elements()[i].points[0].y, expected[i].y, 1e-9);
    }
}

} // namespace
} // namespace tessaly
