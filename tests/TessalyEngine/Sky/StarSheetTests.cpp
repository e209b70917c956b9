#include "TessalyEngine/Sky/StarSheet.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tessaly {
namespace {

using platform::Bitmap;
using platform::Rgba8;

TEST(StarSheetTest, SpritesRunFromBluishToWarmInsideTheirCircle) {
    const auto& sprites = StarSheet::starImages();
    struct Case {
        int sprite;
        Rgba8 centre;
    };
    // The centre is full strength; red is held back on the blue side, blue on the warm side.
    const Case cases[] = {{0, {193, 229, 255, 255}}, {2, {255, 255, 255, 255}}, {4, {255, 229, 168, 255}}};
    for (const auto& c : cases) {
        const Bitmap& sprite = sprites[c.sprite];
        ASSERT_EQ(sprite.width(), StarSheet::spriteSize);
        EXPECT_EQ(sprite.pixel(15, 15), c.centre) << c.sprite;
        EXPECT_EQ(sprite.pixel(0, 0), (Rgba8{0, 0, 0, 0})) << "outside the circle";
        EXPECT_EQ(sprite.pixel(0, 15).a, 0) << "the circle's edge";
        EXPECT_GT(sprite.pixel(2, 15).a, 0);
    }
    EXPECT_EQ(StarSheet::spriteIndex(-1), 0);
    EXPECT_EQ(StarSheet::spriteIndex(0.1), 2);
    EXPECT_EQ(StarSheet::spriteIndex(0.8), 4);
}

TEST(StarSheetTest, AStarLandsWhereTheFieldPutsIt) {
    // One bright steady star a quarter from the left and a quarter from the top (y counts up).
    const Star star{.x = 0.25, .y = 0.75, .brightness = 1, .diameter = 2.6, .warmth = 0,
                    .twinkle = Star::Twinkle::steady()};
    const StarSheet sheet(std::vector<Star>{star}, {100, 80}, 2);
    Bitmap bitmap = sheet.makeBitmap();
    ASSERT_EQ(bitmap.width(), 200);
    ASSERT_EQ(bitmap.height(), 160);
    sheet.drawAll(bitmap, {1, 1, 1, 1, 1, 1}, std::nullopt);
    int brightestX = 0, brightestY = 0, brightest = -1, lit = 0;
    for (int y = 0; y < bitmap.height(); ++y) {
        for (int x = 0; x < bitmap.width(); ++x) {
            const int alpha = bitmap.pixel(x, y).a;
            if (alpha > 0) ++lit;
            if (alpha > brightest) brightest = alpha, brightestX = x, brightestY = y;
        }
    }
    EXPECT_NEAR(brightestX, 50, 1);
    EXPECT_NEAR(brightestY, 40, 1);
    EXPECT_GT(brightest, 200);
    EXPECT_LE(lit, 14 * 14) << "a 6.76-point sprite covers at most 14 pixels a side";

    // Its tier's visibility scales it; an invisible tier leaves the sheet empty.
    sheet.drawAll(bitmap, {1, 1, 1, 1, 1, 0}, std::nullopt);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x) ASSERT_EQ(bitmap.pixel(x, y).a, 0);
}

TEST(StarSheetTest, ATwinkleStepGivesThePixelsOfAFullRedraw) {
    // A crowded sky so that twinkling stars overlap steady ones and each other.
    std::vector<Star> stars = StarField::stars(1600, 1000, 99);
    for (auto& star : stars) star.x *= 0.1, star.y = 1 - (1 - star.y) * 0.2;
    const StarSheet sheet(stars, {1600, 1000}, 1);
    ASSERT_GT(sheet.twinklerCount(), 100u);
    const StarSheet::Visibility visibility{0.3, 0.5, 0.7, 1, 1, 1};

    Bitmap stepped = sheet.makeBitmap();
    sheet.drawAll(stepped, visibility, 0.0);
    const Bitmap start = stepped;
    for (double time : {0.7, 1.9, 4.4}) sheet.drawTwinkles(stepped, visibility, time);
    Bitmap redrawn = sheet.makeBitmap();
    sheet.drawAll(redrawn, visibility, 4.4);
    EXPECT_TRUE(stepped == redrawn);
    EXPECT_FALSE(stepped == start);
}

} // namespace
} // namespace tessaly
