/*
 * Feeds the decoder streams built block by block and compares the output or the error. Small
 * helpers wrap text and hand-written LZVN operations in block headers, and stream joins blocks and
 * adds the end marker; LZFSE blocks come from the encoder in the test support code. Matches may
 * reach back into the output of earlier blocks, so the order of blocks matters. Decoding is tried
 * both with a size limit and into a buffer of the caller's, and damage must surface as an
 * LzfseError.
 */
#include "Platform/Foundation/Lzfse.hpp"

#include "tests/Support/LzfseEncoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace tessaly::platform;

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
// Writes the lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void append32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes rawBlock(std::string_view text) {
    Bytes out;
    append(out, "bvx-");
    append32(out, static_cast<std::uint32_t>(text.size()));
    append(out, text);
    return out;
}

// The header gives the decoded size before the payload size. rawBytes is taken as passed, not
// worked out from the payload, which lets a test announce a size the payload does not produce.
Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& payload) {
    Bytes out;
    append(out, "bvxn");
    append32(out, rawBytes);
    append32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// The end marker is added even with no blocks, so stream({}) is a complete stream that decodes to
// nothing.
Bytes stream(std::initializer_list<Bytes> blocks) {
    Bytes out;
    for (const Bytes& block : blocks) out.insert(out.end(), block.begin(), block.end());
    append(out, "bvx$");
    return out;
}

std::string decodeText(const Bytes& bytes, std::size_t maximum = 1 << 20) {
    const auto out = Lzfse::decode(bytes, maximum);
    return std::string(out.begin(), out.end());
}

const Bytes kLzvnEnd = {0x06, 0, 0, 0, 0, 0, 0, 0};

Bytes withEnd(Bytes ops) {
    ops.insert(ops.end(), kLzvnEnd.begin(), kLzvnEnd.end());
    return ops;
}

using tessaly::testing::LzfseEncoder::EncodedBlock;
using tessaly::testing::LzfseEncoder::v1Block;
using tessaly::testing::LzfseEncoder::v2Block;

// Only a view: the text must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Encodes text[start...] as one block whose matches may reach back to text[0].
EncodedBlock encodeBlock(std::string_view text, std::size_t start) {
    // The encoder reports through end how far it got; stopping short would leave the tail of the
    // text out of the block, so that counts as a failure.
    std::size_t end = 0;
    EncodedBlock block = tessaly::testing::LzfseEncoder::encodeBlock(bytesOf(text), start, end);
    EXPECT_EQ(end, text.size()) << "the text fits one block";
    return block;
}

// Strings random words together, with a capital letter after about one in seven, so there are
// repeats to match and breaks between them. mt19937 gives the same sequence for a seed on every
// platform, and plain modulo keeps that, where library distributions may differ. The last word is
// cut to give exactly length characters.
std::string sampleText(std::size_t length, unsigned seed) {
    static constexpr std::array<std::string_view, 12> words = {
        "snow ", "rain ", "the ", "window ", "drifts ", "glass, ", "quietly ", "over ",
        "a ", "meadow ", "of ", "fireflies\n"};
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length) {
        text += words[random() % words.size()];
        if (random() % 7 == 0) text += static_cast<char>('A' + random() % 26);
    }
    text.resize(length);
    return text;
}

} // namespace

TEST(Lzfse, RawAndLzvnBlocksDecodeByHand) {
    struct Case {
        const char* name;
        Bytes stream;
        std::string expected;
    };
    const Case cases[] = {
        {"raw blocks in a row", stream({rawBlock("tessaly "), rawBlock("scenes")}), "tessaly scenes"},
        {"no blocks at all", stream({}), ""},
        // "abc", then 6 bytes from 3 back (an overlapping run), then one literal.
        {"small literals and a small-distance run",
         stream({lzvnBlock(10, withEnd({0xe3, 'a', 'b', 'c', 0x18, 0x03, 0xe1, 'X'}))}),
         "abcabcabcX"},
        // 17 literals through the large literal opcode, a small-distance match of 3 bytes from
        // 3 back, then 16 + 2 bytes at that previous distance through the large match opcode.
        {"large literals, large match at the previous distance",
         stream({lzvnBlock(17 + 3 + 18,
                           withEnd({0xe0, 0x01, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9',
                                    'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x00, 0x03, 0xf0, 0x02}))}),
         "0123456789abcdefg" "efg" "efg" "efg" "efg" "efg" "efg" "efg"},
        // A raw block, then an LZVN block whose matches reach into it: a medium distance
        // (1 literal, 5 bytes from 7 back), a no-op, a large distance (1 literal, 3 bytes from
        // 13 back), a previous-distance opcode (2 literals, 3 bytes from 13 back) and a small
        // match of 2 bytes from 13 back.
        {"matches reaching into an earlier block",
         stream({rawBlock("abcdefg"),
                 lzvnBlock(1 + 5 + 1 + 3 + 2 + 3 + 2,
                           withEnd({0xa8, (7 << 2) | 2, 0x00, '!', 0x0e, 0x47, 13, 0x00,
                                    '?', 0x86, 'x', 'y', 0xf2}))}),
         "abcdefg" "!" "bcdef" "?" "bcd" "xy" "g!b" "cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeText(c.stream), c.expected);
        // The buffer is exactly as large as the result, so a decoder that needed spare room at the
        // end would fail here.
        Bytes exact(c.expected.size());
        EXPECT_EQ(Lzfse::decode(c.stream, std::span<std::uint8_t>(exact)), c.expected.size());
    }
}

TEST(Lzfse, LzfseBlocksDecodeWhatTheEncoderWrote) {
    const std::string text = sampleText(6000, 7);
    const EncodedBlock first = encodeBlock(std::string_view(text).substr(0, 2500), 0);
    const EncodedBlock second = encodeBlock(text, 2500); // its matches reach into the first block
    // Makes sure the encoder really found matches and that its two payloads together are smaller
    // than the 3500 bytes they stand for; otherwise the decoding below would prove little.
    ASSERT_GT(second.matchCount, 10u);
    ASSERT_LT(second.literalPayload.size() + second.lmdPayload.size(), text.size() - 2500);

    EXPECT_EQ(decodeText(stream({v1Block(first), v2Block(second)})), text);
    // An empty raw block between the two adds no output, so the second block's distances must
    // still land in the first.
    EXPECT_EQ(decodeText(stream({v2Block(first), rawBlock(""), v1Block(second)})), text);
}

// A block of matches only holds no literals at all (checked for undefined behaviour under the
// sanitizers: nothing is copied from an empty literal buffer).
TEST(Lzfse, BlocksWithoutLiteralsDecode) {
    std::string text = "abcd";
    // Gives 4 + 160 bytes. The raw block supplies the first 4, and everything from offset 4 on
    // repeats them.
    for (int i = 0; i < 40; ++i) text += "abcd";
    const EncodedBlock block = encodeBlock(text, 4);
    ASSERT_EQ(block.literalCount, 0u);
    EXPECT_EQ(decodeText(stream({rawBlock("abcd"), v2Block(block)})), text);
    EXPECT_EQ(decodeText(stream({rawBlock("abcd"), v1Block(block)})), text);
}

TEST(Lzfse, DamagedStreamsAreRefused) {
    const Bytes lzfse = stream({v2Block(encodeBlock(sampleText(800, 3), 0))});
    // The end marker is 4 bytes, so dropping 4 removes just the marker, 5 also takes the last
    // literal, and 9 reaches 5 bytes into the compressed block.
    const auto dropLast = [](Bytes bytes, std::size_t count) {
        bytes.erase(bytes.end() - std::ptrdiff_t(count), bytes.end());
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes stream;
        LzfseError::Case expected;
    };
    // The expected case separates input that runs out (truncated) from input that contradicts
    // itself (corrupt). In the last entry the match is 6 bytes from 2 back while the block
    // announces only 2 bytes, so it must be refused even though its source exists.
    const Case cases[] = {
        {"no end-of-stream block", dropLast(stream({rawBlock("abc")}), 4), LzfseError::Case::truncated},
        {"a raw block cut short", dropLast(stream({rawBlock("abc")}), 5), LzfseError::Case::truncated},
        {"a compressed block cut short", dropLast(lzfse, 9), LzfseError::Case::truncated},
        {"an unknown magic", stream({Bytes{'b', 'v', 'x', '9', 0, 0, 0, 0}}), LzfseError::Case::corrupt},
        {"a match before the output", stream({lzvnBlock(4, withEnd({0xe1, 'a', 0x10, 0x02}))}),
         LzfseError::Case::corrupt},
        {"a previous distance that was never set", stream({lzvnBlock(3, withEnd({0xf3}))}),
         LzfseError::Case::corrupt},
        {"an undefined opcode", stream({lzvnBlock(1, withEnd({0x1e}))}), LzfseError::Case::corrupt},
        {"an LZVN block without its end opcode", stream({lzvnBlock(1, {0xe1, 'a'})}),
         LzfseError::Case::truncated},
        {"a block shorter than it says", stream({lzvnBlock(5, withEnd({0xe1, 'a'}))}),
         LzfseError::Case::corrupt},
        {"a match past its block", stream({rawBlock("ab"), lzvnBlock(2, withEnd({0x18, 0x02}))}),
         LzfseError::Case::corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)Lzfse::decode(c.stream, 1 << 20);
            ADD_FAILURE() << "decoded";
        } catch (const LzfseError& error) {
            EXPECT_EQ(error.which, c.expected) << error.what();
        }
    }
}

TEST(Lzfse, OutputIsBoundedByTheCaller) {
    // 10 + 6 bytes make 16, one more than the limit of 15 and four more than the 12-byte buffer:
    // the first block fits and the second does not.
    const Bytes twoBlocks = stream({rawBlock("0123456789"), rawBlock("abcdef")});
    try {
        (void)Lzfse::decode(twoBlocks, 15);
        ADD_FAILURE() << "decoded past the limit";
    } catch (const LzfseError& error) {
        EXPECT_EQ(error.which, LzfseError::Case::tooLarge);
    }
    Bytes small(12, 0xee);
    EXPECT_THROW(Lzfse::decode(twoBlocks, std::span<std::uint8_t>(small)), LzfseError);

    // A header announcing 4 GB is refused before anything is allocated.
    Bytes huge;
    append(huge, "bvxn");
    append32(huge, 0xffffffff);
    append32(huge, 8);
    huge.insert(huge.end(), kLzvnEnd.begin(), kLzvnEnd.end());
    append(huge, "bvx$");
    EXPECT_THROW(Lzfse::decode(huge, 1 << 20), LzfseError);
}

// Every truncation and a few thousand random byte flips of valid streams either decode or throw,
// and never read or write out of bounds (checked under the sanitizers).
TEST(Lzfse, ArbitraryDamageNeverEscapesTheBuffers) {
    const std::string text = sampleText(3000, 11);
    const EncodedBlock block = encodeBlock(text, 0);
    const Bytes streams[] = {
        stream({v1Block(block)}), stream({v2Block(block)}),
        stream({rawBlock("abcdefg"), lzvnBlock(9, withEnd({0xa8, 0x1e, 0x00, '!', 0xf3}))})};
    std::mt19937 random(5);
    for (const Bytes& original : streams) {
        // Every length short of the full one has lost at least part of the end marker, so each cut
        // must throw; decoding is no valid outcome here.
        for (std::size_t length = 0; length < original.size(); ++length) {
            const Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(Lzfse::decode(cut, 1 << 16), LzfseError) << "length " << length;
        }
        for (int trial = 0; trial < 1500; ++trial) {
            Bytes damaged = original;
            // One to three flips, which can hit the same bit twice and cancel out, so a successful
            // decode is a valid outcome as well.
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            // Larger than the longest undamaged output of 3000 bytes, yet a damaged header may ask
            // for more; the decoder must keep to the span's length.
            Bytes out(4096);
            // Only LzfseError is caught: any other exception escapes and fails the test.
            try {
                const std::size_t size = Lzfse::decode(damaged, std::span<std::uint8_t>(out));
                EXPECT_LE(size, out.size());
            } catch (const LzfseError&) {
            }
        }
    }
}
