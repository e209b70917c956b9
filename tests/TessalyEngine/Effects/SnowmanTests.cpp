/*
 * Checks where the snowman stands, how it grows and melts, and which sprites it draws. Surfaces
 * and snow depths are built by hand: site picks a surface and an x, update moves growth towards a
 * target set by the snow depth and puts base on top of the snow, and emit turns both into sprites.
 * y grows downwards, so higher things have smaller y. The drawing test finds each part by its
 * index, so sprite order matters.
 */
#include "TessalyEngine/Effects/Snowman.hpp"

#include "TessalyEngine/Core/SnowPiles.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tessaly {
namespace {

constexpr std::uint64_t kGround = 0x2000000000000000ull;
constexpr std::uint64_t kDock = 0x1000000000000000ull;

Surface ground(float width, std::vector<Surface::Span> hidden = {},
               std::vector<Surface::Ceiling> ceilings = {}) {
    Surface surface(kGround, 0, width, 600, Surface::Kind::ground, 30);
    surface.hidden = std::move(hidden);
    surface.ceilings = std::move(ceilings);
    return surface;
}

Surface dock() { return Surface(kDock, 200, 700, 520, Surface::Kind::dock, 16); }

// Snow `depth` points deep over the whole surface.
SnowPiles evenSnow(const Surface& surface, float depth) {
    SnowPiles piles;
    SnowPiles::Pile pile = SnowPiles::makePile(surface);
    std::fill(pile.heights.begin(), pile.heights.end(), depth);
    // std::fill writes only the heights, so top has to be set to match them.
    pile.top = depth;
    piles.piles[surface.id] = pile;
    return piles;
}

TEST(Snowman, SiteIsTheFirstClearSpotOnTheGroundElseOnTheDock) {
    struct Case {
        const char* what;
        std::vector<Surface> surfaces;
        std::optional<std::uint64_t> surface;
        float x;
    };
    // With a window over 0 to 75, x = 100 is only 25 points clear, so the next step, 120, is
    // taken. Under the ceiling from 60 to 400, 420 is 20 points clear and 440 is 40. The dock runs
    // from 200 to 700, so its spot is 290.
    const Case cases[] = {
        {"open ground: 10 % in, at least 70", {dock(), ground(1000)}, kGround, 100},
        {"small screen: at least 70 in", {ground(400)}, kGround, 70},
        // A window standing on the ground 20 points right of the first candidate: the site moves
        // in steps of 20 to more than 30 points beyond its right edge.
        {"window on the ground", {ground(1000, {{120, 300}})}, kGround, 340},
        {"window left of the candidate", {ground(1000, {{0, 75}})}, kGround, 120},
        {"under the Dock", {ground(1000, {}, {{60, 400, 10, 8}})}, kGround, 440},
        {"ground too narrow", {ground(100), dock()}, kDock, 200 + 0.18f * 500},
        {"ground covered", {ground(1000, {{0, 1000}}), dock()}, kDock, 200 + 0.18f * 500},
        {"only the first ground counts",
         {ground(100), ground(1000)},
         std::nullopt,
         0},
        {"nothing to stand on", {Surface(0x700, 0, 900, 300, Surface::Kind::window, 14)},
         std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto site = Snowman::site(c.surfaces);
        // ASSERT_EQ ends the whole test on a mismatch, so past it both optionals are set or both
        // are empty; the x of an empty case is never compared.
        ASSERT_EQ(site.has_value(), c.surface.has_value()) << c.what;
        if (!site) continue;
        EXPECT_EQ(site->surface.id, *c.surface) << c.what;
        EXPECT_FLOAT_EQ(site->x, c.x) << c.what;
    }
}

TEST(Snowman, GrowsToTheSnowDepthAndMeltsInRain) {
    const Surface surface = ground(1000);
    const SnowPiles half = evenSnow(surface, 1.75f); // target 0.5

    Snowman snowman;
    snowman.update(1, true, surface, 100, half, 0);
    EXPECT_FLOAT_EQ(snowman.growth, 0.045f);
    EXPECT_EQ(snowman.base, (Float2{100, 600 - 1.75f}));
    // At 0.045 per second the twelfth update reaches 0.5; without the target, all 31 would carry
    // growth to 1.395.
    for (int k = 0; k < 30; ++k) snowman.update(1, true, surface, 100, half, 0);
    EXPECT_FLOAT_EQ(snowman.growth, 0.5f) << "stops at the target";

    // Half grown: the bottom and middle balls, no head and no decoration yet.
    std::vector<Sprite> sprites;
    snowman.emit(sprites);
    EXPECT_EQ(sprites.size(), 1u + 3 + 3);

    struct Case {
        const char* what;
        float depth, growth, rain, expected;
    };
    // Each case is a single update of one second. Depth 0.875 gives a target of 0.25, so 0.26
    // stops there instead of falling to 0.23. Full rain melts even in deep snow, but by 0.055
    // instead of 0.28.
    const Case cases[] = {
        {"snow thins: shrink to the target", 0.875f, 0.5f, 0, 0.47f},
        {"thin snow never shrinks below the target", 0.875f, 0.26f, 0, 0.25f},
        {"deep snow in full rain", 5, 0.8f, 1, 0.8f - 0.055f},
        {"no snow in full rain", 0, 0.8f, 1, 0.8f - 0.28f},
        {"rain of 0.2 does not melt", 5, 0.5f, 0.2f, 0.545f},
    };
    for (const Case& c : cases) {
        Snowman s{c.growth, {}};
        s.update(1, true, surface, 100, evenSnow(surface, c.depth), c.rain);
        EXPECT_NEAR(s.growth, c.expected, 1e-5f) << c.what;
    }

    Snowman off{0.5f, {}};
    off.update(1, false, surface, 100, evenSnow(surface, 5), 0);
    EXPECT_FLOAT_EQ(off.growth, 0.47f) << "turned off: shrinks at 0.03 per second";
}

TEST(Snowman, DrawsBallsThenDecorationInOrder) {
    std::vector<Sprite> sprites;
    Snowman{0.01f, {100, 500}}.emit(sprites);
    Snowman::ball({0, 0}, 0.3f, sprites);
    EXPECT_TRUE(sprites.empty());

    Snowman::ball({10, 20}, 10, sprites);
    ASSERT_EQ(sprites.size(), 3u);
    EXPECT_EQ(sprites[0].center, (Float2{10, 20} + Float2{0.05f * 10, 0.07f * 10}));
    EXPECT_EQ(sprites[0].halfSize, (Float2{10, 10}));
    EXPECT_EQ(sprites[1].center, (Float2{10, 20} + Float2{-0.1f * 10, -0.13f * 10}));
    EXPECT_EQ(sprites[2].color, (Float4{1, 1, 1, 0.6f}));

    sprites.clear();
    const Snowman complete{1, {100, 500}};
    complete.emit(sprites);
    ASSERT_EQ(sprites.size(), 1u + 9 + 16);
    EXPECT_EQ(sprites[0].halfSize, (Float2{1.15f * 13 + 2, 2.2f}));
    EXPECT_EQ(sprites[0].color.w, 0.25f);
    // The bottom ball, radius 13, sits 0.92 radii above the base and so sinks in a little: 500 -
    // 11.96 = 488.04. The balls above overlap too, with centres at y 470.49 and 456.87.
    const float bottomY = 500 - 0.92f * 13;
    EXPECT_EQ(sprites[1].center, (Float2{100, bottomY} + Float2{0.05f * 13, 0.07f * 13}));
    const Float2 middle{100 - 0.6f, bottomY - 0.78f * 13 - 0.78f * 9.5f};
    EXPECT_EQ(sprites[4].center, (middle + Float2{0.05f * 9.5f, 0.07f * 9.5f}));
    const Float2 head{middle.x + 0.4f, middle.y - (0.8f * 9.5f + 0.86f * 7)};
    EXPECT_EQ(sprites[7].center, (head + Float2{0.05f * 7, 0.07f * 7}));

    // The decoration: arms and twigs (boxes), scarf, eyes left first, a smiling mouth, buttons
    // and the carrot nose.
    const Sprite* decor = &sprites[10];
    // decor points into the vector, past the first sprite and three balls of three; adding to
    // sprites now could move the storage and leave it dangling.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(decor[k].params.x, SpriteShape::box) << k;
    EXPECT_LT(decor[0].axis.x, 0) << "left arm first";
    EXPECT_GT(decor[2].axis.x, 0);
    EXPECT_EQ(decor[4].center, (Float2{head.x, head.y + 0.92f * 7}));
    EXPECT_LT(decor[6].center.x, decor[7].center.x);
    // Of the four mouth sprites, 8 to 11, the inner two have the larger y and so lie lower than
    // the ends.
    EXPECT_GT(decor[9].center.y, decor[8].center.y) << "the mouth smiles";
    EXPECT_EQ(decor[9].center.y, decor[10].center.y);
    EXPECT_EQ(decor[8].center.y, decor[11].center.y);
    EXPECT_EQ(decor[12].center, (Float2{middle.x + 0.3f, middle.y - 0.2f * 9.5f}));
    EXPECT_EQ(decor[15].params, (Float2{SpriteShape::streak, 0}));
    EXPECT_NEAR(decor[15].axis.y / decor[15].axis.x, 0.12f, 1e-6f);
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(decor[k].color.w, 1, 1e-5f) << k;
}

} // namespace
} // namespace tessaly
