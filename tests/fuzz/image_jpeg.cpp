/*
 * Runs the fuzzer's bytes through fuzzCodec with the JPEG decoder, asking for RGBA pixels.
 */
#include "tests/fuzz/ImageFuzzing.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tessaly::fuzzing::fuzzCodec(data, size, [](std::span<const std::uint8_t> bytes) {
        return tessaly::platform::codecs::decodeJpeg(bytes, 0, tessaly::platform::PixelLayout::rgba);
    });
}
