#pragma once

// Shared pieces of the format decoders and encoders behind ImageCodec. Private to Graphics.

#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaly::platform::codecs {

// A decoded picture before the common finishing steps (orientation, thumbnail size, format).
struct DecodedImage {
    Bitmap bitmap;
    int orientation = 1; // EXIF orientation 1...8 still to apply (1: none)
};

// Throws tooLarge unless the picture fits `pixelBudget` (at most kMaxImagePixels) and
// kMaxImageSide.
void checkImageSize(std::int64_t width, std::int64_t height,
                    std::int64_t pixelBudget = kMaxImagePixels);

// The EXIF orientation (1...8) found in an EXIF block (a TIFF structure, optionally preceded by
// "Exif\0\0"); 1 when there is none or the block is unreadable.
int exifOrientation(std::span<const std::uint8_t> exif);
// The bitmap turned and mirrored upright for an EXIF orientation.
Bitmap applyOrientation(Bitmap bitmap, int orientation);
// Display P3 when an ICC profile describes itself as Display P3, else sRGB.
ColorSpace colorSpaceOfIccProfile(std::span<const std::uint8_t> profile);
// A high-quality downscale (box-filtered) to width x height; premultiplied BGRA in and out.
Bitmap resized(const Bitmap& bitmap, int width, int height);

// Each decoder returns its picture in whatever layout and alpha mode is natural for it.
// `maxPixelSize` lets a decoder decode smaller when it can do so cheaply; it need not. Each
// refuses a picture of more than `pixelBudget` pixels (see checkImageSize) before decoding it.
DecodedImage decodePng(std::span<const std::uint8_t> bytes,
                       std::int64_t pixelBudget = kMaxImagePixels);
// A PNG reduced as its rows are read: the result (premultiplied BGRA) is at most twice
// `maxPixelSize` along its longest side (by a whole factor), and no more than a row of the
// picture is ever held at full size. An interlaced PNG is decoded whole, within `wholeBudget`.
DecodedImage decodePngReduced(std::span<const std::uint8_t> bytes, int maxPixelSize,
                              std::int64_t wholeBudget);
// A progressive picture (held whole as coefficients before any row comes out) is held to
// `wholeBudget`, and to a bounded number of scans.
DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, int maxPixelSize, PixelLayout layout,
                        std::int64_t pixelBudget = kMaxImagePixels,
                        std::int64_t wholeBudget = kMaxImagePixels);
DecodedImage decodeHeic(std::span<const std::uint8_t> bytes,
                        std::int64_t pixelBudget = kMaxImagePixels);
// With `maxPixelSize` above 0, decodes straight to the fitted size; a lossless picture (whose
// decoder holds the whole picture whatever the output size) is then held to `wholeBudget`.
DecodedImage decodeWebp(std::span<const std::uint8_t> bytes,
                        std::int64_t pixelBudget = kMaxImagePixels, int maxPixelSize = 0,
                        std::int64_t wholeBudget = kMaxImagePixels);
DecodedImage decodeTiff(std::span<const std::uint8_t> bytes,
                        std::int64_t pixelBudget = kMaxImagePixels);

// Encoders take sRGB, straight alpha, RGBA, tightly packed pixels.
std::vector<std::uint8_t> encodePng(const Bitmap& rgba, bool fast);
std::vector<std::uint8_t> encodeJpeg(const Bitmap& rgba, double quality);
std::vector<std::uint8_t> encodeHeic(const Bitmap& rgba, double quality);

} // namespace tessaly::platform::codecs
