#pragma once

// One picture codec: the decoder on the raw bytes, then the whole reading path (format sniffing,
// orientation, thumbnail scaling, conversion) for what it accepts.
#include "Platform/Graphics/Codecs/CodecSupport.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <cstdint>
#include <span>

namespace tessaly::fuzzing {

template <typename Decode>
int fuzzCodec(const std::uint8_t* data, std::size_t size, Decode decode) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const auto decoded = decode(bytes);
        if (decoded.bitmap.width() <= 0 || decoded.bitmap.height() <= 0) __builtin_trap();
        const auto thumbnail = platform::decodeImage(bytes, {.maxPixelSize = 48});
        if (thumbnail.width() > 48 || thumbnail.height() > 48) __builtin_trap();
    } catch (const platform::ImageError&) {
    }
    return 0;
}

} // namespace tessaly::fuzzing
