/*
 * Tests the two parts of partial redrawing: a pixel layer that presents frames along with their
 * damaged rectangles, and joinDamage, which merges such rectangles. The layer reports no damage
 * list when the whole picture counts as changed, and a list, possibly empty, otherwise. Merging
 * weighs the extra pixels of a joint box against a cost per rectangle, and must never lose a
 * damaged pixel.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace tessaly::platform {
namespace {

TEST(PixelLayerTest, FirstFrameOfASizeIsWholeAndLaterOnesCarryTheirDamage) {
    const auto layer = PixelLayer::make();
    int presents = 0;
    layer->setPresentHandler([&] { ++presents; });
    EXPECT_TRUE(layer->readBack().isEmpty()) << "nothing on show yet";
    layer->setSize(8, 4);
    layer->pixels().setPixel(2, 1, {10, 20, 30, 40});
    layer->present(std::vector<PixelRect>{{2, 1, 1, 1}});
    // The rectangle passed in is dropped, since no earlier frame of this size exists for it to be
    // a change to.
    EXPECT_FALSE(layer->presentedDamage()) << "the first frame of a size changes every pixel";
    layer->pixels().setPixel(3, 1, {10, 20, 30, 40});
    layer->present(std::vector<PixelRect>{{3, 1, 1, 1}});
    ASSERT_TRUE(layer->presentedDamage());
    EXPECT_EQ(*layer->presentedDamage(), (std::vector<PixelRect>{{3, 1, 1, 1}}));
    EXPECT_EQ(presents, 2);
    EXPECT_EQ(layer->presentedFrames(), 2u);

    // A layer showing it composites what it holds.
    MainLoop loop;
    const auto shown = Layer::make(std::make_shared<AnimationContext>(loop));
    shown->setContents(LayerContents(layer));
    EXPECT_TRUE(shown->contentsPicture() == layer->pixels());

    layer->setSize(8, 4);
    layer->present(std::vector<PixelRect>{});
    // An empty list is still a list and means that nothing changed; only a missing one means the
    // whole picture.
    EXPECT_TRUE(layer->presentedDamage()) << "the same size keeps its picture";
    layer->setSize(0, 0);
    // A size of zero is raised to one pixel, so there is still a pixel to read, and it starts out
    // blank.
    EXPECT_EQ(layer->width(), 1);
    EXPECT_EQ(layer->pixels().pixel(0, 0), (Rgba8{}));
    layer->present(std::vector<PixelRect>{});
    EXPECT_FALSE(layer->presentedDamage()) << "a new size starts whole";
}

TEST(DamageRectsTest, JoinsNeighboursWhereAnotherRectangleCostsMore) {
    struct Case {
        const char* what;
        std::vector<PixelRect> rects;
        long cost;
        std::size_t count;
    };
    // cost is what one more rectangle is worth in pixels. Across the small gap the joint box is 22
    // × 10 = 220 against 200 apart, and 20 extra is under 64, so they join. In the spread case a
    // corner and the centre share a box of 196 against 32, and 164 extra is under 200, so joining
    // begins there.
    const Case cases[] = {
        {"side by side", {{0, 0, 10, 10}, {10, 0, 10, 10}}, 0, 1},
        {"a small gap", {{0, 0, 10, 10}, {12, 0, 10, 10}}, 64, 1},
        {"far apart", {{0, 0, 10, 10}, {500, 400, 10, 10}}, 1000, 2},
        {"many spread over a small area", {{0, 0, 4, 4}, {20, 0, 4, 4}, {0, 20, 4, 4}, {20, 20, 4, 4}, {10, 10, 4, 4}}, 200, 1},
        {"one inside the other", {{0, 0, 50, 50}, {10, 10, 5, 5}}, 0, 1},
        {"empty ones dropped", {{0, 0, 0, 10}, {5, 5, 10, 0}}, 1000, 0},
    };
    for (const auto& [what, rects, cost, count] : cases)
        EXPECT_EQ(joinDamage(rects, cost).size(), count) << what;
}

// Many small rectangles spread over a screen stay apart however many they are, up to the most
// allowed; past that, neighbours are joined (rows of them first), never all into one box.
TEST(DamageRectsTest, SpreadRectanglesStayApartUpToTheLimit) {
    // Two neighbours' box would hold 576 pixels more than the two: more than a rectangle costs.
    std::vector<PixelRect> grid;
    for (int row = 0; row < 20; ++row)
        for (int column = 0; column < 30; ++column) grid.push_back({column * 60, row * 60, 12, 12});
    // The 600 rectangles are under the limit of 1024, so cost alone decides and none are joined.
    EXPECT_EQ(joinDamage(grid, 512, 1024).size(), grid.size());
    const auto fewer = joinDamage(grid, 512, 100);
    EXPECT_LE(fewer.size(), 100u);
    EXPECT_GT(fewer.size(), 1u);
    long sent = 0;
    for (const auto& rect : fewer) sent += long(rect.width) * rect.height;
    // The grid's bounding box is 29 × 60 + 12 = 1752 wide and 19 × 60 + 12 = 1152 high.
    EXPECT_LT(sent, 1752L * 1152L / 2) << "far less than the bounding box of them all";
}

TEST(DamageRectsTest, KeepsEveryDamagedPixelCovered) {
    // The fixed seed gives the same rectangles on every run.
    std::mt19937 random(7);
    std::vector<PixelRect> rects;
    for (int i = 0; i < 600; ++i)
        rects.push_back({int(random() % 300), int(random() % 200), 1 + int(random() % 12), 1 + int(random() % 12)});
    const auto joined = joinDamage(rects, 256);
    EXPECT_LT(joined.size(), rects.size());
    // The rectangles reach at most x = 299 + 12 = 311 and y = 199 + 12 = 211, so a 320 × 220 map
    // has room for them and for their joint boxes.
    std::vector<std::uint8_t> covered(320 * 220, 0);
    for (const auto& rect : joined)
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) covered[std::size_t(y) * 320 + std::size_t(x)] = 1;
    // The check runs one way: joined boxes may cover undamaged pixels, but each damaged one must
    // be in some box.
    for (const auto& rect : rects)
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x)
                ASSERT_TRUE(covered[std::size_t(y) * 320 + std::size_t(x)]) << x << ", " << y;
}

} // namespace
} // namespace tessaly::platform
