#include "Platform/Graphics/Bitmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

namespace tessaly::platform {
namespace {

TEST(Bitmap, PixelsAreReadInRgbaOrderWhateverTheLayout) {
    const Rgba8 value{10, 20, 30, 40};
    Bitmap bgra(3, 2, {.layout = PixelLayout::bgra});
    Bitmap rgba(3, 2, {.layout = PixelLayout::rgba});
    bgra.setPixel(2, 1, value);
    rgba.setPixel(2, 1, value);
    EXPECT_EQ(bgra.pixel(2, 1), value);
    EXPECT_EQ(rgba.pixel(2, 1), value);
    const auto bgraBytes = bgra.row(1).subspan(8, 4);
    const auto rgbaBytes = rgba.row(1).subspan(8, 4);
    EXPECT_EQ((std::array{bgraBytes[0], bgraBytes[1], bgraBytes[2], bgraBytes[3]}),
              (std::array<std::uint8_t, 4>{30, 20, 10, 40}));
    EXPECT_EQ((std::array{rgbaBytes[0], rgbaBytes[1], rgbaBytes[2], rgbaBytes[3]}),
              (std::array<std::uint8_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(bgra.pixel(0, 0), Rgba8{}) << "new bitmaps are transparent black";
}

TEST(Bitmap, PaddedRowsKeepTheirStrideAndCompareByPixels) {
    Bitmap padded(3, 2, 16, {});
    EXPECT_EQ(padded.bytesPerRow(), 16u);
    EXPECT_EQ(padded.bytes().size(), 32u);
    padded.fill({1, 2, 3, 255});
    EXPECT_EQ(padded.bytes()[12], 0) << "fill must leave the padding alone";
    padded.bytes()[13] = 99; // padding differs, pixels do not

    const Bitmap tight = padded.tightlyPacked();
    EXPECT_EQ(tight.bytesPerRow(), 12u);
    EXPECT_EQ(tight, padded);
    EXPECT_EQ(tight.pixel(2, 1), (Rgba8{1, 2, 3, 255}));

    Bitmap copy = tight;
    copy.setPixel(0, 0, {0, 0, 0, 0});
    EXPECT_NE(copy, tight) << "a copy owns its own pixels";
}

// Pictures of a few megabytes have storage of their own, partly in huge pages: every byte of it
// is there and starts cleared, and copies and moves keep the pixels, at sizes either side of a
// huge page and with a tail short of one.
TEST(Bitmap, LargePicturesAreWholeClearedAndCopied) {
    struct Case { int width, height; std::size_t bytesPerRow; };
    for (const auto [width, height, bytesPerRow] : {Case{511, 1024, 2044}, Case{512, 1024, 2048}, Case{513, 1024, 2052},
                                                   Case{1512, 982, 6048}, Case{1000, 1100, 4100}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        Bitmap picture(width, height, bytesPerRow, {});
        const auto bytes = picture.bytes();
        ASSERT_EQ(bytes.size(), bytesPerRow * std::size_t(height));
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; }));
        picture.setPixel(0, 0, {5, 6, 7, 8});
        bytes.back() = 7; // the last byte is there to write

        Bitmap copy = picture;
        copy.setPixel(width - 1, height - 1, {9, 9, 9, 9});
        EXPECT_NE(copy, picture) << "a copy owns its own pixels";
        const Bitmap moved = std::move(picture);
        EXPECT_EQ(moved.pixel(0, 0), (Rgba8{5, 6, 7, 8}));
        EXPECT_EQ(moved.bytes().back(), 7);
        copy = moved;
        EXPECT_EQ(copy, moved);
    }
}

// A picture's storage is not cleared by its allocator but by the picture: one made where a
// picture of the same size was written and freed (storage kept for reuse, or the heap's) still
// starts cleared.
TEST(Bitmap, APictureInTheStorageOfAFreedOneStartsCleared) {
    for (const auto& [width, height] : {std::pair{64, 64}, std::pair{1512, 982}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        for (int round = 0; round < 3; ++round) {
            Bitmap written(width, height);
            written.fill({200, 100, 50, 255});
        }
        const Bitmap fresh(width, height);
        const auto bytes = fresh.bytes();
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; }));
    }
}

TEST(Bitmap, PremultiplyRoundsAndUnpremultiplyInverts) {
    struct Case { Rgba8 straight, premultiplied; };
    for (auto [straight, expected] : {Case{{255, 128, 0, 128}, {128, 64, 0, 128}},
                                      Case{{200, 100, 50, 255}, {200, 100, 50, 255}},
                                      Case{{200, 100, 50, 0}, {0, 0, 0, 0}},
                                      Case{{255, 255, 255, 1}, {1, 1, 1, 1}}}) {
        EXPECT_EQ(premultiplied(straight), expected) << int(straight.r) << "/" << int(straight.a);
    }
    // Every opaque-enough value survives a round trip within the precision alpha leaves.
    for (int a = 1; a < 256; a += 7)
        for (int c = 0; c < 256; c += 5) {
            const Rgba8 value{std::uint8_t(c), 0, 0, std::uint8_t(a)};
            const int back = unpremultiplied(premultiplied(value)).r;
            EXPECT_NEAR(back, c, 255.0 / a / 2 + 1) << "c=" << c << " a=" << a;
        }
    EXPECT_EQ(unpremultiplied({200, 10, 10, 100}).r, 255) << "invalid values clamp";
}

TEST(Bitmap, ConvertedChangesLayoutAndAlphaTogether) {
    Bitmap straight(2, 1, {.layout = PixelLayout::rgba, .alphaMode = AlphaMode::straight,
                           .colorSpace = ColorSpace::displayP3});
    straight.setPixel(0, 0, {255, 0, 0, 128});
    straight.setPixel(1, 0, {0, 255, 0, 255});
    const Bitmap drawable = straight.converted(PixelLayout::bgra, AlphaMode::premultiplied);
    EXPECT_EQ(drawable.format(), (BitmapFormat{PixelLayout::bgra, AlphaMode::premultiplied,
                                               ColorSpace::displayP3}));
    EXPECT_EQ(drawable.pixel(0, 0), (Rgba8{128, 0, 0, 128}));
    EXPECT_EQ(drawable.row(0)[2], 128) << "red sits third in BGRA memory";
    EXPECT_EQ(drawable.converted(PixelLayout::rgba, AlphaMode::straight), straight);
}

TEST(Bitmap, EmptyBitmapsAreValid) {
    Bitmap empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(Bitmap(0, 5).isEmpty());
    EXPECT_TRUE(empty.converted(PixelLayout::rgba, AlphaMode::straight).isEmpty());
    empty.fill({1, 1, 1, 1});
}

TEST(BitmapDeathTest, OutOfRangeAccessIsAContractViolation) {
    Bitmap bitmap(2, 2);
    EXPECT_DEATH(bitmap.pixel(2, 0), "out of range");
    EXPECT_DEATH(Bitmap(-1, 3), "negative");
}

} // namespace
} // namespace tessaly::platform
