// Reading precompressed scene textures: the LZFSE decoder on an LZVN stream of short literal runs
// and matches (the shape of compressed ASTC blocks), on entropy-coded ("bvx2") blocks of 16 MiB
// of picture-like pixels, and a whole ".astcmips" container of a 4096 x 4096 texture with every
// mip level, against a plain copy of the same number of bytes.
//
// Goal for the entropy-coded blocks: 330 MB/s of output or better.
#include "Platform/Foundation/Lzfse.hpp"
#include "TessalyEngine/Scenes/AstcMips.hpp"
#include "tests/Support/LzfseEncoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessaly {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// 16 MB from repeats of: 2 fresh literals, then 6 bytes from 16 back.
Bytes lzvnStream(std::size_t& rawSize) {
    Bytes ops;
    std::uint32_t noise = 0x2545f491;
    rawSize = 0;
    ops.insert(ops.end(), {0xe0, 0x00}); // 16 literals to match against
    for (int i = 0; i < 16; ++i) ops.push_back(static_cast<std::uint8_t>(i));
    rawSize += 16;
    while (rawSize < (16u << 20)) {
        ops.push_back(0x80 | (3 << 3)); // 2 literals, a match of 6 at a small distance
        ops.push_back(16);
        for (int i = 0; i < 2; ++i) {
            noise = noise * 1664525u + 1013904223u;
            ops.push_back(static_cast<std::uint8_t>(noise >> 24));
        }
        rawSize += 8;
    }
    ops.insert(ops.end(), {0x06, 0, 0, 0, 0, 0, 0, 0});
    Bytes stream{'b', 'v', 'x', 'n'};
    put32(stream, static_cast<std::uint32_t>(rawSize));
    put32(stream, static_cast<std::uint32_t>(ops.size()));
    stream.insert(stream.end(), ops.begin(), ops.end());
    stream.insert(stream.end(), {'b', 'v', 'x', '$'});
    return stream;
}

void LzvnDecode16MB(benchmark::State& state) {
    std::size_t rawSize = 0;
    const Bytes stream = lzvnStream(rawSize);
    Bytes out(rawSize);
    for (auto _ : state) benchmark::DoNotOptimize(platform::Lzfse::decode(stream, out));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rawSize));
}
BENCHMARK(LzvnDecode16MB)->Unit(benchmark::kMillisecond);

// 16 MiB of RGBA pixels: soft gradients in steps (runs the encoder matches) with grain
// sprinkled over them (literals), like a photograph's sky and shadows.
Bytes picturePixels() {
    constexpr std::uint32_t kSide = 2048;
    Bytes pixels;
    pixels.reserve(std::size_t(kSide) * kSide * 4);
    std::uint32_t noise = 0x9e3779b9;
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const std::uint32_t grain = (noise >> 28) < 12 ? (noise >> 20) & 7 : 0;
            pixels.push_back(static_cast<std::uint8_t>((x / 16) * 255 / (kSide / 16) + grain));
            pixels.push_back(static_cast<std::uint8_t>((y / 8) * 255 / (kSide / 8)));
            pixels.push_back(static_cast<std::uint8_t>(((x + y) / 32) % 256 + grain / 2));
            pixels.push_back(255);
        }
    }
    return pixels;
}

void LzfseDecode16MB(benchmark::State& state) {
    const Bytes pixels = picturePixels();
    const Bytes stream = testing::LzfseEncoder::encode(pixels);
    Bytes out(pixels.size());
    if (platform::Lzfse::decode(stream, out) != pixels.size() || out != pixels)
        state.SkipWithError("the stream does not decode to its pixels");
    for (auto _ : state) benchmark::DoNotOptimize(platform::Lzfse::decode(stream, out));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
    state.counters["ratio"] = double(pixels.size()) / double(stream.size());
}
BENCHMARK(LzfseDecode16MB)->Unit(benchmark::kMillisecond);

Bytes astcContainer4K() {
    Bytes payload{'T', 'Y', 'A', 'S'};
    put32(payload, 1);
    put32(payload, 4096);
    put32(payload, 4096);
    put32(payload, 13);
    payload.insert(payload.end(), {1, 0, 0, 0});
    for (std::uint32_t level = 0; level < 13; ++level) {
        const std::uint32_t side = std::max(1u, 4096u >> level);
        const std::uint32_t bytes = ((side + 3) / 4) * ((side + 3) / 4) * 16;
        put32(payload, bytes);
        payload.resize(payload.size() + bytes, static_cast<std::uint8_t>(level));
    }
    Bytes file{'T', 'Y', 'A', 'Z'};
    put32(file, static_cast<std::uint32_t>(payload.size()));
    file.insert(file.end(), {'b', 'v', 'x', '-'});
    put32(file, static_cast<std::uint32_t>(payload.size()));
    file.insert(file.end(), payload.begin(), payload.end());
    file.insert(file.end(), {'b', 'v', 'x', '$'});
    return file;
}

void AstcMipsContainer4K(benchmark::State& state) {
    const Bytes file = astcContainer4K();
    for (auto _ : state) benchmark::DoNotOptimize(AstcMips::decode(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(AstcMipsContainer4K)->Unit(benchmark::kMillisecond);

void CopySameBytes(benchmark::State& state) {
    const Bytes file = astcContainer4K();
    for (auto _ : state) {
        Bytes copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(CopySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tessaly
