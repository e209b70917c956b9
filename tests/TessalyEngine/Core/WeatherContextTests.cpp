#include "TessalyEngine/Core/WeatherContext.hpp"

#include "TessalyEngine/Core/SurfaceBuilder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

// A screen 400 x 300 with a window top at y 100 over x 50...250, the Dock top at 260 over
// 100...300 and the ground at 300 hidden under a window reaching the bottom at x 0...40.
WeatherContext makeContext() {
    WeatherContext context;
    context.size = {400, 300};
    context.surfaces.emplace_back(7u << 8, 50, 250, 100, Surface::Kind::window, 14);
    context.surfaces.emplace_back(SurfaceBuilder::dockID, 100, 300, 260, Surface::Kind::dock, 16);
    Surface ground(SurfaceBuilder::groundID, 0, 400, 300, Surface::Kind::ground, 30);
    ground.hidden = {{0, 40}};
    context.surfaces.push_back(ground);
    return context;
}

SnowPiles::Pile pileWith(float top, float height, std::size_t columns) {
    SnowPiles::Pile pile;
    pile.heights.assign(columns, height);
    pile.caps.assign(columns, 14);
    pile.top = top;
    return pile;
}

TEST(WeatherContext, FirstHitTakesTheHighestSurfaceCrossed) {
    const WeatherContext context = makeContext();
    struct Case {
        float x, from, to;
        bool hitsWindows;
        std::optional<float> y;
    };
    for (auto [x, from, to, hitsWindows, y] : {
             Case{150, 0, 400, true, 100},          // window above the Dock
             Case{150, 0, 400, false, 260},         // windows ignored: the Dock
             Case{20, 0, 400, true, std::nullopt},  // ground hidden by a window: falls through
             Case{60, 0, 400, true, 100},           // window only
             Case{350, 0, 400, true, 300},          // beside the Dock: the ground
             Case{150, 100, 101, true, 100},        // from is inclusive
             Case{150, 0, 100, true, std::nullopt}, // to is exclusive
             Case{150, 101, 250, true, std::nullopt},
             Case{250, 0, 400, true, 100}, // both ends of a surface count
         }) {
        const auto hit = context.firstHit(x, from, to, hitsWindows);
        ASSERT_EQ(hit.has_value(), y.has_value()) << "x = " << x << ", from " << from;
        if (hit) {
            EXPECT_EQ(hit->y, *y) << "x = " << x << ", from " << from;
        }
    }
}

TEST(WeatherContext, FirstHitStandsOnTheSnow) {
    WeatherContext context = makeContext();
    const std::uint64_t window = 7u << 8;

    context.piles.piles[window] = pileWith(0.04f, 6, 66);
    EXPECT_EQ(context.firstHit(60, 0, 400, true)->y, 100) << "a pile this low is bare ground";

    context.piles.piles[window] = pileWith(0.5f, 0, 66);
    context.piles.piles[window].heights[3] = 6; // column 3 covers x 59...62
    EXPECT_EQ(context.firstHit(60, 0, 400, true)->y, 94);
    EXPECT_EQ(context.firstHit(62.5f, 0, 400, true)->y, 100);
    // A particle already below the snow line but above the bare edge does not land there.
    EXPECT_EQ(context.firstHit(60, 95, 120, true), std::nullopt);
    // Past the pile's last column the bare edge counts.
    context.piles.piles[window].heights.resize(2);
    EXPECT_EQ(context.firstHit(60, 0, 400, true)->y, 100);
}

TEST(WeatherContext, FirstHitTiesGoToTheEarlierSurface) {
    WeatherContext context;
    context.surfaces.emplace_back(1, 0, 100, 50, Surface::Kind::window, 14);
    context.surfaces.emplace_back(2, 0, 100, 50, Surface::Kind::window, 14);
    EXPECT_EQ(context.firstHit(10, 0, 100, true)->surface->id, 1u);
    EXPECT_EQ(context.firstHit(10, 0, 100, Surface::Kinds::all)->surface->id, 1u);
    // The hit points at the context's own surface.
    EXPECT_EQ(context.firstHit(10, 0, 100, true)->surface, &context.surfaces[0]);
}

TEST(WeatherContext, FirstHitFiltersByKindAndPredicate) {
    const WeatherContext context = makeContext();
    EXPECT_EQ(context.firstHit(150, 0, 400, Surface::Kinds::ground)->y, 300);
    EXPECT_EQ(context.firstHit(150, 0, 400, {Surface::Kinds::dock, Surface::Kinds::ground})->y,
              260);
    EXPECT_EQ(context.firstHit(20, 0, 400, Surface::Kinds::ground), std::nullopt);
    const auto notTheWindow = [](const Surface& surface) {
        return surface.kind != Surface::Kind::window;
    };
    EXPECT_EQ(context.firstHit(150, 0, 400, Surface::Kinds::all, notTheWindow)->y, 260);
}

TEST(Wind, CurrentBlendsStrengthAndGusts) {
    Wind wind;
    EXPECT_EQ(wind.current(), 0);
    wind.update(0);
    const float g0 = 0.3f * std::sin(1.3f) + 0.2f * std::sin(4.0f);
    EXPECT_FLOAT_EQ(wind.current(), (0.18f + g0 * 0.22f * (0.18f + 0.3f)) * 700);

    // A calm setting still stirs; without gustiness only the steady part is left.
    wind.strength = 0;
    wind.update(10);
    EXPECT_NE(wind.current(), 0);
    wind.strength = -0.5f;
    wind.gustiness = 0;
    wind.update(10);
    EXPECT_FLOAT_EQ(wind.current(), -350);
}

} // namespace
} // namespace tessaly
