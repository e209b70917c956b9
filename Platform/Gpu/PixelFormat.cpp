/*
 * Answers questions about the layout and abilities of texel formats from a fixed table: each
 * format has one constant record, and a switch maps the enum value to it. Row sizes are worked out
 * from the same records in whole blocks, so plain and block-compressed formats share one formula.
 * Nothing changes once a record is built. A new format needs its enumerator, its record and its
 * case added together.
 */
#include "Platform/Gpu/PixelFormat.hpp"

namespace tessaly::platform {

// The records are function-local statics, built on the first call, so the reference returned stays
// valid while the program runs and callers need not copy it. The initialisers must follow the
// field order of PixelFormatInfo, and a field left out keeps its default there: a 1 x 1 block,
// zero sizes, every flag false.
const PixelFormatInfo& pixelFormatInfo(PixelFormat format) {
    // Keeps every default, so it has no bytes and no channels but still a block one texel wide,
    // which keeps the division in bytesPerRow away from zero.
    static const PixelFormatInfo invalid{};
    static const PixelFormatInfo r8{.name = "r8Unorm",
                                    .bytesPerTexel = 1,
                                    .bytesPerBlock = 1,
                                    .channelCount = 1,
                                    .isColorRenderable = true};
    static const PixelFormatInfo r16{.name = "r16Unorm",
                                     .bytesPerTexel = 2,
                                     .bytesPerBlock = 2,
                                     .channelCount = 1,
                                     .isColorRenderable = true};
    static const PixelFormatInfo r16s{.name = "r16Snorm",
                                      .bytesPerTexel = 2,
                                      .bytesPerBlock = 2,
                                      .channelCount = 1,
                                      .isColorRenderable = true};
    static const PixelFormatInfo r16f{.name = "r16Float",
                                      .bytesPerTexel = 2,
                                      .bytesPerBlock = 2,
                                      .channelCount = 1,
                                      .isColorRenderable = true};
    static const PixelFormatInfo rg16s{.name = "rg16Snorm",
                                       .bytesPerTexel = 4,
                                       .bytesPerBlock = 4,
                                       .channelCount = 2,
                                       .isColorRenderable = true};
    static const PixelFormatInfo rgba8{.name = "rgba8Unorm",
                                       .bytesPerTexel = 4,
                                       .bytesPerBlock = 4,
                                       .channelCount = 4,
                                       .isColorRenderable = true};
    // Laid out exactly like rgba8; only the name and isSrgb tell them apart, so equal sizes do not
    // mean equal formats.
    static const PixelFormatInfo rgba8s{.name = "rgba8Unorm_srgb",
                                        .bytesPerTexel = 4,
                                        .bytesPerBlock = 4,
                                        .channelCount = 4,
                                        .isSrgb = true,
                                        .isColorRenderable = true};
    // The sizes match rgba8 too, and isBgra is what tells code touching the bytes that red and
    // blue are swapped.
    static const PixelFormatInfo bgra8{.name = "bgra8Unorm",
                                       .bytesPerTexel = 4,
                                       .bytesPerBlock = 4,
                                       .channelCount = 4,
                                       .isColorRenderable = true,
                                       .isBgra = true};
    static const PixelFormatInfo bgra8s{.name = "bgra8Unorm_srgb",
                                        .bytesPerTexel = 4,
                                        .bytesPerBlock = 4,
                                        .channelCount = 4,
                                        .isSrgb = true,
                                        .isColorRenderable = true,
                                        .isBgra = true};
    // Three channels share 32 bits (11 + 11 + 10), so dividing bytesPerTexel by channelCount does
    // not give the size of a channel.
    static const PixelFormatInfo rg11b10{.name = "rg11b10Float",
                                         .bytesPerTexel = 4,
                                         .bytesPerBlock = 4,
                                         .channelCount = 3,
                                         .isColorRenderable = true};
    static const PixelFormatInfo rgba16f{.name = "rgba16Float",
                                         .bytesPerTexel = 8,
                                         .bytesPerBlock = 8,
                                         .channelCount = 4,
                                         .isColorRenderable = true};
    // One block of 4 x 4 texels takes 16 bytes. bytesPerTexel stays 0 because a single texel has
    // no bytes of its own, so sizes must come from the block fields. isColorRenderable stays false
    // as well.
    static const PixelFormatInfo astcSrgb{.name = "astc_4x4_srgb",
                                          .blockWidth = 4,
                                          .blockHeight = 4,
                                          .bytesPerBlock = 16,
                                          .channelCount = 4,
                                          .isSrgb = true,
                                          .isCompressed = true};
    static const PixelFormatInfo astc{.name = "astc_4x4_ldr",
                                      .blockWidth = 4,
                                      .blockHeight = 4,
                                      .bytesPerBlock = 16,
                                      .channelCount = 4,
                                      .isCompressed = true};
    // Same size as r8 times four, but flagged as depth and left out of the colour-renderable
    // formats.
    static const PixelFormatInfo depth{.name = "depth32Float",
                                       .bytesPerTexel = 4,
                                       .bytesPerBlock = 4,
                                       .channelCount = 1,
                                       .isDepth = true};
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a format added without its case.
    switch (format) {
    case PixelFormat::invalid:
        return invalid;
    case PixelFormat::r8Unorm:
        return r8;
    case PixelFormat::r16Unorm:
        return r16;
    case PixelFormat::r16Snorm:
        return r16s;
    case PixelFormat::r16Float:
        return r16f;
    case PixelFormat::rg16Snorm:
        return rg16s;
    case PixelFormat::rgba8Unorm:
        return rgba8;
    case PixelFormat::rgba8Unorm_srgb:
        return rgba8s;
    case PixelFormat::bgra8Unorm:
        return bgra8;
    case PixelFormat::bgra8Unorm_srgb:
        return bgra8s;
    case PixelFormat::rg11b10Float:
        return rg11b10;
    case PixelFormat::rgba16Float:
        return rgba16f;
    case PixelFormat::astc_4x4_srgb:
        return astcSrgb;
    case PixelFormat::astc_4x4_ldr:
        return astc;
    case PixelFormat::depth32Float:
        return depth;
    }
    // Reached by a number that matches no enumerator, such as 82 cast to PixelFormat.
    return invalid;
}

std::size_t bytesPerRow(PixelFormat format, int width) {
    const auto& info = pixelFormatInfo(format);
    // Without this a negative width would become a huge count in the cast to std::size_t below.
    if (width <= 0) return 0;
    // Rounds up to whole blocks. A width of 5 in astc_4x4_ldr gives (5 + 3) / 4 = 2 blocks, so 32
    // bytes; in rgba8Unorm it gives (5 + 0) / 1 = 5 blocks, so 20 bytes. No padding for row
    // alignment is added.
    const auto blocks = static_cast<std::size_t>((width + info.blockWidth - 1) / info.blockWidth);
    return blocks * info.bytesPerBlock;
}

} // namespace tessaly::platform
