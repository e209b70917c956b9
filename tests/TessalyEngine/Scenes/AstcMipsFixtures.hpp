#pragma once

// Builds ".astcmips" containers for tests: every level filled with one constant-colour ASTC block
// ("void extent" form, which any decoder gives back exactly), the payload wrapped in an LZFSE
// stream of one raw block.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace tessaly::testing {

using Bytes = std::vector<std::uint8_t>;

struct Rgba16 {
    std::uint16_t r = 0, g = 0, b = 0, a = 0xffff;
};

inline void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::array<std::uint8_t, 16> constantAstcBlock(Rgba16 colour) {
    std::array<std::uint8_t, 16> block{0xfc, 0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const std::uint16_t channels[] = {colour.r, colour.g, colour.b, colour.a};
    for (int i = 0; i < 4; ++i) {
        block[8 + 2 * i] = static_cast<std::uint8_t>(channels[i] & 0xff);
        block[9 + 2 * i] = static_cast<std::uint8_t>(channels[i] >> 8);
    }
    return block;
}

// The payload: header and one record per level, level i in colours[i % colours.size()].
inline Bytes astcPayload(std::uint32_t width, std::uint32_t height, std::uint32_t levels, bool srgb,
                         const std::vector<Rgba16>& colours = {{}}) {
    Bytes out{'T', 'Y', 'A', 'S'};
    put32(out, 1);
    put32(out, width);
    put32(out, height);
    put32(out, levels);
    out.insert(out.end(), {static_cast<std::uint8_t>(srgb ? 1 : 0), 0, 0, 0});
    for (std::uint32_t i = 0; i < levels; ++i) {
        const std::uint32_t w = std::max(1u, width >> i), h = std::max(1u, height >> i);
        const std::uint32_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
        put32(out, blocks * 16);
        const auto block = constantAstcBlock(colours[i % colours.size()]);
        for (std::uint32_t b = 0; b < blocks; ++b) out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// The container of a payload; `announced` overrides the payload length in its header.
inline Bytes astcContainer(const Bytes& payload, std::uint32_t announced = 0) {
    Bytes out{'T', 'Y', 'A', 'Z'};
    put32(out, announced ? announced : static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), {'b', 'v', 'x', '-'});
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), {'b', 'v', 'x', '$'});
    return out;
}

} // namespace tessaly::testing
