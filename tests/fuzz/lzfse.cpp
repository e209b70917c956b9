// An LZFSE stream: decoded into a bounded buffer, and into one sized from its block headers.
#include "Platform/Foundation/Lzfse.hpp"

#include <cstdint>
#include <vector>

using namespace tessaly::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    try {
        const auto output = Lzfse::decode(stream, 1 << 22);
        if (output.size() != Lzfse::announcedSize(stream)) __builtin_trap();
    } catch (const LzfseError&) {
    }
    std::vector<std::uint8_t> small(4096);
    try {
        (void)Lzfse::decode(stream, std::span<std::uint8_t>(small));
    } catch (const LzfseError&) {
    }
    return 0;
}
