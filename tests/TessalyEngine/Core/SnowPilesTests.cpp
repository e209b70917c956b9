/*
 * Checks how snow gathers, moves and vanishes on surfaces split into columns 3 points wide. Each
 * pile is stored under its surface's id and holds a height, a cap and a fixed grain per column,
 * plus a cached top that several readings rely on. Deposits create a pile or refit it to a changed
 * surface; the other operations work on what is already there. Many expectations are computed from
 * the pile's own grain, so they follow the formulas rather than particular random values.
 */
#include "TessalyEngine/Core/SnowPiles.hpp"

#include "TessalyEngine/Core/SpriteShape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

// A window top 300 points wide: 100 columns from x 100.
Surface windowTop() { return Surface(0x700, 100, 400, 200, Surface::Kind::window, 14); }

// The ground is 600 points wide, which makes 200 columns, and its maxPile of 30 makes the taper at
// each end reach 66 points inwards.
Surface groundWith(std::vector<Surface::Span> hidden, std::vector<Surface::Ceiling> ceilings = {}) {
    Surface ground(0x2000000000000000ull, 0, 600, 500, Surface::Kind::ground, 30);
    ground.hidden = std::move(hidden);
    ground.ceilings = std::move(ceilings);
    return ground;
}

// A pile on `surface` holding `heights` in its first columns, with open caps.
SnowPiles pilesWith(const Surface& surface, std::vector<float> heights) {
    SnowPiles piles;
    SnowPiles::Pile pile = SnowPiles::makePile(surface);
    // Open caps remove the grain and the edge taper, so tests can put tall snow in column 0
    // without it being clipped.
    std::fill(pile.caps.begin(), pile.caps.end(), surface.maxPile);
    // The copy isn't bounds-checked: `heights` must not hold more values than the surface has
    // columns. Columns after the given ones stay bare.
    std::copy(heights.begin(), heights.end(), pile.heights.begin());
    // The cached top has to match the heights, because readings, melting and drawing use it rather
    // than searching the columns. `heights` must not leave the pile without columns, or there is
    // no maximum to read.
    pile.top = *std::max_element(pile.heights.begin(), pile.heights.end());
    piles.piles[surface.id] = pile;
    return piles;
}

std::size_t argmax(const std::vector<float>& values) {
    return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) -
                                     values.begin());
}

TEST(SnowPiles, NewPileHasFixedGrainAndCapsThatTaperToTheEdges) {
    const Surface surface = windowTop();
    const SnowPiles::Pile pile = SnowPiles::makePile(surface);
    ASSERT_EQ(pile.heights.size(), 100u);
    EXPECT_EQ(pile.caps.size(), 100u);
    EXPECT_EQ(pile.top, 0);
    EXPECT_EQ(pile.slideDebt, 0);
    EXPECT_EQ(pile, SnowPiles::makePile(surface)) << "the same surface id gives the same pile";

    Surface other = surface;
    other.id = 0x800;
    // Grain depends on the id, so two surfaces with the same geometry still get different snow.
    EXPECT_NE(SnowPiles::makePile(other).grain, pile.grain);

    for (std::size_t i = 0; i < pile.caps.size(); ++i) {
        ASSERT_GE(pile.grain[i], 0);
        ASSERT_LT(pile.grain[i], 1);
        // Between 0.35 and 1 times maxPile in the open.
        EXPECT_LE(pile.caps[i], 14.0f);
        // The taper reaches 2.2 * 14 = 30.8 points from each end. Column 11 has its centre 34.5
        // points in, and so has column 88 from the other end, so columns 11 to 88 are clear of it
        // and keep at least 0.35 of maxPile.
        EXPECT_GE(pile.caps[i], i >= 11 && i < 89 ? 0.35f * 14 - 1e-4f : 0.0f) << i;
    }
    // Within 2.2 maxPile of an end the cap tapers as a square root of the distance.
    const float outer = pile.caps[0] / (0.35f + 0.65f * [&] {
        const float g = pile.grain[0];
        return g * g * (3 - 2 * g);
    }());
    // Dividing by the smoothed grain factor leaves the taper alone. Column 0 has its centre 1.5
    // points from x0, which gives 14 * sqrt(1.5 / 30.8), about 3.09.
    EXPECT_NEAR(outer, 14 * std::sqrt(1.5f / (2.2f * 14)), 1e-4f);

    // Narrower than a column: still one column, tapered by the distance to the nearer end.
    const Surface sliver(0x900, 10, 12, 50, Surface::Kind::window, 14);
    const SnowPiles::Pile one = SnowPiles::makePile(sliver);
    ASSERT_EQ(one.heights.size(), 1u);
    EXPECT_GT(one.caps[0], 0);
    // The only column has its centre at 10 + 1.5 = 11.5, so the nearer end is x1 at 12, just 0.5
    // points away. The bound is about 1.78, reached only if the grain factor is 1.
    EXPECT_LE(one.caps[0], 14 * std::sqrt(0.5f / (2.2f * 14)));
}

TEST(SnowPiles, HiddenSpansAndCeilingsShapeTheCaps) {
    // On a window top a hidden span is an edge that the snow tapers towards; on the ground it
    // only removes the covered columns.
    Surface dock(0x1000000000000000ull, 0, 300, 400, Surface::Kind::dock, 16);
    dock.hidden = {{120, 180}};
    const SnowPiles::Pile dockPile = SnowPiles::makePile(dock);
    EXPECT_EQ(dockPile.caps[50], 0) << "centre 151.5 is covered";
    EXPECT_EQ(dockPile.caps[40], 0) << "centre 121.5 is covered";
    EXPECT_GT(dockPile.caps[39], 0);
    // Column 39 has its centre at 118.5, 1.5 points before the hidden span, so it tapers just as
    // it would at the end of the surface.
    EXPECT_LE(dockPile.caps[39], 16 * std::sqrt(1.5f / (2.2f * 16)) + 1e-4f);
    // The key lists the span bounds in order, followed by the four numbers of each ceiling. A pile
    // keeps it to notice that its surface has changed shape.
    EXPECT_EQ(SnowPiles::shapeKey(dock), (std::vector<float>{120, 180}));

    const Surface ground = groundWith({{120, 180}}, {{300, 400, 4, 10}});
    const SnowPiles::Pile groundPile = SnowPiles::makePile(ground);
    EXPECT_EQ(groundPile.caps[50], 0);
    const float g = groundPile.grain[39];
    // The centre at 118.5 is further than 66 points from either end of the ground, so no taper
    // applies and only the grain lowers the cap.
    EXPECT_FLOAT_EQ(groundPile.caps[39], 30 * (0.35f + 0.65f * g * g * (3 - 2 * g)))
        << "the ground's hidden spans are no edges";
    // Without the ceiling the cap would be at least 0.35 * 30 = 10.5, so the lower limit of 4 wins
    // whatever the grain.
    EXPECT_FLOAT_EQ(groundPile.caps[116], 4) << "centre 349.5 is under the ceiling";
    const Surface::Ceiling ceiling{300, 400, 4, 10};
    // Only an upper bound holds here: near the rounded corner the ceiling allows about 8.73, and
    // the grain may or may not bring the cap below that.
    EXPECT_LE(groundPile.caps[100], *ceiling.limit(301.5f));
    EXPECT_EQ(SnowPiles::shapeKey(ground), (std::vector<float>{120, 180, 300, 400, 4, 10}));
}

TEST(SnowPiles, DepositSpreadsAroundTheColumnDownwind) {
    const Surface surface = windowTop();
    struct Case {
        float wind;
        std::size_t centre;
    };
    // x 250 is column 50; a column per 350 points per second of wind, halves away from zero.
    for (const auto [wind, centre] : {Case{0, 50}, Case{174, 50}, Case{525, 52}, Case{-525, 48},
                                      Case{-174, 50}, Case{1e6f, 99}}) {
        // Each case starts from bare snow, so earlier winds can't affect which column is tallest.
        SnowPiles piles;
        piles.deposit(surface, 250, 1, wind);
        const SnowPiles::Pile& pile = piles.piles.at(surface.id);
        // Wind 525 is 1.5 columns and rounds to 2, while 174 is just under half a column and
        // rounds to 0. The extreme wind is clamped to the last column instead of losing the snow.
        EXPECT_EQ(argmax(pile.heights), centre) << "wind " << wind;
        // Grain scales what each column receives by 0.55 up to 1.45, which makes the surface
        // uneven. An amount of 1 is small enough that neither the caps nor the evening out of
        // steps alters the result.
        EXPECT_FLOAT_EQ(pile.heights[centre], 0.45f * (0.9f * pile.grain[centre] + 0.55f));
        EXPECT_FLOAT_EQ(pile.top, pile.heights[centre]);
        const std::size_t touched = static_cast<std::size_t>(
            std::count_if(pile.heights.begin(), pile.heights.end(), [](float h) { return h > 0; }));
        // The kernel reaches three columns to each side. Centred on column 99, only columns 96 to
        // 99 exist.
        EXPECT_EQ(touched, centre == 99 ? 4u : 7u) << "seven columns, cut at the end";
        if (centre != 99) {
            EXPECT_FLOAT_EQ(pile.heights[centre + 3],
                            0.15f * 0.45f * (0.9f * pile.grain[centre + 3] + 0.55f));
        }
    }
}

TEST(SnowPiles, DepositBeyondTheEndsLandsOnTheEndColumns) {
    const Surface surface = windowTop();
    SnowPiles piles;
    piles.deposit(surface, 90, 5, 0);
    const SnowPiles::Pile& pile = piles.piles.at(surface.id);
    EXPECT_EQ(argmax(pile.heights), 0u);
    // Depositing clamps x to the end columns, but reading doesn't, so the snow dropped at 90 can
    // be read at 100 and not at 90.
    EXPECT_GT(piles.height(surface, 100), 0);
    EXPECT_EQ(piles.height(surface, 90), 0) << "reading left of x0 finds no column";
    EXPECT_EQ(piles.height(surface, 400.5f), 0);
}

TEST(SnowPiles, HeightsStayWithinCapsAndStepsAreEvenedOut) {
    const Surface surface = windowTop();
    SnowPiles piles;
    // Steps of 0.75 points drop four deposits on each column, from x 100 to 399.25, enough to
    // press against the caps everywhere before the single heavy load.
    for (int k = 0; k < 400; ++k) piles.deposit(surface, 100 + 0.75f * static_cast<float>(k), 6, 0);
    piles.deposit(surface, 250, 40, 0);
    const SnowPiles::Pile& pile = piles.piles.at(surface.id);
    for (std::size_t i = 0; i < pile.heights.size(); ++i) {
        ASSERT_GE(pile.heights[i], 0);
        ASSERT_LE(pile.heights[i], pile.caps[i]);
    }

    // A single heavy deposit on bare snow slumps into its neighbours.
    SnowPiles bare;
    bare.deposit(surface, 250, 20, 0);
    const SnowPiles::Pile& mound = bare.piles.at(surface.id);
    // This is what column 50 would hold straight after the deposit, before any snow moves
    // sideways. Taking the smaller of it and the cap shows that the loss isn't mere clipping.
    const float unrelaxed = 20 * 0.45f * (0.9f * mound.grain[50] + 0.55f);
    EXPECT_LT(mound.heights[50], std::min(unrelaxed, mound.caps[50]));
    // A deposit at column 50 reaches only columns 47 to 53 directly, so snow in column 46 must
    // have slid there.
    EXPECT_GT(mound.heights[46], 0) << "snow moved beyond the kernel's reach";
}

TEST(SnowPiles, ShapeChangeKeepsHeightsClippedAndWidthChangeStartsAfresh) {
    Surface dock(0x1000000000000000ull, 0, 300, 400, Surface::Kind::dock, 16);
    SnowPiles piles;
    for (int k = 0; k < 60; ++k) piles.deposit(dock, 50 + 4 * static_cast<float>(k), 8, 0);
    // The heights are copied, not referenced, since the next deposit changes them in place.
    const std::vector<float> before = piles.piles.at(dock.id).heights;

    // A window slides over part of the Dock.
    dock.hidden = {{120, 180}};
    // An amount of 0 adds no snow but still makes the pile take on the new shape and caps.
    piles.deposit(dock, 20, 0, 0);
    const SnowPiles::Pile& after = piles.piles.at(dock.id);
    const SnowPiles::Pile fresh = SnowPiles::makePile(dock);
    EXPECT_EQ(after.shape, (std::vector<float>{120, 180}));
    EXPECT_EQ(after.caps, fresh.caps);
    // The deposit at x 20 centres on column 6 and reaches column 9, so from column 10 on clipping
    // is the only thing that can change a height.
    for (std::size_t i = 10; i < 100; ++i) {
        EXPECT_EQ(after.heights[i], std::min(before[i], fresh.caps[i])) << i;
    }
    EXPECT_EQ(after.heights[50], 0);

    // One column fewer: the snow is lost.
    dock.x1 = 297;
    piles.deposit(dock, 20, 1, 0);
    const SnowPiles::Pile& shorter = piles.piles.at(dock.id);
    EXPECT_EQ(shorter.heights.size(), 99u);
    // Column 80 had been covered by the earlier deposits. The new deposit reaches only columns 3
    // to 9, so a zero here means that the old snow is gone.
    EXPECT_EQ(shorter.heights[80], 0);
}

TEST(SnowPiles, ErodeAndTakeWorkOnTheColumnsUnderAPoint) {
    const Surface surface = windowTop();
    SnowPiles piles = pilesWith(surface, std::vector<float>(100, 2));

    piles.erode(surface, 250, 0.5f); // column 50 and its neighbours
    // A reference, so the checks below see each later erosion without another lookup.
    const std::vector<float>& h = piles.piles.at(surface.id).heights;
    EXPECT_EQ(h[48], 2);
    EXPECT_EQ(h[49], 1.5f);
    EXPECT_EQ(h[50], 1.5f);
    EXPECT_EQ(h[51], 1.5f);
    EXPECT_EQ(h[52], 2);
    piles.erode(surface, 99, 5); // just left of x0: the first column is a neighbour
    EXPECT_EQ(h[0], 0) << "never below zero";
    EXPECT_EQ(h[1], 2);
    EXPECT_EQ(piles.piles.at(surface.id).top, 2) << "eroding leaves the top alone";

    EXPECT_EQ(piles.take(surface, 250, 1), 1);
    // Column 50 held 1.5 after the erosion and 0.5 after the first take. Asking for more returns
    // only what is there, so callers must use the result, not the amount they asked for.
    EXPECT_EQ(piles.take(surface, 250, 9), 0.5f);
    EXPECT_EQ(piles.take(surface, 253, -1), 0);
    EXPECT_EQ(piles.take(surface, 99, 1), 0);
    EXPECT_EQ(piles.take(windowTop(), 250, 1), 0);
    SnowPiles none;
    none.erode(surface, 250, 1);
    EXPECT_EQ(none.take(surface, 250, 1), 0);
    // Eroding and taking never create a pile, unlike depositing.
    EXPECT_TRUE(none.piles.empty());
}

TEST(SnowPiles, MeltTakesTheLowPartsFirstAndDropsBarePiles) {
    const Surface surface = windowTop();
    SnowPiles piles = pilesWith(surface, {4, 1});
    SnowPiles::Pile& pile = piles.piles.at(surface.id);
    const float g0 = 0.4f * pile.grain[0];
    const float g1 = 0.4f * pile.grain[1];
    piles.melt(0.1f);
    // Column 0 is at the top, so the term for lowness vanishes and only the base rate of 0.6
    // remains, scaled by grain.
    EXPECT_FLOAT_EQ(pile.heights[0], 4 - 0.1f * 0.6f * (1.2f - g0));
    // Column 1 stands at a quarter of the top, so its rate is 0.75 * 1.1 + 0.6 = 1.425, over twice
    // that of column 0 before grain. Both rates must use the top from before the melt.
    EXPECT_FLOAT_EQ(pile.heights[1], 1 - 0.1f * ((1 - 0.25f) * 1.1f + 0.6f) * (1.2f - g1));
    EXPECT_EQ(pile.top, pile.heights[0]);

    // melt(0) changes no height, sets the exact top and removes piles without snow.
    Surface bare = windowTop();
    bare.id = 0x800;
    // `pile` is used again after this insertion, so the container has to keep references to
    // existing piles valid when it grows.
    piles.piles[bare.id] = SnowPiles::makePile(bare);
    // A deliberately stale top: melt(0) has to find the maximum again rather than trust the cached
    // value.
    pile.top = 9;
    const std::vector<float> kept = pile.heights;
    piles.melt(0);
    EXPECT_EQ(piles.piles.count(bare.id), 0u);
    EXPECT_EQ(piles.piles.at(surface.id).heights, kept);
    EXPECT_EQ(piles.piles.at(surface.id).top, kept[0]);

    for (int k = 0; k < 100; ++k) piles.melt(1);
    EXPECT_TRUE(piles.piles.empty());
    EXPECT_TRUE(piles.isEmpty());
}

TEST(SnowPiles, SlideMovesWholeColumnsAndCarriesTheRest) {
    const Surface surface = windowTop();
    SnowPiles piles = pilesWith(surface, {3, 2, 1});
    const SnowPiles::Pile& pile = piles.piles.at(surface.id);

    EXPECT_TRUE(piles.slide(surface, 1.5f).empty());
    EXPECT_EQ(pile.heights[0], 3) << "half a column moves nothing yet";
    // The remainder is kept in columns, not points: 1.5 points over a width of 3 is 0.5. Without
    // it, slow sliding in small steps would never move any snow.
    EXPECT_EQ(pile.slideDebt, 0.5f);
    EXPECT_TRUE(piles.slide(surface, 1.5f).empty());
    EXPECT_EQ(pile.heights[0], 0);
    EXPECT_EQ(pile.heights[1], 3);
    EXPECT_EQ(pile.heights[3], 1);
    EXPECT_EQ(pile.slideDebt, 0);

    // Left by two columns: the first column's snow spills at x0.
    const auto left = piles.slide(surface, -6);
    // Column 0 was already bare and gives no spill, so only the 3 from column 1 goes over the
    // edge.
    EXPECT_EQ(left, (std::vector<SnowPiles::Spill>{{100, 3}}));
    EXPECT_EQ(pile.heights[0], 2);
    EXPECT_EQ(pile.top, 2);

    // Beyond the width: every column spills at x1 with its full height, in column order.
    const auto right = piles.slide(surface, 1000);
    EXPECT_EQ(right, (std::vector<SnowPiles::Spill>{{400, 2}, {400, 1}}));
    EXPECT_EQ(pile.top, 0);

    // Moved snow is clipped to the caps.
    SnowPiles capped = pilesWith(surface, {10, 10});
    capped.piles.at(surface.id).caps[1] = 4;
    // Three points are exactly one column, so the 10 from column 0 arrives in column 1, whose cap
    // is 4.
    capped.slide(surface, 3);
    EXPECT_EQ(capped.piles.at(surface.id).heights[1], 4);

    // A pile made for another width does not slide.
    Surface wider = surface;
    wider.x1 = 430;
    // The wider surface has 110 columns and the pile 100, so their columns no longer correspond.
    EXPECT_TRUE(capped.slide(wider, 30).empty());
}

TEST(SnowPiles, ShakeAndRemoveAllSpillFromColumnCentres) {
    const Surface surface = windowTop();
    SnowPiles piles = pilesWith(surface, {2, 0.1f, 4});
    const auto shaken = piles.shake(surface, 2); // behaves as 1
    EXPECT_EQ(shaken, (std::vector<SnowPiles::Spill>{{101.5f, 2}, {107.5f, 4}}));
    EXPECT_EQ(piles.piles.at(surface.id).heights[1], 0.1f) << "0.1 or less stays";
    // The top is found again from what is left, here the thin column that was not shaken off.
    EXPECT_EQ(piles.top(surface), 0.1f);

    SnowPiles partly = pilesWith(surface, {2, 0, 4});
    const auto part = partly.shake(surface, 0.25f);
    // Each column loses a quarter of its own height, leaving 1.5 and 3. The spills report the snow
    // removed, not the snow that remains.
    EXPECT_EQ(part, (std::vector<SnowPiles::Spill>{{101.5f, 0.5f}, {107.5f, 1}}));
    EXPECT_EQ(partly.top(surface), 3);

    SnowPiles removed = pilesWith(surface, {2, 0.05f, 4});
    // The 0.05 column is too thin to report as a spill, yet it disappears along with the whole
    // pile.
    EXPECT_EQ(removed.removeAll(surface),
              (std::vector<SnowPiles::Spill>{{101.5f, 2}, {107.5f, 4}}));
    EXPECT_TRUE(removed.piles.empty());
    EXPECT_TRUE(removed.removeAll(surface).empty());
    EXPECT_TRUE(removed.shake(surface, 1).empty());
}

TEST(SnowPiles, ReadingsAndPruning) {
    const Surface surface = windowTop();
    Surface other = windowTop();
    other.id = 0x800;
    SnowPiles piles = pilesWith(surface, {0.2f, 0.1f});
    piles.piles[other.id] = pilesWith(other, {1}).piles.at(other.id);

    EXPECT_FALSE(piles.isEmpty());
    EXPECT_EQ(piles.height(surface, 101), 0.2f);
    EXPECT_EQ(piles.top(surface), 0.2f);
    // The mean divides by all 100 columns, bare ones included.
    EXPECT_FLOAT_EQ(piles.meanHeight(surface), 0.3f / 100);
    // Only the cached top is lowered. Column 0 still stores 0.2, which shows that readings check
    // the top first.
    piles.piles.at(surface.id).top = 0.05f;
    EXPECT_EQ(piles.height(surface, 101), 0) << "a top of 0.05 or less reads as bare";

    piles.prune(std::vector<Surface>{surface});
    EXPECT_EQ(piles.piles.count(other.id), 0u);
    EXPECT_EQ(piles.top(other), 0);
    EXPECT_EQ(piles.meanHeight(other), 0);
    EXPECT_TRUE(piles.isEmpty()) << "only a top above 0.05 counts";
}

TEST(SnowPiles, EmitDrawsShadowsFirstThenBodiesCapsAndGlints) {
    const Surface surface = windowTop();
    std::vector<float> heights(100, 3);
    heights[1] = 0.15f; // too thin to draw
    heights[2] = 1;     // no glint below 2 points
    const SnowPiles piles = pilesWith(surface, heights);

    std::vector<Sprite> sprites;
    piles.emit(std::vector<Surface>{surface}, 2.0f, sprites);
    // 98 columns of height 3 and one of height 1 are drawn; the 0.15 column is skipped. Each drawn
    // column gives a shadow, a body and a cap.
    const std::size_t drawn = 98 + 1;
    ASSERT_GE(sprites.size(), drawn * 3);
    for (std::size_t i = 0; i < drawn; ++i) {
        EXPECT_EQ(sprites[i].params.x, SpriteShape::box);
        EXPECT_EQ(sprites[i].color, (Float4{0.64f, 0.72f, 0.88f, 0.9f}));
    }
    // y grows downwards, so a column of height 3 on y 200 has its middle at 198.5, and the shadow
    // sits 1.4 points lower. The sum keeps this order because the floats are compared exactly.
    EXPECT_EQ(sprites[0].center, (Float2{101.5f, 200 - 1.5f + 1.4f}));
    EXPECT_EQ(sprites[0].halfSize, (Float2{1.8f, 1.9f}));

    // Bodies start only after the last shadow, so no shadow can cover a neighbouring column. From
    // here each body is directly followed by its own cap.
    const Sprite& body = sprites[drawn];
    EXPECT_EQ(body.center, (Float2{101.5f, 200 - 1.5f + 0.3f}));
    EXPECT_EQ(body.color, (Float4{0.99f, 0.995f, 1.0f, 1})) << "a column at the top is whitest";
    const Sprite& cap = sprites[drawn + 1];
    EXPECT_EQ(cap.params, (Float2{SpriteShape::disc, 0.5f}));
    EXPECT_EQ(cap.halfSize, (Float2{2.85f, 1.5f}));
    EXPECT_EQ(cap.center, (Float2{101.5f, 200 - 3 + 0.3f}));

    // Glints: a fixed few of the tall columns, the same ones every time.
    const std::size_t glints = sprites.size() - drawn * 3;
    EXPECT_LT(glints, 20u);
    std::vector<Sprite> again;
    piles.emit(std::vector<Surface>{surface}, 2.0f, again);
    EXPECT_EQ(again, sprites);

    // A pile whose top is under 0.3 counts as snow but draws nothing.
    const SnowPiles thin = pilesWith(surface, {0.25f});
    std::vector<Sprite> none;
    thin.emit(std::vector<Surface>{surface}, 0, none);
    EXPECT_TRUE(none.empty());
    // The two thresholds differ: a top of 0.25 is above the 0.05 that counts as snow but below the
    // 0.3 needed for drawing.
    EXPECT_FALSE(thin.isEmpty());
    EXPECT_EQ(thin.height(surface, 100), 0.25f);
}

} // namespace
} // namespace tessaly
