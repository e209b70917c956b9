/*
 * Checks the shake, the drawn check mark and the loading tile, first as plain functions of
 * progress or rectangle, then as hosted views. The hosted tests build a GlassHost, move its clock
 * by hand with advance and read the records of its display list. The reduceMotion option decides
 * whether a shake may show or the picture must stand still.
 */
#include "TessalyApp/Glass/CheckShape.hpp"
#include "TessalyApp/Glass/ShakeEffect.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

using namespace platform;

TEST(ShakeEffect, SwingsAndRestsAtBothEnds) {
    // Progress outside 0 to 1 must give no offset either, so an overshooting animation cannot
    // leave the view displaced.
    for (const double p : {0.0, 0.5, 1.0, -1.0, 2.0})
        EXPECT_NEAR(ShakeEffect{p}.effectValue({}).tx, 0, 1e-9) << p;
    // At a twelfth of the way the expected offset is 7 scaled by the remaining 11/12, about 6.42.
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

#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/LoadingTile.hpp"
#include "TessalyApp/Glass/ShakeOnChange.hpp"
#include "TessalyApp/Glass/SuccessCheck.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"

namespace tessaly {
namespace {

using namespace platform;

// The x of the first fill record (where the shaken square is drawn).
double drawnX(GlassHost& h) {
    // Takes the first push record that carries a transform; a list without one reads as 0, the
    // same as a view at rest.
    for (const auto& record : h.host.displayList().records)
        if (const auto* push = std::get_if<PushRecord>(&record); push && push->transform) return push->transform->tx;
    return 0;
}

TEST(ShakeOnChange, ShakesOnEachNewTriggerUnlessReducingMotion) {
    for (const bool reduce : {false, true}) {
        auto trigger = std::make_shared<int>(0);
        GlassHost h(AnyView(Stateful<int>{trigger, [](Binding<int> b) {
                        return AnyView(ShakeOnChange{Rectangle().frame({.width = 20, .height = 20}), b.get()});
                    }}),
                    {100, 100}, {.reduceMotion = reduce});
        *trigger = 1;
        // The new root reads the same trigger box, now 1, so the view must see a change from 0 and
        // not a first appearance.
        h.host.setRoot(AnyView(Stateful<int>{trigger, [](Binding<int> b) {
            return AnyView(ShakeOnChange{Rectangle().frame({.width = 20, .height = 20}), b.get()});
        }}));
        h.host.update();
        h.advance(0);
        h.advance(0.42 / 12);
        EXPECT_EQ(std::abs(drawnX(h)) > 3, !reduce) << "reduce " << reduce;
        h.advance(1);
        EXPECT_NEAR(drawnX(h), 0, 1e-6);
    }
}

TEST(SuccessCheck, ShownCompleteAtOnceUnderReduceMotion) {
    GlassHost h(AnyView(SuccessCheck{.size = 64, .tint = Color::rgb(0, 0.7f, 0)}), {100, 100}, {.reduceMotion = true});
    h.advance(0.01);
    // Without this flag a display list with no stroke at all would pass the loop unnoticed.
    bool stroked = false;
    for (const auto& record : h.host.displayList().records)
        if (const auto* stroke = std::get_if<StrokeRecord>(&record)) {
            stroked = true;
            // 5.76 is 0.09 of the size 64.
            EXPECT_NEAR(stroke->style.width, 5.76, 1e-9);
        }
    EXPECT_TRUE(stroked);
}

TEST(LoadingTile, StaysStillUnderReduceMotion) {
    GlassHost h(AnyView(LoadingTile{}).frame({.width = 40, .height = 40}), {40, 40}, {.reduceMotion = true});
    h.advance(1);
    EXPECT_FALSE(h.host.isAnimating());
    const auto* fill = std::get_if<FillRecord>(&h.host.displayList().records.front());
    ASSERT_NE(fill, nullptr);
    EXPECT_NEAR(std::get<Color>(fill->paint).r, 0.14, 1e-6);
}

} // namespace
} // namespace tessaly
