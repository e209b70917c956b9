/*
 * Compresses bytes into LZFSE blocks. encode() calls encodeBlock() repeatedly, each call starting
 * where the last one stopped, and frames the results with v2Block(); v1Block() is the other
 * framing of the same EncodedBlock. Within a block, a greedy search first turns the input into
 * literals and (literal count, match length, distance) triples, then their symbols are counted,
 * the counts are scaled to table sizes, and both lists are entropy coded. Coding runs from last
 * item to first, because the decoder reads the bits backwards, so the encoder's final states are
 * the ones the decoder starts from.
 */
#include "tests/Support/LzfseEncoder.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <string_view>
#include <tuple>

namespace tessaly::testing::LzfseEncoder {
namespace {

// A value is sent as a symbol plus extra bits: symbol i covers kLBase[i] up to kLBase[i] +
// 2^kLExtra[i] - 1. Symbol 16 covers 16 to 19 with 2 bits, and symbol 19 covers 60 to 315 with 8.
// The match tables below work the same way.
constexpr std::array<std::uint8_t, 20> kLExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, 20> kLBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, 20> kMExtra = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, 20> kMBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                 10, 11, 12, 13, 14, 15, 16, 24, 56, 312};

constexpr std::size_t kMaxLiterals = 40000;
constexpr std::size_t kMaxMatches = 10000;
constexpr std::size_t kLiteralRun = 300;        // below the longest literal length, 315
constexpr std::size_t kLongestMatch = 2359;     // 312 + 2^11 - 1
constexpr std::size_t kFarthest = 262139;       // the largest distance the symbols can say
constexpr int kHashBits = 17;

// Distance symbols: 0...3 exactly, then four symbols per extra-bit count from 1 to 15.
std::array<std::uint8_t, 64> dExtra() {
    std::array<std::uint8_t, 64> extra{};
    // Symbols 4 to 7 get 1 extra bit, 8 to 11 get 2, and 60 to 63 get 15.
    for (int i = 4; i < 64; ++i) extra[i] = static_cast<std::uint8_t>((i - 4) / 4 + 1);
    return extra;
}
std::array<std::int32_t, 64> dBase() {
    const auto extra = dExtra();
    std::array<std::int32_t, 64> base{};
    // Each range starts where the one before ends, giving 0, 1, 2, 3, 4, 6, 8, 10, 12, 16 and so
    // on. The last base is 229372, and 229372 + 2^15 - 1 is kFarthest.
    for (int i = 1; i < 64; ++i) base[i] = base[i - 1] + (1 << extra[i - 1]);
    return base;
}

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

// Bits pushed forwards, least significant first; the decoder reads them backwards.
struct BitWriter {
    Bytes bytes;
    std::uint64_t accumulator = 0;
    int count = 0;
    std::size_t total = 0;
    void push(std::uint32_t value, int bits) {
        if (bits == 0) return;
        // Fewer than 8 bits are left over from earlier pushes, so the new ones fit in the 64-bit
        // accumulator. The mask drops higher bits of value, which would otherwise spoil later
        // pushes.
        accumulator |= std::uint64_t(value & ((1u << bits) - 1)) << count;
        count += bits;
        total += static_cast<std::size_t>(bits);
        while (count >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(accumulator));
            accumulator >>= 8;
            count -= 8;
        }
    }
    // The bytes and the (non-positive) count of bits used in the last byte minus 8.
    std::pair<Bytes, int> finish() const {
        // The last byte is filled up with zero bits, and the result says how many: 13 bits take 2
        // bytes and give 13 - 16 = -3. The range is -7 to 0.
        Bytes out = bytes;
        if (count > 0) out.push_back(static_cast<std::uint8_t>(accumulator));
        return {out, static_cast<int>(total) - 8 * static_cast<int>(out.size())};
    }
};

// Encoder side of a finite-state-entropy table.
struct FseEncoder {
    struct Entry { int s0 = 0, k = 0, delta0 = 0, delta1 = 0; };
    std::vector<Entry> entries;

    FseEncoder(int states, const std::vector<std::uint16_t>& frequencies) {
        int offset = 0;
        // `states` must be a power of two and the frequencies must sum to it, so that the slots
        // handed out through `offset` fill the table exactly.
        const int stateZeros = std::countl_zero(static_cast<std::uint32_t>(states));
        for (std::uint16_t f : frequencies) {
            Entry e;
            if (f != 0) {
                // A symbol with frequency f owns f consecutive states from `offset`. For f = 5 of
                // 64 states, k = 4 and s0 = 16: states from 16 up shed 4 bits and land on offset +
                // 0 to 2, while states below 16 shed 3 bits and land on offset + 3 or 4.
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
        // The symbol must have a nonzero frequency: a zero entry would push no bits and leave the
        // state as it was, losing the symbol without any error. When k is 0, s0 is 0 too, so the k
        // - 1 branch is not taken with a negative count.
        const Entry& e = entries[static_cast<std::size_t>(symbol)];
        const bool hi = state >= e.s0;
        const int count = hi ? e.k : e.k - 1;
        const std::uint32_t bits = static_cast<std::uint32_t>(state) & ((1u << count) - 1);
        state = (hi ? e.delta0 : e.delta1) + (state >> count);
        return {bits, count};
    }
};

// Frequencies summing to exactly `states`, every used symbol at least 1.
std::vector<std::uint16_t> normalise(const std::vector<int>& counts, int states) {
    const long long total = std::accumulate(counts.begin(), counts.end(), 0LL);
    std::vector<std::uint16_t> f(counts.size(), 0);
    int sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        // Rounding down could erase a rare symbol, so a used one gets at least 1. Counts {1, 1,
        // 998} over 64 states give 1, 1 and 63, one too many, and the loop below lowers the 63 to
        // 62.
        f[i] = static_cast<std::uint16_t>(std::max<long long>(1, counts[i] * states / std::max(total, 1LL)));
        sum += f[i];
    }
    // Take any excess from the largest entries, give any shortfall to the largest.
    while (sum > states) {
        // The tables here have more states than symbols, so while the sum is too high the largest
        // entry is above 1 and no used symbol falls to 0.
        auto largest = std::max_element(f.begin(), f.end());
        --*largest;
        --sum;
    }
    auto largest = std::max_element(f.begin(), f.end());
    *largest = static_cast<std::uint16_t>(*largest + states - sum);
    return f;
}

int symbolFor(std::int32_t value, std::span<const std::int32_t> base) {
    // Finds the last base not above value, which must not be negative: a match length of 30 lies
    // between bases 24 and 56 and gives symbol 17.
    const auto after = std::upper_bound(base.begin(), base.end(), value);
    return static_cast<int>(after - base.begin()) - 1;
}

struct Triple { std::int32_t l = 0, m = 0, d = 0; }; // d == 0: the previous distance

std::uint32_t hashAt(std::span<const std::uint8_t> data, std::size_t at) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= std::uint32_t(data[at + static_cast<std::size_t>(i)]) << (8 * i);
    // Multiplying spreads the four bytes into the high bits, and the shift keeps the top 17,
    // matching the table size. The caller makes sure that four bytes remain.
    return (word * 2654435761u) >> (32 - kHashBits);
}

} // namespace

EncodedBlock encodeBlock(std::span<const std::uint8_t> data, std::size_t start, std::size_t& end) {
    std::vector<std::uint8_t> literals;
    std::vector<Triple> triples;
    // Holds the latest position seen for each hash, with UINT32_MAX meaning none. Positions are
    // stored in 32 bits.
    std::vector<std::uint32_t> table(std::size_t(1) << kHashBits, UINT32_MAX);
    const auto insert = [&](std::size_t at) {
        if (at + 4 <= data.size()) table[hashAt(data, at)] = static_cast<std::uint32_t>(at);
    };
    // Indexing up to 64 KiB before the block lets its first matches reach into data that earlier
    // blocks cover.
    for (std::size_t at = start > 65536 ? start - 65536 : 0; at < start; ++at) insert(at);

    std::size_t pending = 0;
    std::int32_t previous = 0;
    std::size_t at = start;
    const auto flushLiterals = [&] {
        // A triple without a match has length 0. Distance 0 means "repeat the previous one", so
        // the first triple of a block, having nothing to repeat, names distance 1 instead.
        triples.push_back({static_cast<std::int32_t>(pending), 0, previous ? 0 : 1});
        previous = previous ? previous : 1;
        pending = 0;
    };
    // A pass adds at most one literal and one triple, so these margins keep the block, with its
    // final flush and padding, inside both limits.
    while (at < data.size() && literals.size() + kLiteralRun < kMaxLiterals &&
           triples.size() + 2 < kMaxMatches) {
        std::size_t bestLength = 0, bestDistance = 0;
        const auto tryFrom = [&](std::size_t from) {
            if (from >= at || at - from > kFarthest) return;
            std::size_t n = 0;
            while (at + n < data.size() && n < kLongestMatch && data[from + n] == data[at + n]) ++n;
            // Only a strictly longer match wins, so on a tie the previous distance, tried first,
            // is kept; it codes as 0 and needs no extra bits. Comparing the real bytes also weeds
            // out hash collisions.
            if (n > bestLength) bestLength = n, bestDistance = at - from;
        };
        if (previous > 0 && static_cast<std::size_t>(previous) <= at) tryFrom(at - static_cast<std::size_t>(previous));
        if (at + 4 <= data.size()) {
            const std::uint32_t candidate = table[hashAt(data, at)];
            if (candidate != UINT32_MAX) tryFrom(candidate);
        }
        if (bestLength >= 4) {
            const auto d = static_cast<std::int32_t>(bestDistance);
            triples.push_back({static_cast<std::int32_t>(pending),
                               static_cast<std::int32_t>(bestLength), d == previous ? 0 : d});
            previous = d;
            pending = 0;
            // Positions inside the match are indexed too, so later data can match from the middle
            // of it.
            for (std::size_t i = 0; i < bestLength; ++i) insert(at + i);
            at += bestLength;
        } else {
            insert(at);
            literals.push_back(data[at]);
            ++at;
            if (++pending == kLiteralRun) flushLiterals();
        }
    }
    if (pending > 0) flushLiterals();
    end = at;

    EncodedBlock block;
    block.rawBytes = static_cast<std::uint32_t>(at - start);
    block.literalCount = static_cast<std::uint32_t>((literals.size() + 3) / 4 * 4);
    block.matchCount = static_cast<std::uint32_t>(triples.size());
    // Literals are coded four at a time, so they are padded with zeros to a multiple of 4. This
    // must come before the counting below, or the padding byte could be left with frequency 0.
    literals.resize(block.literalCount, 0);

    std::vector<int> literalCounts(256), lCounts(20), mCounts(20), dCounts(64);
    const auto dB = dBase();
    const auto dE = dExtra();
    for (std::uint8_t c : literals) ++literalCounts[c];
    for (const Triple& t : triples) {
        ++lCounts[static_cast<std::size_t>(symbolFor(t.l, kLBase))];
        ++mCounts[static_cast<std::size_t>(symbolFor(t.m, kMBase))];
        ++dCounts[static_cast<std::size_t>(symbolFor(t.d, dB))];
    }
    // A block can consist of matches alone; symbol 0 then takes the whole table, and the
    // frequencies still sum to the number of states.
    if (literals.empty()) literalCounts[0] = 1;
    if (triples.empty()) lCounts[0] = mCounts[0] = dCounts[0] = 1;
    block.literalFreq = normalise(literalCounts, 1024);
    block.lFreq = normalise(lCounts, 64);
    block.mFreq = normalise(mCounts, 64);
    block.dFreq = normalise(dCounts, 256);

    {
        const FseEncoder encoder(1024, block.literalFreq);
        BitWriter out;
        std::array<int, 4> states{};
        // Groups and lanes both run backwards, so the decoder gets the literals in order, lane 0
        // first. Each lane has its own state but shares the one bit stream.
        for (std::size_t i = literals.size(); i > 0; i -= 4)
            for (int lane = 3; lane >= 0; --lane) {
                const auto [bits, count] =
                    encoder.step(states[static_cast<std::size_t>(lane)], literals[i - 4 + static_cast<std::size_t>(lane)]);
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
            // Extra bits go in before the state bits, so the decoder reads the state bits first.
            // Length 30 is symbol 17 and pushes 30 - 24 = 6 in 5 bits.
            out.push(static_cast<std::uint32_t>(value - base[static_cast<std::size_t>(symbol)]), extraBits);
            out.push(bits, count);
        };
        for (auto t = triples.rbegin(); t != triples.rend(); ++t) {
            // Pushed as distance, match length, literal count, to be read back in the opposite
            // order.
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
    // The count is zero or negative and is stored as a 32-bit two's complement number.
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

namespace {

// The packed frequency code, written independently of the decoder's tables.
void pushFrequency(BitWriter& out, int value) {
    static constexpr std::array<std::pair<int, int>, 8> small = {
        {{0, 2}, {2, 2}, {1, 3}, {5, 3}, {3, 5}, {11, 5}, {19, 5}, {27, 5}}};
    // Codes are told apart by their lowest bits, which the reader sees first. Values 8 to 23 end
    // in 0111 and take 8 bits, so 10 becomes 7 + (2 << 4) = 39; larger ones end in 1111 and take
    // 14 bits, which reach 1047, enough for a frequency of 1024.
    if (value < 8)
        return out.push(static_cast<std::uint32_t>(small[static_cast<std::size_t>(value)].first),
                        small[static_cast<std::size_t>(value)].second);
    if (value < 24) return out.push(static_cast<std::uint32_t>(7 + ((value - 8) << 4)), 8);
    out.push(static_cast<std::uint32_t>(((value - 24) << 4) + 15), 14);
}

} // namespace

Bytes v2Block(const EncodedBlock& b) {
    BitWriter tables;
    for (const auto* table : {&b.lFreq, &b.mFreq, &b.dFreq, &b.literalFreq})
        for (std::uint16_t f : *table) pushFrequency(tables, f);
    const Bytes packed = tables.finish().first;
    // The fixed part is 32 bytes: the magic, rawBytes and three 64-bit words.
    const std::uint64_t headerSize = 32 + packed.size();
    // Fields are joined without masking, so each must fit its width: 20 bits for counts and sizes,
    // 10 for a state. Adding 7 moves the bit counts from -7...0 to 0...7, which fits 3 bits.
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

Bytes encode(std::span<const std::uint8_t> data) {
    Bytes out;
    std::size_t at = 0;
    while (at < data.size()) {
        std::size_t end = at;
        // The whole input is passed, not just the rest, so matches can cross block borders. A
        // block takes in at least one byte, so the loop ends; empty input yields the end marker
        // alone.
        const Bytes block = v2Block(encodeBlock(data, at, end));
        out.insert(out.end(), block.begin(), block.end());
        at = end;
    }
    append(out, "bvx$");
    return out;
}

} // namespace tessaly::testing::LzfseEncoder
