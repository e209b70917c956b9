#include "Platform/Foundation/Lzfse.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tessaly::platform {

LzfseError::LzfseError(Case which, const std::string& message)
    : std::runtime_error("LZFSE: " + message), which(which) {}

namespace {

using Case = LzfseError::Case;

[[noreturn]] void fail(Case which, const char* message) { throw LzfseError(which, message); }

constexpr std::uint32_t magicOf(const char (&text)[5]) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

constexpr std::uint32_t kEndOfStream = magicOf("bvx$");
constexpr std::uint32_t kUncompressed = magicOf("bvx-");
constexpr std::uint32_t kCompressedV1 = magicOf("bvx1");
constexpr std::uint32_t kCompressedV2 = magicOf("bvx2");
constexpr std::uint32_t kCompressedLzvn = magicOf("bvxn");

// Symbol alphabets and state counts of the entropy coder.
constexpr int kLSymbols = 20, kMSymbols = 20, kDSymbols = 64, kLiteralSymbols = 256;
constexpr int kLStates = 64, kMStates = 64, kDStates = 256, kLiteralStates = 1024;
constexpr std::uint32_t kMaxLiteralsPerBlock = 40000;
constexpr std::uint32_t kMaxMatchesPerBlock = 10000;
constexpr int kFrequencyCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

// The plain header of a "bvx1" block: 28 bytes of counts, the literal bit count and four states,
// the L/M/D bit count and three states, then 360 16-bit frequencies and two bytes of padding.
constexpr std::size_t kV1HeaderSize = 772;
// The fixed part of a "bvx2" header: magic, raw size and three packed 64-bit words.
constexpr std::size_t kV2FixedSize = 32;

// Extra bits and base values of the literal-length (L), match-length (M) and distance (D)
// symbols.
constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
constexpr std::array<std::int32_t, kLSymbols> kLBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                        10, 11, 12, 13, 14, 15, 16, 20, 28, 60};
constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 3, 5, 8, 11};
constexpr std::array<std::int32_t, kMSymbols> kMBase = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                                        10, 11, 12, 13, 14, 15, 16, 24, 56, 312};
constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = {
    0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,  4,  5,  5,
    5, 5, 6, 6, 6, 6, 7, 7, 7,  7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10,
    11, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15};
constexpr std::array<std::int32_t, kDSymbols> kDBase = {
    0,     1,     2,     3,     4,     6,     8,     10,    12,     16,     20,     24,     28,
    36,    44,    52,    60,    76,    92,    108,   124,   156,    188,    220,    252,    316,
    380,   444,   508,   636,   764,   892,   1020,  1276,  1532,   1788,   2044,   2556,   3068,
    3580,  4092,  5116,  6140,  7164,  8188,  10236, 12284, 14332,  16380,  20476,  24572,  28668,
    32764, 40956, 49148, 57340, 65532, 81916, 98300, 114684, 131068, 163836, 196604, 229372};

std::uint32_t load32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

std::uint16_t load16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

std::uint64_t load64(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint64_t(load32(bytes, at)) | std::uint64_t(load32(bytes, at + 4)) << 32;
}

std::uint64_t field(std::uint64_t word, int offset, int width) {
    return (word >> offset) & ((std::uint64_t(1) << width) - 1);
}

// Everything a compressed block's header says, whichever of the two forms it came in.
struct BlockHeader {
    std::uint32_t rawBytes = 0;
    std::uint32_t literalCount = 0;
    std::uint32_t matchCount = 0;
    std::uint32_t literalPayloadBytes = 0;
    std::uint32_t lmdPayloadBytes = 0;
    int literalBits = 0;
    std::array<std::uint16_t, 4> literalStates{};
    int lmdBits = 0;
    std::uint16_t lState = 0, mState = 0, dState = 0;
    // L, M, D and literal frequencies, back to back.
    std::array<std::uint16_t, kFrequencyCount> frequencies{};
    std::size_t headerSize = 0;

    std::span<const std::uint16_t> lFrequencies() const { return {frequencies.data(), kLSymbols}; }
    std::span<const std::uint16_t> mFrequencies() const {
        return {frequencies.data() + kLSymbols, kMSymbols};
    }
    std::span<const std::uint16_t> dFrequencies() const {
        return {frequencies.data() + kLSymbols + kMSymbols, kDSymbols};
    }
    std::span<const std::uint16_t> literalFrequencies() const {
        return {frequencies.data() + kLSymbols + kMSymbols + kDSymbols, kLiteralSymbols};
    }
};

BlockHeader readV1Header(std::span<const std::uint8_t> block) {
    if (block.size() < kV1HeaderSize) fail(Case::truncated, "the stream ends inside a block header");
    BlockHeader header;
    header.headerSize = kV1HeaderSize;
    header.rawBytes = load32(block, 4);
    header.literalCount = load32(block, 12);
    header.matchCount = load32(block, 16);
    header.literalPayloadBytes = load32(block, 20);
    header.lmdPayloadBytes = load32(block, 24);
    header.literalBits = static_cast<std::int32_t>(load32(block, 28));
    for (int i = 0; i < 4; ++i) header.literalStates[i] = load16(block, 32 + 2 * i);
    header.lmdBits = static_cast<std::int32_t>(load32(block, 40));
    header.lState = load16(block, 44);
    header.mState = load16(block, 46);
    header.dState = load16(block, 48);
    for (int i = 0; i < kFrequencyCount; ++i) header.frequencies[i] = load16(block, 50 + 2 * i);
    return header;
}

// One frequency of the packed tables: a prefix code read from the low bits, 2 to 14 bits long.
std::uint16_t packedFrequency(std::uint32_t bits, int& length) {
    static constexpr std::array<std::int8_t, 32> lengths = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2,
                                                            5, 2, 3, 2, 14, 2, 3, 2, 5, 2, 3,
                                                            2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
    static constexpr std::array<std::int8_t, 32> values = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1,
                                                           5, 0, 3, 1, -1, 0, 2, 1, 6, 0, 3,
                                                           1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
    const std::uint32_t low = bits & 31;
    length = lengths[low];
    if (length == 8) return static_cast<std::uint16_t>(8 + ((bits >> 4) & 0xf));
    if (length == 14) return static_cast<std::uint16_t>(24 + ((bits >> 4) & 0x3ff));
    return static_cast<std::uint16_t>(values[low]);
}

BlockHeader readV2Header(std::span<const std::uint8_t> block) {
    if (block.size() < kV2FixedSize) fail(Case::truncated, "the stream ends inside a block header");
    const std::uint64_t word0 = load64(block, 8);
    const std::uint64_t word1 = load64(block, 16);
    const std::uint64_t word2 = load64(block, 24);
    BlockHeader header;
    header.rawBytes = load32(block, 4);
    header.literalCount = static_cast<std::uint32_t>(field(word0, 0, 20));
    header.literalPayloadBytes = static_cast<std::uint32_t>(field(word0, 20, 20));
    header.matchCount = static_cast<std::uint32_t>(field(word0, 40, 20));
    header.literalBits = static_cast<int>(field(word0, 60, 3)) - 7;
    for (int i = 0; i < 4; ++i)
        header.literalStates[i] = static_cast<std::uint16_t>(field(word1, 10 * i, 10));
    header.lmdPayloadBytes = static_cast<std::uint32_t>(field(word1, 40, 20));
    header.lmdBits = static_cast<int>(field(word1, 60, 3)) - 7;
    header.headerSize = static_cast<std::size_t>(field(word2, 0, 32));
    header.lState = static_cast<std::uint16_t>(field(word2, 32, 10));
    header.mState = static_cast<std::uint16_t>(field(word2, 42, 10));
    header.dState = static_cast<std::uint16_t>(field(word2, 52, 10));

    if (header.headerSize < kV2FixedSize) fail(Case::corrupt, "a block header is too short");
    if (header.headerSize > block.size())
        fail(Case::truncated, "the stream ends inside a block header");
    // A header without tables leaves every frequency at 0.
    std::size_t at = kV2FixedSize;
    if (at == header.headerSize) return header;
    std::uint32_t accumulator = 0;
    int accumulated = 0;
    for (int i = 0; i < kFrequencyCount; ++i) {
        while (at < header.headerSize && accumulated + 8 <= 32) {
            accumulator |= std::uint32_t(block[at++]) << accumulated;
            accumulated += 8;
        }
        int length = 0;
        header.frequencies[i] = packedFrequency(accumulator, length);
        if (length > accumulated) fail(Case::corrupt, "the frequency tables are cut short");
        accumulator >>= length;
        accumulated -= length;
    }
    if (accumulated >= 8 || at != header.headerSize)
        fail(Case::corrupt, "the frequency tables do not fill their header");
    return header;
}

void checkHeader(const BlockHeader& header) {
    if (header.literalCount > kMaxLiteralsPerBlock || header.matchCount > kMaxMatchesPerBlock)
        fail(Case::corrupt, "a block holds more literals or matches than a block may");
    for (std::uint16_t state : header.literalStates)
        if (state >= kLiteralStates) fail(Case::corrupt, "a literal state is out of range");
    if (header.lState >= kLStates || header.mState >= kMStates || header.dState >= kDStates)
        fail(Case::corrupt, "an L, M or D state is out of range");
    if (header.literalBits < -7 || header.literalBits > 0 || header.lmdBits < -7 ||
        header.lmdBits > 0)
        fail(Case::corrupt, "a bit count is out of range");
    const auto sumAtMost = [](std::span<const std::uint16_t> frequencies, int states) {
        int sum = 0;
        for (std::uint16_t f : frequencies) sum += f;
        return sum <= states;
    };
    if (!sumAtMost(header.lFrequencies(), kLStates) ||
        !sumAtMost(header.mFrequencies(), kMStates) ||
        !sumAtMost(header.dFrequencies(), kDStates) ||
        !sumAtMost(header.literalFrequencies(), kLiteralStates))
        fail(Case::corrupt, "a frequency table has more entries than states");
}

// Reads a bit stream from its end towards its start, the most significant bits first, as the
// encoder wrote it forwards, least significant bits first. `finalBits` (-7...0) is minus the
// number of unused high bits in the last byte. A read past the stream's start is an error.
//
// The low `mCount` bits of the accumulator are unread. A caller that needs up to `n` bits for a
// few reads calls `ensure(n)` once and then `take` for each, which only compares a count.
class BackwardBitReader {
public:
    BackwardBitReader(std::span<const std::uint8_t> bytes, int finalBits)
        : mBytes(bytes.data()), mPosition(bytes.size()) {
        if (finalBits == 0) return;
        if (bytes.empty()) fail(Case::corrupt, "an empty bit stream announces bits");
        const std::uint8_t last = mBytes[--mPosition];
        const int used = 8 + finalBits;
        if ((last >> used) != 0) fail(Case::corrupt, "a bit stream's unused bits are not zero");
        mAccumulator = last;
        mCount = used;
    }

    // Makes at least `count` (at most 56) bits available where the stream still has them; never
    // more than 63, so shifts by the count stay defined.
    [[gnu::always_inline]] void ensure(int count) {
        if (count <= mCount) return;
        if (mPosition >= 8) {
            // Whole bytes that fit below the unread bits, taken in one load.
            const int bytes = (63 - mCount) >> 3;
            mPosition -= static_cast<std::size_t>(bytes);
            std::uint64_t word;
            std::memcpy(&word, mBytes + mPosition + bytes - 8, 8);
            if constexpr (std::endian::native == std::endian::big) word = byteSwap(word);
            mAccumulator = (mAccumulator << (8 * bytes)) | (word >> (64 - 8 * bytes));
            mCount += 8 * bytes;
        } else {
            while (mCount <= 55 && mPosition > 0) {
                mAccumulator = (mAccumulator << 8) | mBytes[--mPosition];
                mCount += 8;
            }
        }
    }

    // The next `count` bits (0...32), from those `ensure` made available.
    [[gnu::always_inline]] std::uint32_t take(int count) {
        if (count > mCount) fail(Case::corrupt, "a bit stream ends early");
        return takeAvailable(count);
    }
    // The same when the caller knows `count` bits are available (see available()).
    [[gnu::always_inline]] std::uint32_t takeAvailable(int count) {
        mCount -= count;
        return static_cast<std::uint32_t>((mAccumulator >> mCount) & ((std::uint64_t(1) << count) - 1));
    }
    int available() const { return mCount; }

private:
    static std::uint64_t byteSwap(std::uint64_t value) {
        std::uint64_t result = 0;
        for (int i = 0; i < 8; ++i) result = (result << 8) | ((value >> (8 * i)) & 0xff);
        return result;
    }

    const std::uint8_t* mBytes;
    std::size_t mPosition = 0;
    std::uint64_t mAccumulator = 0;
    int mCount = 0;
};

int leadingZeros(int value) { return std::countl_zero(static_cast<std::uint32_t>(value)); }

// The decoding table of a finite-state-entropy code: the states of each symbol follow those of
// the symbols before it; states beyond the sum of the frequencies decode as symbol 0 without
// reading (they only appear in damaged streams).
struct SymbolEntry {
    std::uint8_t symbol = 0;
    std::int8_t bits = 0;
    std::int16_t delta = 0;
};

struct ValueEntry {
    std::uint8_t totalBits = 0; // state bits and extra value bits
    std::uint8_t valueBits = 0;
    std::int16_t delta = 0;
    std::int32_t base = 0;
};

// Calls visit(symbol, bits, delta) for each state in order.
template <typename Visit>
void forEachState(int states, std::span<const std::uint16_t> frequencies, Visit visit) {
    const int stateZeros = leadingZeros(states);
    for (std::size_t symbol = 0; symbol < frequencies.size(); ++symbol) {
        const int f = frequencies[symbol];
        if (f == 0) continue;
        const int k = leadingZeros(f) - stateZeros;
        const int j0 = ((2 * states) >> k) - f;
        for (int j = 0; j < f; ++j) {
            if (j < j0)
                visit(static_cast<int>(symbol), k, ((f + j) << k) - states);
            else
                visit(static_cast<int>(symbol), k - 1, (j - j0) << (k - 1));
        }
    }
}

void fillSymbolTable(std::span<SymbolEntry> table, std::span<const std::uint16_t> frequencies) {
    std::fill(table.begin(), table.end(), SymbolEntry{});
    std::size_t at = 0;
    forEachState(static_cast<int>(table.size()), frequencies, [&](int symbol, int bits, int delta) {
        table[at++] = {static_cast<std::uint8_t>(symbol), static_cast<std::int8_t>(bits),
                       static_cast<std::int16_t>(delta)};
    });
}

void fillValueTable(std::span<ValueEntry> table, std::span<const std::uint16_t> frequencies,
                    std::span<const std::uint8_t> extraBits, std::span<const std::int32_t> bases) {
    std::fill(table.begin(), table.end(), ValueEntry{});
    std::size_t at = 0;
    forEachState(static_cast<int>(table.size()), frequencies, [&](int symbol, int bits, int delta) {
        table[at++] = {static_cast<std::uint8_t>(bits + extraBits[symbol]), extraBits[symbol],
                       static_cast<std::int16_t>(delta), bases[symbol]};
    });
}

// One value of an L, M or D stream; `in` has the entry's bits available (Checked: or the read
// fails). States stay within the table (a valid table never leaves it; the mask keeps a damaged
// one inside too).
template <bool Checked, std::size_t States>
[[gnu::always_inline]] inline std::int32_t takeValue(std::uint16_t& state, const std::array<ValueEntry, States>& table,
                       BackwardBitReader& in) {
    const ValueEntry entry = table[state];
    const std::uint32_t bits = Checked ? in.take(entry.totalBits) : in.takeAvailable(entry.totalBits);
    state = static_cast<std::uint16_t>((entry.delta + static_cast<int>(bits >> entry.valueBits)) &
                                       (States - 1));
    return entry.base + static_cast<std::int32_t>(bits & ((1u << entry.valueBits) - 1));
}

// Bytes of slack behind the decoded literals, so literal runs can be copied in whole chunks.
constexpr std::size_t kLiteralSlack = 32;
// The longest L, M and D codes together (state and extra bits): 14 + 17 + 23.
constexpr int kLmdBitsPerMatch = 54;

// Copies `length` bytes; when `room` (writable at `out` and readable at `from`) allows, in whole
// 8-byte chunks that may go up to 8 bytes past the run (the first chunk is copied even for an
// empty run: most runs are that short, and one branch fewer pays). (Chunks of 8 rather than 16 bytes: the
// next match often reads what was just written, and a load spanning fewer stores is forwarded
// sooner.)
[[gnu::always_inline]] inline void copyBytes(std::uint8_t* out, const std::uint8_t* from,
                                             std::size_t length, std::size_t room) {
    if (length + 8 <= room) {
        std::memcpy(out, from, 8);
        for (std::size_t i = 8; i < length; i += 8) std::memcpy(out + i, from + i, 8);
    } else if (length > 0) {
        std::memcpy(out, from, length);
    }
}

// Copies `length` bytes from `distance` bytes back; the ranges may overlap (a run). When `room`
// (writable bytes at `out`) allows, whole chunks may write up to 8 bytes past the match: the
// caller keeps `room` within the current block, whose later bytes overwrite them.
[[gnu::always_inline]] inline void copyMatchBytes(std::uint8_t* out, std::size_t distance,
                                                  std::size_t length, std::size_t room) {
    const std::uint8_t* from = out - distance;
    if (length + 8 <= room) {
        if (distance >= 8) {
            std::memcpy(out, from, 8);
            for (std::size_t i = 8; i < length; i += 8) std::memcpy(out + i, from + i, 8);
            return;
        }
        // A short repeating pattern. Periods of 1, 2 and 4 bytes (grey runs, pixel runs) repeat
        // within 8 bytes: one word written over and over.
        if (distance == 1 || distance == 2 || distance == 4) {
            // The period's bytes repeated across a word by one multiplication.
            std::uint64_t pattern;
            if (distance == 1) {
                pattern = std::uint64_t(from[0]) * 0x0101010101010101u;
            } else if (distance == 2) {
                std::uint16_t period;
                std::memcpy(&period, from, 2);
                pattern = std::uint64_t(period) * 0x0001000100010001u;
            } else {
                std::uint32_t period;
                std::memcpy(&period, from, 4);
                pattern = std::uint64_t(period) * 0x0000000100000001u;
            }
            for (std::size_t i = 0; i < length; i += 8) std::memcpy(out + i, &pattern, 8);
            return;
        }
        // Other periods: the first 8 bytes one by one, then chunks copied from a whole number of
        // periods back (at least 8 bytes).
        for (std::size_t i = 0; i < 8; ++i) out[i] = from[i];
        const std::size_t period = distance * ((8 + distance - 1) / distance);
        for (std::size_t i = 8; i < length; i += 8) std::memcpy(out + i, out + i - period, 8);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
}

class Decoder {
public:
    Decoder(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) : mIn(in), mOut(out) {}

    std::size_t run() {
        for (;;) {
            const std::uint32_t magic = readMagic();
            if (magic == kEndOfStream) return mProduced;
            if (magic == kUncompressed)
                decodeUncompressed();
            else if (magic == kCompressedLzvn)
                decodeLzvn();
            else if (magic == kCompressedV1)
                decodeCompressed(readV1Header(remaining()));
            else if (magic == kCompressedV2)
                decodeCompressed(readV2Header(remaining()));
            else
                fail(Case::corrupt, "unknown block magic");
        }
    }

private:
    std::span<const std::uint8_t> remaining() const { return mIn.subspan(mPosition); }

    std::uint32_t readMagic() {
        if (mIn.size() - mPosition < 4) fail(Case::truncated, "the stream has no end-of-stream block");
        return load32(mIn, mPosition);
    }

    // Room for a block of `rawBytes`: its end in the output.
    std::size_t reserve(std::uint32_t rawBytes) const {
        if (rawBytes > mOut.size() - mProduced)
            fail(Case::tooLarge, "the stream decodes to more bytes than allowed");
        return mProduced + rawBytes;
    }

    std::span<const std::uint8_t> take(std::size_t at, std::size_t count) const {
        if (at > mIn.size() || count > mIn.size() - at)
            fail(Case::truncated, "the stream ends inside a block");
        return mIn.subspan(at, count);
    }

    void decodeUncompressed() {
        const auto header = take(mPosition, 8);
        const std::uint32_t rawBytes = load32(header, 4);
        const auto bytes = take(mPosition + 8, rawBytes);
        reserve(rawBytes);
        std::copy(bytes.begin(), bytes.end(), mOut.begin() + static_cast<std::ptrdiff_t>(mProduced));
        mProduced += rawBytes;
        mPosition += 8 + std::size_t(rawBytes);
    }

    void decodeCompressed(const BlockHeader& header) {
        checkHeader(header);
        const std::size_t literalStart = mPosition + header.headerSize;
        const auto literalBytes = take(literalStart, header.literalPayloadBytes);
        const auto lmdBytes = take(literalStart + header.literalPayloadBytes, header.lmdPayloadBytes);
        const std::size_t blockEnd = reserve(header.rawBytes);

        const std::size_t literalCount = decodeLiterals(header, literalBytes);
        fillValueTable(mLTable, header.lFrequencies(), kLExtraBits, kLBase);
        fillValueTable(mMTable, header.mFrequencies(), kMExtraBits, kMBase);
        fillValueTable(mDTable, header.dFrequencies(), kDExtraBits, kDBase);

        // The loop keeps its state in locals: stores through the output pointer could alias members.
        BackwardBitReader in(lmdBytes, header.lmdBits);
        std::uint16_t lState = header.lState, mState = header.mState, dState = header.dState;
        const std::uint8_t* literals = mLiterals.data();
        std::uint8_t* const out = mOut.data();
        std::size_t produced = mProduced;
        std::size_t literal = 0;
        // No distance yet: a first match that repeats the previous distance is an error.
        std::size_t distance = 0;
        const std::uint32_t matchCount = header.matchCount;
        for (std::uint32_t i = 0; i < matchCount; ++i) {
            in.ensure(kLmdBitsPerMatch);
            std::size_t l, m, d;
            if (in.available() >= kLmdBitsPerMatch) [[likely]] {
                l = static_cast<std::size_t>(takeValue<false>(lState, mLTable, in));
                m = static_cast<std::size_t>(takeValue<false>(mState, mMTable, in));
                d = static_cast<std::size_t>(takeValue<false>(dState, mDTable, in));
            } else { // near the start of the bit stream
                l = static_cast<std::size_t>(takeValue<true>(lState, mLTable, in));
                m = static_cast<std::size_t>(takeValue<true>(mState, mMTable, in));
                d = static_cast<std::size_t>(takeValue<true>(dState, mDTable, in));
            }
            if (d != 0) distance = d;
            // One branch for every check of the match (all values are far below overflow):
            // literals it has, room in the block for its literals and match, a distance within
            // the output.
            const std::size_t room = blockEnd - produced;
            if ((l > literalCount - literal) | (l + m > room) | (distance - 1 >= produced + l))
                [[unlikely]] failMatch(l, m, literalCount - literal, room, distance, produced + l);
            // The literal buffer has slack behind its last literal.
            copyBytes(out + produced, literals + literal, l, room);
            literal += l;
            produced += l;
            copyMatchBytes(out + produced, distance, m, room - l);
            produced += m;
        }
        mProduced = produced;
        if (mProduced != blockEnd) fail(Case::corrupt, "a block decodes to another size than it says");
        mPosition = literalStart + header.literalPayloadBytes + header.lmdPayloadBytes;
    }

    // Why a match's checks failed, in the order they are made.
    [[noreturn, gnu::cold]] static void failMatch(std::size_t l, std::size_t m, std::size_t literalsLeft,
                                                  std::size_t room, std::size_t distance,
                                                  std::size_t producedBeforeMatch) {
        if (l > literalsLeft) fail(Case::corrupt, "a block uses more literals than it holds");
        if (l > room) fail(Case::corrupt, "literals run past their block");
        if (distance == 0 || distance > producedBeforeMatch)
            fail(Case::corrupt, "a match reaches before the output");
        (void)m;
        fail(Case::corrupt, "a match runs past its block");
    }

    // Decodes the block's literals into mLiterals; answers their count.
    std::size_t decodeLiterals(const BlockHeader& header, std::span<const std::uint8_t> bytes) {
        fillSymbolTable(mLiteralTable, header.literalFrequencies());
        BackwardBitReader in(bytes, header.literalBits);
        auto states = header.literalStates;
        // Literals come four at a time, one from each of four interleaved states, at most 10
        // bits each.
        const std::size_t count = (header.literalCount + 3) / 4 * 4;
        std::uint8_t* out = mLiterals.data();
        for (std::size_t i = 0; i < count; i += 4) {
            in.ensure(40);
            for (std::size_t lane = 0; lane < 4; ++lane) {
                const SymbolEntry entry = mLiteralTable[states[lane]];
                states[lane] = static_cast<std::uint16_t>(
                    (entry.delta + static_cast<int>(in.take(entry.bits))) & (kLiteralStates - 1));
                out[i + lane] = entry.symbol;
            }
        }
        return count;
    }

    void decodeLzvn() {
        const auto header = take(mPosition, 12);
        const std::uint32_t rawBytes = load32(header, 4);
        const std::uint32_t payloadBytes = load32(header, 8);
        const auto payload = take(mPosition + 12, payloadBytes);
        const std::size_t blockEnd = reserve(rawBytes);
        decodeLzvnPayload(payload, blockEnd);
        if (mProduced != blockEnd) fail(Case::corrupt, "a block decodes to another size than it says");
        mPosition += 12 + std::size_t(payloadBytes);
    }

    // LZVN: a byte-oriented stream of opcodes, each giving literals to copy from the stream and/or
    // a match to copy from the output, up to an end-of-stream opcode.
    // The loop keeps the output position in a local (stores through the output pointer could
    // alias a member) and stores it back when the block ends.
    void decodeLzvnPayload(std::span<const std::uint8_t> in, std::size_t blockEnd) {
        std::size_t at = 0;
        std::size_t distance = 0;
        std::uint8_t* const out = mOut.data();
        std::size_t produced = mProduced;
        const auto need = [&](std::size_t count) {
            if (count > in.size() - at) fail(Case::truncated, "an LZVN block ends inside an opcode");
        };
        const auto copyMatch = [&](std::size_t length) __attribute__((always_inline)) {
            if (distance == 0 || distance > produced) fail(Case::corrupt, "a match reaches before the output");
            if (length > blockEnd - produced) fail(Case::corrupt, "a match runs past its block");
            copyMatchBytes(out + produced, distance, length, blockEnd - produced);
            produced += length;
        };
        const auto literalsThenMatch = [&](std::size_t opcodeLength, std::size_t literals,
                                           std::size_t match) __attribute__((always_inline)) {
            need(opcodeLength + literals);
            if (literals > blockEnd - produced) fail(Case::corrupt, "literals run past their block");
            copyBytes(out + produced, in.data() + at + opcodeLength, literals,
                      std::min(in.size() - at - opcodeLength, blockEnd - produced));
            produced += literals;
            at += opcodeLength + literals;
            if (match > 0) copyMatch(match);
        };
        for (;;) {
            need(1);
            const std::uint8_t op = in[at];
            const std::size_t l = op >> 6;               // literals of the d-opcodes
            const std::size_t m = ((op >> 3) & 7) + 3;   // match length of the d-opcodes
            if (op == 0x06) { // end of stream, eight bytes
                need(8);
                mProduced = produced;
                return;
            }
            if (op == 0x0e || op == 0x16) { // no operation
                ++at;
            } else if (op >= 0xe0) {
                if (op == 0xe0) { // large literal run
                    need(2);
                    literalsThenMatch(2, std::size_t(in[at + 1]) + 16, 0);
                } else if (op < 0xf0) { // small literal run
                    literalsThenMatch(1, op & 0x0f, 0);
                } else if (op == 0xf0) { // large match at the previous distance
                    need(2);
                    const std::size_t length = std::size_t(in[at + 1]) + 16;
                    at += 2;
                    copyMatch(length);
                } else { // small match at the previous distance
                    ++at;
                    copyMatch(op & 0x0f);
                }
            } else if ((op >= 0x70 && op < 0x80) || (op >= 0xd0 && op < 0xe0) ||
                       (op < 0x40 && (op & 7) == 6)) {
                fail(Case::corrupt, "undefined LZVN opcode");
            } else if (op >= 0xa0 && op < 0xc0) { // medium distance
                need(3);
                const std::size_t literals = (op >> 3) & 3;
                const std::size_t length = (((op & 7) << 2) | (in[at + 1] & 3)) + 3;
                distance = (in[at + 1] >> 2) | (std::size_t(in[at + 2]) << 6);
                literalsThenMatch(3, literals, length);
            } else if ((op & 7) == 7) { // large distance
                need(3);
                distance = in[at + 1] | (std::size_t(in[at + 2]) << 8);
                literalsThenMatch(3, l, m);
            } else if ((op & 7) == 6) { // previous distance
                literalsThenMatch(1, l, m);
            } else { // small distance
                need(2);
                distance = (std::size_t(op & 7) << 8) | in[at + 1];
                literalsThenMatch(2, l, m);
            }
        }
    }

    std::span<const std::uint8_t> mIn;
    std::span<std::uint8_t> mOut;
    std::size_t mPosition = 0;
    std::size_t mProduced = 0;
    // Per-block tables and literals, kept across blocks so no block allocates.
    std::array<SymbolEntry, kLiteralStates> mLiteralTable{};
    std::array<ValueEntry, kLStates> mLTable{};
    std::array<ValueEntry, kMStates> mMTable{};
    std::array<ValueEntry, kDStates> mDTable{};
    std::vector<std::uint8_t> mLiterals =
        std::vector<std::uint8_t>(kMaxLiteralsPerBlock + 4 + kLiteralSlack);
};

// The most bytes a payload of this many bytes can decode to. One LZVN opcode of two bytes makes
// at most 271 bytes. In an LZFSE block, a match longer than 15 bytes needs extra bits, at most
// 2359 bytes for 11 of them.
std::uint64_t mostLzvnOutput(std::uint64_t payloadBytes) { return payloadBytes * 136; }
std::uint64_t mostLzfseOutput(const BlockHeader& header) {
    return header.literalCount + 15 * std::uint64_t(header.matchCount) +
           std::uint64_t(header.lmdPayloadBytes) * 8 * 2359 / 11 + 2359;
}

} // namespace

namespace Lzfse {

std::uint64_t announcedSize(std::span<const std::uint8_t> stream) {
    std::uint64_t total = 0;
    std::size_t at = 0;
    const auto need = [&](std::size_t count) {
        if (at > stream.size() || count > stream.size() - at)
            fail(Case::truncated, "the stream ends inside a block");
    };
    for (;;) {
        need(4);
        const std::uint32_t magic = load32(stream, at);
        if (magic == kEndOfStream) return total;
        need(8);
        const std::uint32_t rawBytes = load32(stream, at + 4);
        std::uint64_t length = 0;
        std::uint64_t most = 0;
        if (magic == kUncompressed) {
            length = 8 + std::uint64_t(rawBytes);
            most = rawBytes;
        } else if (magic == kCompressedLzvn) {
            need(12);
            length = 12 + std::uint64_t(load32(stream, at + 8));
            most = mostLzvnOutput(length - 12);
        } else if (magic == kCompressedV1 || magic == kCompressedV2) {
            const BlockHeader header = magic == kCompressedV1 ? readV1Header(stream.subspan(at))
                                                              : readV2Header(stream.subspan(at));
            checkHeader(header);
            length = header.headerSize + std::uint64_t(header.literalPayloadBytes) +
                     header.lmdPayloadBytes;
            most = mostLzfseOutput(header);
        } else {
            fail(Case::corrupt, "unknown block magic");
        }
        if (length > stream.size() - at) fail(Case::truncated, "the stream ends inside a block");
        if (rawBytes > most) fail(Case::corrupt, "a block announces more than its payload can hold");
        total += rawBytes;
        at += static_cast<std::size_t>(length);
    }
}

std::size_t decode(std::span<const std::uint8_t> stream, std::span<std::uint8_t> output) {
    return Decoder(stream, output).run();
}

std::vector<std::uint8_t> decode(std::span<const std::uint8_t> stream, std::size_t maximumSize) {
    // Size the buffer from the block headers, so a stream never makes us allocate more than it
    // claims, nor more than the caller allows.
    const std::uint64_t size = announcedSize(stream);
    if (size > maximumSize) fail(Case::tooLarge, "the stream decodes to more bytes than allowed");
    std::vector<std::uint8_t> output(static_cast<std::size_t>(size));
    output.resize(decode(stream, std::span<std::uint8_t>(output)));
    return output;
}

} // namespace Lzfse
} // namespace tessaly::platform
