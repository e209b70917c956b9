/*
 * Keeps a picture as one block of rows and hands pixels in and out in R, G, B, A order, whatever
 * their order in memory. Channel access goes through byte offsets picked from the layout, so a
 * conversion is a read with one set, an optional alpha step and a write with another. Sizes are
 * checked at construction and coordinates on each row or pixel call; the pointer arithmetic relies
 * on both. Filling, converting and comparing go by rows and so skip the padding.
 */
#include "Platform/Graphics/Bitmap.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <cstring>

namespace tessaly::platform {

namespace {

std::uint8_t multiplyChannel(std::uint8_t channel, std::uint8_t alpha) {
    // Exact rounding of channel * alpha / 255.
    const unsigned product = unsigned(channel) * alpha + 128;
    // Adding product >> 8 makes the shift by 8 divide by 255 instead of 256: 200 at alpha 128
    // gives 25728, then 25828 >> 8 = 100.
    return std::uint8_t((product + (product >> 8)) >> 8);
}

std::uint8_t divideChannel(std::uint8_t channel, std::uint8_t alpha) {
    // Alpha must not be 0 here. Rounding loses detail: 100 at alpha 128 gives 25564 / 128 = 199,
    // though 200 was what premultiplied to 100.
    const unsigned value = (unsigned(channel) * 255 + alpha / 2) / alpha;
    return std::uint8_t(std::min(value, 255u));
}

// Offsets of R, G, B and A inside a pixel of the given layout.
struct ChannelOffsets {
    int r, g, b, a;
};

ChannelOffsets offsetsFor(PixelLayout layout) {
    return layout == PixelLayout::bgra ? ChannelOffsets{2, 1, 0, 3} : ChannelOffsets{0, 1, 2, 3};
}

Rgba8 readPixel(const std::uint8_t* p, ChannelOffsets o) {
    return {p[o.r], p[o.g], p[o.b], p[o.a]};
}

void writePixel(std::uint8_t* p, ChannelOffsets o, Rgba8 value) {
    p[o.r] = value.r;
    p[o.g] = value.g;
    p[o.b] = value.b;
    p[o.a] = value.a;
}

} // namespace

Rgba8 premultiplied(Rgba8 c) {
    if (c.a == 255) return c;
    return {multiplyChannel(c.r, c.a), multiplyChannel(c.g, c.a), multiplyChannel(c.b, c.a), c.a};
}

Rgba8 unpremultiplied(Rgba8 c) {
    if (c.a == 255) return c;
    // Returns before divideChannel would divide by zero.
    if (c.a == 0) return {};
    return {divideChannel(c.r, c.a), divideChannel(c.g, c.a), divideChannel(c.b, c.a), c.a};
}

// A negative width gives a stride of 0, not a huge wrapped one, and still reaches the size check
// of the constructor called here.
Bitmap::Bitmap(int width, int height, BitmapFormat format)
    : Bitmap(width, height, std::size_t(std::max(width, 0)) * 4, format) {}

Bitmap::Bitmap(int width, int height, std::size_t bytesPerRow, BitmapFormat format)
    : mWidth(width), mHeight(height), mBytesPerRow(bytesPerRow), mFormat(format) {
    verify(width >= 0 && height >= 0, "a bitmap's size must not be negative");
    verify(bytesPerRow >= std::size_t(width) * 4, "a bitmap's rows must hold width * 4 bytes");
    mBytes.resize(bytesPerRow * std::size_t(height));
    // Resizing alone leaves the bytes unwritten, so this is what makes new pixels transparent
    // black.
    if (!mBytes.empty()) std::memset(mBytes.data(), 0, mBytes.size());
}

// The pixels are copied as one block: the storage's allocator leaves new bytes unwritten.
Bitmap::Bitmap(const Bitmap& other)
    : mWidth(other.mWidth), mHeight(other.mHeight), mBytesPerRow(other.mBytesPerRow), mFormat(other.mFormat) {
    mBytes.resize(other.mBytes.size());
    if (!mBytes.empty()) std::memcpy(mBytes.data(), other.mBytes.data(), mBytes.size());
}

Bitmap& Bitmap::operator=(const Bitmap& other) {
    // The copy is complete before it is moved in, so a failed allocation leaves this bitmap as it
    // was.
    if (this != &other) *this = Bitmap(other);
    return *this;
}

std::span<std::uint8_t> Bitmap::row(int y) {
    verify(y >= 0 && y < mHeight, "bitmap row out of range");
    // Widening y before multiplying keeps the offset of a large bitmap from overflowing int.
    return {mBytes.data() + std::size_t(y) * mBytesPerRow, std::size_t(mWidth) * 4};
}

std::span<const std::uint8_t> Bitmap::row(int y) const {
    verify(y >= 0 && y < mHeight, "bitmap row out of range");
    return {mBytes.data() + std::size_t(y) * mBytesPerRow, std::size_t(mWidth) * 4};
}

Rgba8 Bitmap::pixel(int x, int y) const {
    // Only x is checked here, as row checks y; the raw pointer below would not catch a bad column.
    verify(x >= 0 && x < mWidth, "bitmap column out of range");
    return readPixel(row(y).data() + std::size_t(x) * 4, offsetsFor(mFormat.layout));
}

void Bitmap::setPixel(int x, int y, Rgba8 value) {
    verify(x >= 0 && x < mWidth, "bitmap column out of range");
    writePixel(row(y).data() + std::size_t(x) * 4, offsetsFor(mFormat.layout), value);
}

void Bitmap::fill(Rgba8 value) {
    if (isEmpty()) return;
    std::uint8_t pattern[4];
    writePixel(pattern, offsetsFor(mFormat.layout), value);
    for (int y = 0; y < mHeight; ++y) {
        auto bytes = row(y);
        for (std::size_t i = 0; i < bytes.size(); i += 4) std::memcpy(bytes.data() + i, pattern, 4);
    }
}

Bitmap Bitmap::converted(PixelLayout layout, AlphaMode alphaMode) const {
    Bitmap result(mWidth, mHeight, {layout, alphaMode, mFormat.colorSpace});
    const auto from = offsetsFor(mFormat.layout);
    const auto to = offsetsFor(layout);
    // At most one of the two flags is true; with equal modes the channels are only reordered.
    const bool premultiply =
        mFormat.alphaMode == AlphaMode::straight && alphaMode == AlphaMode::premultiplied;
    const bool unpremultiply =
        mFormat.alphaMode == AlphaMode::premultiplied && alphaMode == AlphaMode::straight;
    for (int y = 0; y < mHeight; ++y) {
        const std::uint8_t* source = row(y).data();
        std::uint8_t* target = result.row(y).data();
        for (int x = 0; x < mWidth; ++x, source += 4, target += 4) {
            Rgba8 value = readPixel(source, from);
            if (premultiply) value = premultiplied(value);
            if (unpremultiply) value = unpremultiplied(value);
            writePixel(target, to, value);
        }
    }
    return result;
}

Bitmap Bitmap::tightlyPacked() const {
    Bitmap result(mWidth, mHeight, mFormat);
    for (int y = 0; y < mHeight; ++y) std::ranges::copy(row(y), result.row(y).begin());
    return result;
}

bool Bitmap::operator==(const Bitmap& other) const {
    // Equal sizes keep the other bitmap's rows in range below. The stride is left out, so a padded
    // bitmap equals its tight copy.
    if (mWidth != other.mWidth || mHeight != other.mHeight || mFormat != other.mFormat)
        return false;
    for (int y = 0; y < mHeight; ++y)
        if (!std::ranges::equal(row(y), other.row(y))) return false;
    return true;
}

} // namespace tessaly::platform
