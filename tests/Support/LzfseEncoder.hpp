#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

// A small LZFSE encoder for tests, fuzzing seeds and benchmarks, written from the format
// independently of the decoder: greedy matches found through a hash of four bytes, normalised
// frequencies and tANS coding. It writes "bvx1" and "bvx2" blocks (and the stream around them);
// compression ratio is not its aim.
namespace tessaly::testing::LzfseEncoder {

using Bytes = std::vector<std::uint8_t>;

// One LZFSE-coded block before it is framed: counts, payloads, final states and frequencies.
struct EncodedBlock {
    std::uint32_t rawBytes = 0, literalCount = 0, matchCount = 0;
    Bytes literalPayload, lmdPayload;
    int literalBits = 0, lmdBits = 0;
    std::array<int, 4> literalStates{};
    int lState = 0, mState = 0, dState = 0;
    std::vector<std::uint16_t> lFreq, mFreq, dFreq, literalFreq;
};

// Encodes data[start...] (up to the block limits of 40,000 literals and 10,000 matches, which
// may end the block early) with matches that may reach back before `start`. `end` is set to
// where the block stops.
EncodedBlock encodeBlock(std::span<const std::uint8_t> data, std::size_t start, std::size_t& end);

// The block framed with the plain ("bvx1") or packed ("bvx2") header.
Bytes v1Block(const EncodedBlock& block);
Bytes v2Block(const EncodedBlock& block);

// A whole stream of "bvx2" blocks and the end-of-stream block.
Bytes encode(std::span<const std::uint8_t> data);

} // namespace tessaly::testing::LzfseEncoder
