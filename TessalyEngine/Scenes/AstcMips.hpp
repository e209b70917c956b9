#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly {

// Why a ".astcmips" container was refused.
struct AstcMipsError : std::runtime_error {
    enum class Case {
        truncated,   // the file or its payload ends early
        badHeader,   // a magic, the version, a size, the level count or the payload length
        badPayload,  // the compressed payload does not decode to exactly the announced length
        badLevel,    // a level record's byte count or extent is wrong
    };
    Case which;
    AstcMipsError(Case which, const std::string& message);
};

// A precompressed texture as scene folders ship it: "TYAZ", the payload length (24 to 2^28 - 1)
// and an LZFSE stream of the payload; the payload is "TYAS", version 1, the size of level 0, the
// level count (1 to 16), a flags byte (bit 0: sRGB colour) and three reserved bytes, followed by
// one record per level: a byte count and the level's ASTC 4x4 blocks, 16 bytes each, block rows
// from the top. All integers are unsigned 32-bit little-endian.
struct AstcMips {
    // Pictures wider or taller than this are refused: no texture is that large, and it keeps
    // every block count well inside 64 bits.
    static constexpr std::uint32_t maximumSide = 1u << 16;
    static constexpr std::uint32_t maximumPayloadLength = (1u << 28) - 1;

    struct Level {
        int width = 0;
        int height = 0;
        std::size_t offset = 0;     // of the blocks in `payload`
        std::size_t byteCount = 0;  // blocks across x blocks down x 16
        std::size_t bytesPerRow() const { return static_cast<std::size_t>((width + 3) / 4) * 16; }
    };

    int width = 0;
    int height = 0;
    bool srgb = false;
    std::vector<Level> levels;
    std::vector<std::uint8_t> payload;

    std::span<const std::uint8_t> blocks(const Level& level) const {
        return std::span<const std::uint8_t>(payload).subspan(level.offset, level.byteCount);
    }

    // Reads a whole container. Throws AstcMipsError; sizes are checked before anything is
    // allocated, so a damaged or hostile file costs no more than its announced payload.
    [[nodiscard]] static AstcMips decode(std::span<const std::uint8_t> file);
};

} // namespace tessaly
