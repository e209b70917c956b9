/*
 * Checks the sRGB transfer curve and the conversion from Display P3 to sRGB, first on single float
 * colours and then on a whole bitmap. The colour table covers colours that fit sRGB and colours
 * that lie outside it. The bitmap case reuses the table's P3 spelling of sRGB red, so the two
 * results can be compared when one of them fails.
 */
#include "Platform/Graphics/Color.hpp"

#include <gtest/gtest.h>

namespace tessaly::platform {
namespace {

TEST(Color, TransferFunctionRoundTripsAndMatchesKnownValues) {
    EXPECT_NEAR(srgbToLinear(0.5f), 0.214041f, 1e-5);
    EXPECT_NEAR(srgbToLinear(0.02f), 0.02f / 12.92f, 1e-7) << "the linear toe";
    // Steps of 1/16 are exact in binary, so the loop does reach 1.5. Values below 0 and above 1
    // must survive the round trip, which rules out clamping in either function.
    for (float v = -0.5f; v <= 1.5f; v += 0.0625f)
        EXPECT_NEAR(linearToSrgb(srgbToLinear(v)), v, 1e-5) << v;
}

TEST(Color, DisplayP3ConvertsToSRGB) {
    struct Case { Color p3, srgb; };
    for (auto [p3, srgb] : {
             Case{{0.9175f, 0.2003f, 0.1386f, 1}, {1, 0, 0, 1}},      // sRGB red, written in P3
             Case{{0.4584f, 0.9853f, 0.2983f, 0.5f}, {0, 1, 0, 0.5f}}, // sRGB green, alpha kept
             Case{{0.5f, 0.5f, 0.5f, 1}, {0.5f, 0.5f, 0.5f, 1}},       // greys stay put
             // Outside sRGB: lightness and hue kept, chroma reduced until the colour fits (not
             // clipped to pure red): P3 red, and the orange-red accent.
             Case{{1, 0, 0, 1}, {1, 0.203f, 0.159f, 1}},
             Case{{0.9765f, 0.1397f, 0, 1}, {1, 49 / 255.f, 25 / 255.f, 1}},
         }) {
        const Color out = displayP3ToSRGB(p3);
        EXPECT_NEAR(out.r, srgb.r, 0.003) << p3.r << "," << p3.g << "," << p3.b;
        EXPECT_NEAR(out.g, srgb.g, 0.003) << p3.r << "," << p3.g << "," << p3.b;
        EXPECT_NEAR(out.b, srgb.b, 0.003) << p3.r << "," << p3.g << "," << p3.b;
        EXPECT_EQ(out.a, srgb.a);
    }
}

TEST(Color, P3BitmapsConvertPixelByPixelInTheirOwnAlphaMode) {
    Bitmap p3(2, 1, {PixelLayout::bgra, AlphaMode::premultiplied, ColorSpace::displayP3});
    // Alpha 0.5 is stored as 128, so red 234 is about 117 once premultiplied. Full sRGB red at
    // that alpha is 128, the value expected below.
    p3.setPixel(0, 0, premultiplied(Color{0.9175f, 0.2003f, 0.1386f, 1}.withAlpha(0.5f).toRgba8()));
    p3.setPixel(1, 0, {0, 0, 0, 0});
    const Bitmap srgb = convertedToSRGB(p3);
    EXPECT_EQ(srgb.colorSpace(), ColorSpace::sRGB);
    EXPECT_EQ(srgb.layout(), PixelLayout::bgra);
    const Rgba8 red = srgb.pixel(0, 0);
    EXPECT_NEAR(red.r, 128, 1);
    EXPECT_LE(red.g, 4) << "8-bit premultiplied steps";
    EXPECT_EQ(red.a, 128);
    EXPECT_EQ(srgb.pixel(1, 0), Rgba8{});
    EXPECT_EQ(convertedToSRGB(srgb), srgb) << "sRGB is left alone";
}

} // namespace
} // namespace tessaly::platform
