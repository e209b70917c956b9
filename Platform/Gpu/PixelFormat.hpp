#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessaly::platform {

// Texel formats of textures and render targets. The numeric values are part of the contract:
// renderer cache keys are built from them (bgra8Unorm_srgb is 81), so they never change.
enum class PixelFormat : std::uint32_t {
    invalid = 0,
    r8Unorm = 10,
    r16Unorm = 20,
    r16Snorm = 22,
    r16Float = 25,
    rg16Snorm = 62,
    rgba8Unorm = 70,
    rgba8Unorm_srgb = 71,
    bgra8Unorm = 80,
    bgra8Unorm_srgb = 81,
    rg11b10Float = 92,
    rgba16Float = 115,
    astc_4x4_srgb = 186,
    astc_4x4_ldr = 204,
    depth32Float = 252,
};

// The numeric value, as it appears in cache keys.
constexpr std::uint32_t rawValue(PixelFormat format) {
    return static_cast<std::uint32_t>(format);
}

// Facts about a format. For block-compressed formats `bytesPerTexel` is 0 and the block fields
// say how data is laid out; for the others the block is 1 x 1 texel of `bytesPerTexel` bytes.
struct PixelFormatInfo {
    std::string_view name;
    std::size_t bytesPerTexel = 0;
    int blockWidth = 1;
    int blockHeight = 1;
    std::size_t bytesPerBlock = 0;
    int channelCount = 0;
    bool isSrgb = false;
    bool isDepth = false;
    bool isCompressed = false;
    bool isColorRenderable = false;
    bool isBgra = false; // bytes in memory are B, G, R, A
};

// Facts about `format`; an unknown value gives the facts of `invalid` (empty name).
const PixelFormatInfo& pixelFormatInfo(PixelFormat format);

// Bytes of one row of `width` texels (a row of blocks for compressed formats).
std::size_t bytesPerRow(PixelFormat format, int width);

} // namespace tessaly::platform
