/*
 * Checks the geometry that surfaces offer to falling and lying things: hidden spans, ceilings with
 * rounded ends, equality and sets of kinds. A last test covers the choice of frame rate range,
 * which shares no state with surfaces.
 */
#include "TessalyEngine/Core/FramePacing.hpp"
#include "TessalyEngine/Core/Surface.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

TEST(Surface, HiddenSpansIncludeBothBounds) {
    Surface surface{1, 0, 100, 50, Surface::Kind::ground, 30};
    EXPECT_FALSE(surface.isHidden(15));
    surface.hidden = {{10, 20}};
    struct Case {
        float x;
        bool hidden;
    };
    // Spans are closed at both ends, so the bounds themselves are hidden. Every comparison with
    // NaN is false, so NaN lies in no span.
    for (auto [x, hidden] : {Case{10, true}, Case{20, true}, Case{15, true}, Case{20.001f, false},
                             Case{9.999f, false}, Case{NAN, false}})
        EXPECT_EQ(surface.isHidden(x), hidden) << "x = " << x;
}

TEST(Surface, EqualityComparesTheListsInOrder) {
    Surface a{7, 0, 100, 50, Surface::Kind::window, 14};
    Surface b = a;
    EXPECT_EQ(a, b);
    b.hidden = {{10, 20}};
    EXPECT_NE(a, b);
    a.hidden = {{10, 20}, {30, 40}};
    b.hidden = {{30, 40}, {10, 20}};
    // The same spans in another order make a different surface, so whoever fills the lists must
    // keep a stable order.
    EXPECT_NE(a, b);
    b.hidden = a.hidden;
    b.ceilings = {{0, 10, 2, 1}};
    EXPECT_NE(a, b);
}

TEST(Surface, CeilingRisesAlongAQuarterCircleAtItsEnds) {
    const Surface::Ceiling rounded{0, 100, 4, 10};
    struct Case {
        float x;
        std::optional<float> limit;
    };
    // The values are x0, x1, height and corner radius. At the very end the limit is height plus
    // radius, 4 + 10 = 14, and it falls to the plain height 10 points in. Outside the bounds there
    // is no limit at all, which is not the same as a limit of 0.
    for (auto [x, limit] : {Case{0, 14}, Case{10, 4}, Case{50, 4}, Case{100, 14},
                            Case{-1, std::nullopt}, Case{100.5f, std::nullopt},
                            Case{NAN, std::nullopt}})
        EXPECT_EQ(rounded.limit(x), limit) << "x = " << x;
    // Halfway into the corner the circle gives 4 + 10 - sqrt(100 - 25).
    EXPECT_FLOAT_EQ(*rounded.limit(5), 14.0f - std::sqrt(75.0f));

    // With radius 0 there is no corner, so both ends give the flat height.
    const Surface::Ceiling square{0, 100, 4, 0};
    for (float x : {0.0f, 0.5f, 50.0f, 99.9f, 100.0f})
        EXPECT_EQ(square.limit(x), 4.0f) << "x = " << x;
}

TEST(Surface, KindsAreBitsOfTheKindOrdinal) {
    EXPECT_TRUE(Surface::Kinds::all.contains(Surface::Kind::ground));
    const Surface::Kinds windowAndDock{Surface::Kinds::window, Surface::Kinds::dock};
    // Window and dock take the two lowest bits, 1 | 2 = 3.
    EXPECT_EQ(windowAndDock.rawValue, 3);
    EXPECT_TRUE(windowAndDock.contains(Surface::Kind::window));
    EXPECT_TRUE(windowAndDock.contains(Surface::Kind::dock));
    EXPECT_FALSE(windowAndDock.contains(Surface::Kind::ground));
    EXPECT_FALSE(Surface::Kinds{}.contains(Surface::Kind::window));
}

TEST(FramePacing, RangeKeepsAtLeastThirtyFrames) {
    struct Case {
        std::optional<int> cap;
        int displayMaximum;
        float top;
    };
    // The top is the smaller of cap and display maximum, raised to 30 if need be: a cap of 200 on
    // a 60 display gives 60, a cap of 20 gives 30. With no cap the display alone decides, and a
    // maximum of 0 still gives 30.
    for (auto [cap, display, top] : {Case{std::nullopt, 120, 120}, Case{60, 120, 60},
                                     Case{200, 60, 60}, Case{20, 120, 30},
                                     Case{std::nullopt, 0, 30}}) {
        EXPECT_EQ(FramePacing::range(cap, display), (FrameRateRange{30, top, top}))
            << "cap " << cap.value_or(-1) << ", display " << display;
    }
}

} // namespace
} // namespace tessaly
