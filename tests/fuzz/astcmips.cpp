// A ".astcmips" file of a scene folder: the container, its LZFSE payload and the level records.
#include "TessalyEngine/Scenes/AstcMips.hpp"

#include <cstdint>

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const AstcMips mips = AstcMips::decode(std::span<const std::uint8_t>(data, size));
        for (const auto& level : mips.levels)
            if (level.offset + level.byteCount > mips.payload.size()) __builtin_trap();
    } catch (const AstcMipsError&) {
    }
    return 0;
}
