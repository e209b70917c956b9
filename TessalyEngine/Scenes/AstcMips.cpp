/*
 * Unpacks a compressed texture container into one payload buffer and a table of where each mip
 * level's blocks lie in it. decode checks the outer header, has the LZFSE stream measured and then
 * expanded, checks the inner header and last walks the level records. The blocks are not copied
 * out: a Level holds an offset into the payload, which travels with the result. A failed check
 * throws AstcMipsError, so a half-filled result is not returned.
 */
#include "TessalyEngine/Scenes/AstcMips.hpp"

#include "Platform/Foundation/Lzfse.hpp"

#include <algorithm>

namespace tessaly {
namespace {

using Case = AstcMipsError::Case;

// Puts the value together byte by byte, so neither the host's byte order nor the alignment of `at`
// matters: 10 01 00 00 (hex) gives 272. It checks no bounds; the caller must know that four bytes
// exist from `at`.
std::uint32_t load32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

bool hasMagic(std::span<const std::uint8_t> bytes, const char (&magic)[5]) {
    return std::equal(magic, magic + 4, bytes.begin(),
                      [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
}

constexpr std::size_t kOuterHeaderSize = 8;
constexpr std::size_t kPayloadHeaderSize = 24;
constexpr std::uint32_t kMaximumLevels = 16;

} // namespace

AstcMipsError::AstcMipsError(Case which, const std::string& message)
    : std::runtime_error(".astcmips: " + message), which(which) {}

AstcMips AstcMips::decode(std::span<const std::uint8_t> file) {
    // A header with no stream byte after it is refused too. Passing this makes the reads of bytes
    // 0 to 7 below valid.
    if (file.size() <= kOuterHeaderSize) throw AstcMipsError(Case::truncated, "the file is too short");
    if (!hasMagic(file, "TYAZ")) throw AstcMipsError(Case::badHeader, "not a container");
    const std::uint32_t payloadLength = load32(file, 4);
    // The lower bound is what lets the fixed payload header fields be read further down without
    // more size checks.
    if (payloadLength < kPayloadHeaderSize || payloadLength > maximumPayloadLength)
        throw AstcMipsError(Case::badHeader, "the payload length is out of range");

    AstcMips mips;
    std::size_t decoded = 0;
    try {
        // The block headers must announce exactly the payload, and their payloads must be in the
        // file and able to decode to it, before the payload's memory is taken.
        const auto stream = file.subspan(kOuterHeaderSize);
        if (platform::Lzfse::announcedSize(stream) != payloadLength)
            throw AstcMipsError(Case::badPayload, "the stream does not hold the announced payload");
        mips.payload.resize(payloadLength);
        decoded = platform::Lzfse::decode(stream, mips.payload);
    } catch (const platform::LzfseError& error) {
        throw AstcMipsError(error.which == platform::LzfseError::Case::truncated ? Case::truncated
                                                                                  : Case::badPayload,
                            error.what());
    }
    if (decoded != payloadLength)
        throw AstcMipsError(Case::badPayload, "the payload is shorter than announced");

    // This views mips.payload, so the vector must not be resized from here on.
    const std::span<const std::uint8_t> payload = mips.payload;
    if (!hasMagic(payload, "TYAS") || load32(payload, 4) != 1)
        throw AstcMipsError(Case::badHeader, "unknown payload magic or version");
    const std::uint32_t width = load32(payload, 8);
    const std::uint32_t height = load32(payload, 12);
    const std::uint32_t levelCount = load32(payload, 16);
    if (width == 0 || height == 0 || width > maximumSide || height > maximumSide)
        throw AstcMipsError(Case::badHeader, "the picture size is out of range");
    if (levelCount < 1 || levelCount > kMaximumLevels)
        throw AstcMipsError(Case::badHeader, "the level count is out of range");
    mips.width = static_cast<int>(width);
    mips.height = static_cast<int>(height);
    mips.srgb = (payload[20] & 1) != 0;

    std::uint64_t at = kPayloadHeaderSize;
    for (std::uint32_t i = 0; i < levelCount; ++i) {
        // Sides halve rounding down and stop at 1: 10 x 6 is followed by 5 x 3, 2 x 1 and 1 x 1.
        const std::uint64_t w = std::max<std::uint64_t>(1, width >> i);
        const std::uint64_t h = std::max<std::uint64_t>(1, height >> i);
        // Partly filled blocks count whole: 10 x 6 takes 3 x 2 blocks, 96 bytes. At the largest
        // side, 65536 x 65536, the product is 2^32, one more than 32 bits hold, hence the 64-bit
        // arithmetic.
        const std::uint64_t expected = ((w + 3) / 4) * ((h + 3) / 4) * 16;
        if (at + 4 > payload.size()) throw AstcMipsError(Case::truncated, "a level record is missing");
        const std::uint64_t count = load32(payload, static_cast<std::size_t>(at));
        if (count != expected) throw AstcMipsError(Case::badLevel, "a level has the wrong byte count");
        if (at + 4 + count > payload.size())
            throw AstcMipsError(Case::truncated, "a level's blocks run past the payload");
        // The offset skips the record's own byte count: with a 10 x 6 level 0 the blocks start at
        // 28 and the next record at 124.
        mips.levels.push_back({static_cast<int>(w), static_cast<int>(h),
                               static_cast<std::size_t>(at + 4), static_cast<std::size_t>(count)});
        at += 4 + count;
    }
    return mips;
}

} // namespace tessaly
