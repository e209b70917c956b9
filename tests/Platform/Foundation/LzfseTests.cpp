#include "Platform/Foundation/Lzfse.hpp"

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
void append32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void append16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void append64(Bytes& out, std::uint64_t value) {
    append32(out, static_cast<std::uint32_t>(value));
    append32(out, static_cast<std::uint32_t>(value >> 32));
}

Bytes rawBlock(std::string_view text) {
    Bytes out;
    append(out, "bvx-");
    append32(out, static_cast<std::uint32_t>(text.size()));
    append(out, text);
    return out;
}

Bytes lzvnBlock(std::uint32_t rawBytes, const Bytes& payload) {
    Bytes out;
    append(out, "bvxn");
    append32(out, rawBytes);
    append32(out, static_cast<std::uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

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

// ---- A small LZFSE encoder: greedy matches, normalised frequencies, tANS coding. ----------------

constexpr std::array<std::uint8_t, 20> kLExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, 20> kLBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, 20> kMExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, 20> kMBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

// Distance symbols: 0...3 exactly, then four symbols per extra-bit count from 1 to 15.
std::array<std::uint8_t, 64> dExtra() {
    std::array<std::uint8_t, 64> extra{};
    for (int i = 4; i < 64; ++i) extra[i] = static_cast<std::uint8_t>((i - 4) / 4 + 1);
    return extra;
}
std::array<std::int32_t, 64> dBase() {
    const auto extra = dExtra();
    std::array<std::int32_t, 64> base{};
    for (int i = 1; i < 64; ++i) base[i] = base[i - 1] + (1 << extra[i - 1]);
    return base;
}

// Bits pushed forwards, least significant first; the decoder reads them backwards.
struct BitWriter {
    std::vector<bool> bits;
    void push(std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i) bits.push_back(((value >> i) & 1) != 0);
    }
    // The bytes and the (non-positive) count of bits used in the last byte minus 8.
    std::pair<Bytes, int> finish() const {
        Bytes bytes((bits.size() + 7) / 8, 0);
        for (std::size_t i = 0; i < bits.size(); ++i)
            if (bits[i]) bytes[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        return {bytes, static_cast<int>(bits.size()) - 8 * static_cast<int>(bytes.size())};
    }
};

// Encoder side of a finite-state-entropy table, independent of the decoder's construction.
struct FseEncoder {
    int states = 0;
    struct Entry { int s0 = 0, k = 0, delta0 = 0, delta1 = 0; };
    std::vector<Entry> entries;

    FseEncoder(int states, const std::vector<std::uint16_t>& frequencies) : states(states) {
        int offset = 0;
        const int stateZeros = std::countl_zero(static_cast<std::uint32_t>(states));
        for (std::uint16_t f : frequencies) {
            Entry e;
            if (f != 0) {
                e.k = std::countl_zero(static_cast<std::uint32_t>(f)) - stateZeros;
                e.s0 = (f << e.k) - states;
                e.delta0 = offset - f + (states >> e.k);
                e.delta1 = e.k > 0 ? offset - f + (states >> (e.k - 1)) : 0;
            }
            entries.push_back(e);
            offset += f;
        }
    }

    // Encodes one symbol (in reverse order of decoding): the state bits to push and the new state.
    std::pair<std::uint32_t, int> step(int& state, int symbol) const {
        const Entry& e = entries[static_cast<std::size_t>(symbol)];
        const bool hi = state >= e.s0;
        const int count = hi ? e.k : e.k - 1;
        const std::uint32_t bits = static_cast<std::uint32_t>(state) & ((1u << count) - 1);
        state = (hi ? e.delta0 : e.delta1) + (state >> count);
        return {bits, count};
    }
};

std::vector<std::uint16_t> normalise(const std::vector<int>& counts, int states) {
    const int total = std::accumulate(counts.begin(), counts.end(), 0);
    std::vector<std::uint16_t> f(counts.size(), 0);
    int sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        f[i] = static_cast<std::uint16_t>(std::max(1, counts[i] * states / std::max(total, 1)));
        sum += f[i];
    }
    auto largest = std::max_element(f.begin(), f.end());
    *largest = static_cast<std::uint16_t>(*largest + states - sum);
    return f;
}

int symbolFor(std::int32_t value, std::span<const std::int32_t> base) {
    int symbol = 0;
    for (int i = 0; i < static_cast<int>(base.size()); ++i)
        if (base[i] <= value) symbol = i;
    return symbol;
}

struct Triple { std::int32_t l = 0, m = 0, d = 0; }; // d == 0: the previous distance

struct EncodedBlock {
    std::uint32_t rawBytes = 0, literalCount = 0, matchCount = 0;
    Bytes literalPayload, lmdPayload;
    int literalBits = 0, lmdBits = 0;
    std::array<int, 4> literalStates{};
    int lState = 0, mState = 0, dState = 0;
    std::vector<std::uint16_t> lFreq, mFreq, dFreq, literalFreq;
};

// Encodes text[start...] with matches that may reach back to text[0].
EncodedBlock encodeBlock(std::string_view text, std::size_t start) {
    std::vector<std::uint8_t> literals;
    std::vector<Triple> triples;
    std::size_t pending = 0;
    std::int32_t previous = 0;
    std::size_t at = start;
    while (at < text.size()) {
        std::size_t bestLength = 0, bestDistance = 0;
        for (std::size_t from = at >= 2000 ? at - 2000 : 0; from < at; ++from) {
            std::size_t n = 0;
            while (at + n < text.size() && n < 2000 && text[from + n] == text[at + n]) ++n;
            if (n >= bestLength) bestLength = n, bestDistance = at - from;
        }
        // Literals without a match: a match of length 0, at the previous distance or at 1.
        const auto flushLiterals = [&] {
            triples.push_back({static_cast<std::int32_t>(pending), 0, previous ? 0 : 1});
            previous = previous ? previous : 1;
            pending = 0;
        };
        if (bestLength >= 4) {
            const auto d = static_cast<std::int32_t>(bestDistance);
            triples.push_back({static_cast<std::int32_t>(pending),
                               static_cast<std::int32_t>(bestLength), d == previous ? 0 : d});
            previous = d;
            pending = 0;
            at += bestLength;
        } else {
            literals.push_back(static_cast<std::uint8_t>(text[at]));
            ++at;
            if (++pending == 300) flushLiterals();
        }
        if (at == text.size() && pending > 0) flushLiterals();
    }

    EncodedBlock block;
    block.rawBytes = static_cast<std::uint32_t>(text.size() - start);
    block.literalCount = static_cast<std::uint32_t>((literals.size() + 3) / 4 * 4);
    block.matchCount = static_cast<std::uint32_t>(triples.size());
    literals.resize(block.literalCount, 0);

    std::vector<int> literalCounts(256), lCounts(20), mCounts(20), dCounts(64);
    const auto dB = dBase();
    const auto dE = dExtra();
    for (std::uint8_t c : literals) ++literalCounts[c];
    for (const Triple& t : triples) {
        ++lCounts[symbolFor(t.l, kLBase)];
        ++mCounts[symbolFor(t.m, kMBase)];
        ++dCounts[symbolFor(t.d, dB)];
    }
    block.literalFreq = normalise(literalCounts, 1024);
    block.lFreq = normalise(lCounts, 64);
    block.mFreq = normalise(mCounts, 64);
    block.dFreq = normalise(dCounts, 256);

    {
        const FseEncoder encoder(1024, block.literalFreq);
        BitWriter out;
        std::array<int, 4> states{};
        for (std::size_t i = literals.size(); i > 0; i -= 4)
            for (int lane = 3; lane >= 0; --lane) {
                const auto [bits, count] = encoder.step(states[lane], literals[i - 4 + lane]);
                out.push(bits, count);
            }
        std::tie(block.literalPayload, block.literalBits) = out.finish();
        block.literalStates = states;
    }
    {
        const FseEncoder l(64, block.lFreq), m(64, block.mFreq), d(256, block.dFreq);
        BitWriter out;
        const auto pushValue = [&](const FseEncoder& encoder, int& state, std::int32_t value,
                                   std::span<const std::int32_t> base,
                                   std::span<const std::uint8_t> extra) {
            const int symbol = symbolFor(value, base);
            const auto [bits, count] = encoder.step(state, symbol);
            const int extraBits = extra[static_cast<std::size_t>(symbol)];
            out.push((bits << extraBits) | static_cast<std::uint32_t>(value - base[symbol]),
                     count + extraBits);
        };
        for (auto t = triples.rbegin(); t != triples.rend(); ++t) {
            pushValue(d, block.dState, t->d, dB, dE);
            pushValue(m, block.mState, t->m, kMBase, kMExtra);
            pushValue(l, block.lState, t->l, kLBase, kLExtra);
        }
        std::tie(block.lmdPayload, block.lmdBits) = out.finish();
    }
    return block;
}

Bytes v1Block(const EncodedBlock& b) {
    Bytes out;
    append(out, "bvx1");
    append32(out, b.rawBytes);
    append32(out, static_cast<std::uint32_t>(b.literalPayload.size() + b.lmdPayload.size()));
    append32(out, b.literalCount);
    append32(out, b.matchCount);
    append32(out, static_cast<std::uint32_t>(b.literalPayload.size()));
    append32(out, static_cast<std::uint32_t>(b.lmdPayload.size()));
    append32(out, static_cast<std::uint32_t>(b.literalBits));
    for (int s : b.literalStates) append16(out, static_cast<std::uint16_t>(s));
    append32(out, static_cast<std::uint32_t>(b.lmdBits));
    append16(out, static_cast<std::uint16_t>(b.lState));
    append16(out, static_cast<std::uint16_t>(b.mState));
    append16(out, static_cast<std::uint16_t>(b.dState));
    for (const auto* table : {&b.lFreq, &b.mFreq, &b.dFreq, &b.literalFreq})
        for (std::uint16_t f : *table) append16(out, f);
    append16(out, 0); // padding to the record's 772 bytes
    out.insert(out.end(), b.literalPayload.begin(), b.literalPayload.end());
    out.insert(out.end(), b.lmdPayload.begin(), b.lmdPayload.end());
    return out;
}

// The packed frequency code, written independently of the decoder's tables.
void pushFrequency(BitWriter& out, int value) {
    static constexpr std::array<std::pair<int, int>, 8> small = {
        {{0, 2}, {2, 2}, {1, 3}, {5, 3}, {3, 5}, {11, 5}, {19, 5}, {27, 5}}};
    if (value < 8) return out.push(static_cast<std::uint32_t>(small[value].first), small[value].second);
    if (value < 24) return out.push(static_cast<std::uint32_t>(7 + ((value - 8) << 4)), 8);
    out.push(static_cast<std::uint32_t>(((value - 24) << 4) + 15), 14);
}

Bytes v2Block(const EncodedBlock& b) {
    BitWriter tables;
    for (const auto* table : {&b.lFreq, &b.mFreq, &b.dFreq, &b.literalFreq})
        for (std::uint16_t f : *table) pushFrequency(tables, f);
    const Bytes packed = tables.finish().first;
    const std::uint64_t headerSize = 32 + packed.size();
    const std::uint64_t word0 = std::uint64_t(b.literalCount) |
                                std::uint64_t(b.literalPayload.size()) << 20 |
                                std::uint64_t(b.matchCount) << 40 |
                                std::uint64_t(b.literalBits + 7) << 60;
    const std::uint64_t word1 = std::uint64_t(b.literalStates[0]) |
                                std::uint64_t(b.literalStates[1]) << 10 |
                                std::uint64_t(b.literalStates[2]) << 20 |
                                std::uint64_t(b.literalStates[3]) << 30 |
                                std::uint64_t(b.lmdPayload.size()) << 40 |
                                std::uint64_t(b.lmdBits + 7) << 60;
    const std::uint64_t word2 = headerSize | std::uint64_t(b.lState) << 32 |
                                std::uint64_t(b.mState) << 42 | std::uint64_t(b.dState) << 52;
    Bytes out;
    append(out, "bvx2");
    append32(out, b.rawBytes);
    append64(out, word0);
    append64(out, word1);
    append64(out, word2);
    out.insert(out.end(), packed.begin(), packed.end());
    out.insert(out.end(), b.literalPayload.begin(), b.literalPayload.end());
    out.insert(out.end(), b.lmdPayload.begin(), b.lmdPayload.end());
    return out;
}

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
        Bytes exact(c.expected.size());
        EXPECT_EQ(Lzfse::decode(c.stream, std::span<std::uint8_t>(exact)), c.expected.size());
    }
}

TEST(Lzfse, LzfseBlocksDecodeWhatTheEncoderWrote) {
    const std::string text = sampleText(6000, 7);
    const EncodedBlock first = encodeBlock(std::string_view(text).substr(0, 2500), 0);
    const EncodedBlock second = encodeBlock(text, 2500); // its matches reach into the first block
    ASSERT_GT(second.matchCount, 10u);
    ASSERT_LT(second.literalPayload.size() + second.lmdPayload.size(), text.size() - 2500);

    EXPECT_EQ(decodeText(stream({v1Block(first), v2Block(second)})), text);
    EXPECT_EQ(decodeText(stream({v2Block(first), rawBlock(""), v1Block(second)})), text);
}

TEST(Lzfse, DamagedStreamsAreRefused) {
    const Bytes lzfse = stream({v2Block(encodeBlock(sampleText(800, 3), 0))});
    const auto dropLast = [](Bytes bytes, std::size_t count) {
        bytes.resize(bytes.size() - count);
        return bytes;
    };
    struct Case {
        const char* name;
        Bytes stream;
        LzfseError::Case expected;
    };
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
        for (std::size_t length = 0; length < original.size(); ++length) {
            const Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(length));
            EXPECT_THROW(Lzfse::decode(cut, 1 << 16), LzfseError) << "length " << length;
        }
        for (int trial = 0; trial < 1500; ++trial) {
            Bytes damaged = original;
            for (int flips = 1 + int(random() % 3); flips > 0; --flips)
                damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
            Bytes out(4096);
            try {
                const std::size_t size = Lzfse::decode(damaged, std::span<std::uint8_t>(out));
                EXPECT_LE(size, out.size());
            } catch (const LzfseError&) {
            }
        }
    }
}
