#pragma once

// What decoding a HEIF picture would cost, read from its container before any decoder sees it.
// Private to Graphics.

#include <cstdint>
#include <span>

namespace tessaly::platform::codecs {

// Most tiles (or overlaid pictures) one derived picture may be made of.
inline constexpr int kMaxHeifTiles = 1024;

// Throws ImageError (tooLarge, or corruptData for a structure no decoder could follow) unless
// the primary picture, and each auxiliary picture decoded with it (its alpha), can be decoded
// within `pixelBudget` coded pixels: the sizes declared by the container (the picture's, a
// grid's output and every tile's, an overlay's canvas) and by the HEVC parameter sets or AV1
// sequence headers (in the configuration and in the coded data, which the decoder believes over
// the container), with every tile counted each time it is used and a coded picture of more than
// one frame refused. A small picture can hide any amount of work behind
// its declared size in any of those places; this is checked in time and memory proportional to
// the file's size.
void checkHeifDecodingCost(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget);

} // namespace tessaly::platform::codecs
