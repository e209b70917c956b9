#include "TessalyEngine/Core/SurfaceBuilder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

constexpr Float2 kScreen{1000, 800};

TEST(SurfaceBuilder, WindowTopsAreCutByWindowsInFront) {
    // Window 2 lies behind window 1, whose frame spans its top edge in the middle; window 3's top
    // is covered by nothing, since window 1 only starts below it.
    const std::vector<SurfaceBuilder::Window> windows = {
        {1, {300, 150, 200, 400}},
        {2, {100, 200, 600, 300}},
        {3, {250, 120, 100, 30}},
    };
    const auto tops = SurfaceBuilder::windowTops(windows, kScreen, 8, 14);
    const std::vector<Surface> expected = {
        {1u << 8, 308, 492, 150, Surface::Kind::window, 14},
        {(2u << 8) | 0, 108, 300, 200, Surface::Kind::window, 14},
        {(2u << 8) | 1, 500, 692, 200, Surface::Kind::window, 14},
        {3u << 8, 258, 342, 120, Surface::Kind::window, 14},
    };
    EXPECT_EQ(tops, expected);
}

TEST(SurfaceBuilder, AWindowThatCatchesNothingStillCutsTheTopsBehindIt) {
    // Window 1 (tessaly's own) spans window 2's top in the middle: window 2 keeps the two pieces
    // either side, window 1 gives no top of its own.
    const std::vector<SurfaceBuilder::Window> windows = {
        {1, {300, 150, 200, 400}, false},
        {2, {100, 200, 600, 300}},
    };
    const std::vector<Surface> expected = {
        {(2u << 8) | 0, 108, 300, 200, Surface::Kind::window, 14},
        {(2u << 8) | 1, 500, 692, 200, Surface::Kind::window, 14},
    };
    EXPECT_EQ(SurfaceBuilder::windowTops(windows, kScreen, 8, 14), expected);
}

TEST(SurfaceBuilder, NarrowPiecesKeepTheirIndexWhenDropped) {
    // The window in front leaves a 10-point piece on the left (dropped) and a wide one on the
    // right, which keeps index 1.
    const std::vector<SurfaceBuilder::Window> windows = {
        {1, {110, 100, 300, 300}},
        {2, {92, 200, 600, 300}},
    };
    const auto tops = SurfaceBuilder::windowTops(windows, kScreen, 8, 14);
    ASSERT_EQ(tops.size(), 2u);
    EXPECT_EQ(tops[1].id, (2u << 8) | 1);
    EXPECT_EQ(tops[1].x0, 410);
    EXPECT_EQ(tops[1].x1, 684);
}

TEST(SurfaceBuilder, WindowTopsThatGiveNothing) {
    struct Case {
        const char* what;
        ScreenRect rect;
    };
    for (auto [what, rect] : {
             Case{"under 24 points after insets", {100, 200, 39, 100}},
             Case{"top at the menu bar clearance", {100, 44, 400, 100}},
             Case{"top in the menu bar", {100, 20, 400, 100}},
             Case{"top at the bottom edge", {100, 799, 400, 100}},
             Case{"entirely left of the screen", {-500, 200, 300, 100}},
         }) {
        const std::vector<SurfaceBuilder::Window> windows = {{1, rect}};
        EXPECT_TRUE(SurfaceBuilder::windowTops(windows, kScreen, 8, 14).empty()) << what;
    }
    // Exactly 24 points is enough; insets clip at the screen's edges.
    const std::vector<SurfaceBuilder::Window> edge = {{1, {-50, 200, 82, 100}}};
    const auto tops = SurfaceBuilder::windowTops(edge, kScreen, 8, 14);
    ASSERT_EQ(tops.size(), 1u);
    EXPECT_EQ(tops[0].x0, 0);
    EXPECT_EQ(tops[0].x1, 24);
}

TEST(SurfaceBuilder, DockTopNeedsItsTopInsideTheScreen) {
    struct Case {
        const char* what;
        ScreenRect rect;
        bool exists;
    };
    for (auto [what, rect, exists] : {
             Case{"bottom dock", {200, 730, 600, 66}, true},
             Case{"top at y 1", {200, 1, 600, 66}, false},
             Case{"top at height - 4", {200, 796, 600, 4}, false},
             Case{"side dock within reach", {0, 200, 70, 400}, true},
             Case{"too narrow after insets", {200, 730, 47, 66}, false},
         }) {
        const auto dock = SurfaceBuilder::dockTop(rect, kScreen, 12, 16);
        EXPECT_EQ(dock.has_value(), exists) << what;
        if (dock && exists) {
            EXPECT_EQ(dock->id, SurfaceBuilder::dockID) << what;
            EXPECT_EQ(dock->kind, Surface::Kind::dock) << what;
            EXPECT_EQ(dock->x0, std::max(rect.x + 12, 0.0f)) << what;
            EXPECT_EQ(dock->y, rect.y) << what;
        }
    }
}

TEST(SurfaceBuilder, GroundHidesUnderBottomWindowsAndCapsUnderTheDock) {
    const std::vector<ScreenRect> windows = {
        {-20, 500, 300, 299},  // reaches within 2 points of the bottom: hides 0...280
        {400, 300, 100, 200},  // floats: hides nothing
        {900, 600, 300, 500},  // runs off the bottom right: hides 900...1000
        {1100, 600, 100, 300}, // off screen to the right: empty span, left out
    };
    const ScreenRect dock{200, 730, 600, 66}; // bottom at 796
    const Surface ground = SurfaceBuilder::ground(kScreen, windows, dock, 30);
    EXPECT_EQ(ground.id, SurfaceBuilder::groundID);
    EXPECT_EQ(ground.kind, Surface::Kind::ground);
    EXPECT_EQ(ground.x0, 0);
    EXPECT_EQ(ground.x1, 1000);
    EXPECT_EQ(ground.y, 800);
    EXPECT_EQ(ground.hidden, (std::vector<Surface::Span>{{0, 280}, {900, 1000}}));
    ASSERT_EQ(ground.ceilings.size(), 1u);
    EXPECT_EQ(ground.ceilings[0], (Surface::Ceiling{200, 800, 4, 18}));

    // A Dock flush with the bottom still leaves 1.2 points; one whose bottom is more than 30
    // points up caps nothing.
    EXPECT_EQ(SurfaceBuilder::ground(kScreen, {}, ScreenRect{200, 740, 600, 60}, 30)
                  .ceilings.at(0)
                  .height,
              1.2f);
    EXPECT_TRUE(
        SurfaceBuilder::ground(kScreen, {}, ScreenRect{200, 700, 600, 69}, 30).ceilings.empty());
    EXPECT_FALSE(
        SurfaceBuilder::ground(kScreen, {}, ScreenRect{200, 700, 600, 70}, 30).ceilings.empty());
}

TEST(SurfaceBuilder, DesktopIsWindowTopsThenDockThenGroundUnderEveryWindow) {
    // Window 1 lands; window 2 reaches the bottom edge but catches nothing (say, rain lands on
    // windows only for some), yet still hides the ground under it.
    const std::vector<SurfaceBuilder::Window> landing = {{1, {100, 200, 300, 200}}};
    const std::vector<ScreenRect> all = {{100, 200, 300, 200}, {600, 500, 200, 300}};
    const ScreenRect dock{300, 730, 400, 60};

    const auto surfaces = SurfaceBuilder::desktop(landing, all, dock, kScreen);
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces[0].kind, Surface::Kind::window);
    EXPECT_EQ(surfaces[0].maxPile, 14);
    EXPECT_EQ(surfaces[1].id, SurfaceBuilder::dockID);
    EXPECT_EQ(surfaces[1].maxPile, 16);
    EXPECT_EQ(surfaces[2], SurfaceBuilder::ground(kScreen, all, dock, 30));

    const auto noDock = SurfaceBuilder::desktop({}, all, std::nullopt, kScreen);
    ASSERT_EQ(noDock.size(), 1u) << "the ground alone";
    EXPECT_EQ(noDock[0], SurfaceBuilder::ground(kScreen, all, std::nullopt, 30));

    const Surface bare = SurfaceBuilder::bareGround(kScreen);
    EXPECT_EQ(bare, Surface(SurfaceBuilder::groundID, 0, 1000, 800, Surface::Kind::ground, 30));
}

} // namespace
} // namespace tessaly
