#pragma once

#include "Platform/Graphics/PixelAllocator.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tessaly::platform {

// Byte order of the four 8-bit channels of a pixel in memory. `bgra` is what Cairo draws into
// (its native ARGB32 on a little-endian machine); `rgba` is what OpenGL reads and codecs write.
enum class PixelLayout { bgra, rgba };

// Whether colour channels are already multiplied by alpha. Drawing and compositing want
// `premultiplied`; codecs and colour maths usually want `straight`.
enum class AlphaMode { premultiplied, straight };

// The colour space the channel values are meant in. A tag only: nothing converts on its own.
enum class ColorSpace { sRGB, displayP3 };

// One pixel, always in R, G, B, A order whatever the bitmap's layout, in the bitmap's alpha mode.
struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

// Multiplies the colour channels by alpha, rounding to nearest.
Rgba8 premultiplied(Rgba8 straight);
// Divides the colour channels by alpha, rounding to nearest and clamping to 255 (a premultiplied
// channel above alpha is invalid but is clamped rather than wrapped); alpha 0 gives 0,0,0,0.
Rgba8 unpremultiplied(Rgba8 premultiplied);

// The shape of a bitmap's pixels, without the pixels.
struct BitmapFormat {
    PixelLayout layout = PixelLayout::bgra;
    AlphaMode alphaMode = AlphaMode::premultiplied;
    ColorSpace colorSpace = ColorSpace::sRGB;
    bool operator==(const BitmapFormat&) const = default;
};

// A picture in memory: width x height pixels of four 8-bit channels, rows `bytesPerRow` apart
// (at least width * 4; wider rows keep the padding a source handed over), top row first.
//
// A plain value: it owns its pixels, and copying copies them (a 4K picture is 33 MB, so move it
// where you can). A default-constructed bitmap is empty (0 x 0). Not synchronised: one thread at a
// time, but a bitmap may be made on a queue and moved to the main thread.
class Bitmap {
public:
    Bitmap() = default;
    // A bitmap of transparent black pixels. Width and height must not be negative.
    Bitmap(int width, int height, BitmapFormat format = {});
    // The same with rows `bytesPerRow` apart; bytesPerRow must be at least width * 4.
    Bitmap(int width, int height, std::size_t bytesPerRow, BitmapFormat format);
    Bitmap(const Bitmap& other);
    Bitmap& operator=(const Bitmap& other);
    Bitmap(Bitmap&&) noexcept = default;
    Bitmap& operator=(Bitmap&&) noexcept = default;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    std::size_t bytesPerRow() const { return mBytesPerRow; }
    const BitmapFormat& format() const { return mFormat; }
    PixelLayout layout() const { return mFormat.layout; }
    AlphaMode alphaMode() const { return mFormat.alphaMode; }
    ColorSpace colorSpace() const { return mFormat.colorSpace; }
    // Retags the pixels without changing them (convertedToSRGB in Color.hpp converts).
    void setColorSpace(ColorSpace space) { mFormat.colorSpace = space; }
    bool isEmpty() const { return mWidth == 0 || mHeight == 0; }

    // All bytes, bytesPerRow * height of them, padding included.
    std::span<std::uint8_t> bytes() { return mBytes; }
    std::span<const std::uint8_t> bytes() const { return mBytes; }
    // The width * 4 bytes of row y (0 is the top row).
    std::span<std::uint8_t> row(int y);
    std::span<const std::uint8_t> row(int y) const;

    // Reads and writes one pixel in R, G, B, A order; the values are stored as given, in the
    // bitmap's alpha mode. x and y must be inside the bitmap.
    Rgba8 pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba8 value);
    // Sets every pixel to `value` (padding is left alone).
    void fill(Rgba8 value);

    // A copy with another channel order and/or alpha mode (same colour space, tight rows).
    [[nodiscard]] Bitmap converted(PixelLayout layout, AlphaMode alphaMode) const;
    // A copy with rows width * 4 apart.
    [[nodiscard]] Bitmap tightlyPacked() const;

    // Same size, format and pixels (padding bytes are not compared).
    bool operator==(const Bitmap& other) const;

private:
    int mWidth = 0;
    int mHeight = 0;
    std::size_t mBytesPerRow = 0;
    BitmapFormat mFormat;
    std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> mBytes;
};

} // namespace tessaly::platform
