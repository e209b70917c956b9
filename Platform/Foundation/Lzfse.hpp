#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {

// Why an LZFSE stream could not be decoded.
struct LzfseError : std::runtime_error {
    enum class Case {
        truncated, // the stream ends inside a block, or before its end-of-stream block
        corrupt,   // an unknown block, a bad header, table or bit stream, a match out of range
        tooLarge,  // the stream decodes to more bytes than the caller allows
    };
    Case which;
    LzfseError(Case which, const std::string& message);
};

// A decoder for LZFSE streams: a sequence of blocks, each starting with a four-byte magic:
// "bvx$" ends the stream, "bvx-" holds raw bytes, "bvx1" and "bvx2" hold LZFSE-coded data
// (finite-state-entropy coded literals and literal-length, match-length and distance symbols,
// with the frequency tables stored plainly or packed), and "bvxn" holds LZVN-coded data.
// Matches may reach back into the output of earlier blocks. Bytes after the end-of-stream block
// are ignored.
//
// The input is untrusted: every read and every write is bounds-checked, and a stream never makes
// the decoder allocate more than the output the caller allows. Safe on any thread.
namespace Lzfse {

// The total size the stream's block headers announce, without decoding: every block must lie
// within the stream and announce no more than its payload can decode to. Lets a caller check an
// expected size before it allocates. Throws LzfseError.
[[nodiscard]] std::uint64_t announcedSize(std::span<const std::uint8_t> stream);

// Decodes the stream into `output` and answers how many bytes were written. Throws LzfseError
// (tooLarge when the stream holds more than output.size() bytes).
std::size_t decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output);

// Decodes the stream into a new buffer of at most `maximumSize` bytes. Throws LzfseError.
[[nodiscard]] std::vector<std::uint8_t> decode(std::span<const std::uint8_t> stream,
                                               std::size_t maximumSize);

} // namespace Lzfse
} // namespace tessaly::platform
