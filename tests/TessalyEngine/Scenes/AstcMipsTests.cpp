/*
 * Checks how AstcMips::decode reads a container built by the fixtures and how it refuses broken
 * ones. A good payload is wrapped, decoded and compared with level sizes and offsets worked out by
 * hand. The refusal tests start from good bytes, change one thing and compare the error's case
 * with the expected one. The last test measures the peak memory of the process around the
 * decoding, so that a huge announced length can't cost a huge allocation.
 */
#include "TessalyEngine/Scenes/AstcMips.hpp"

#include "tests/TessalyEngine/Scenes/AstcMipsFixtures.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>

namespace tessaly {
namespace {

using namespace tessaly::testing;

TEST(AstcMips, LevelsHalveDownToOneBlock) {
    const AstcMips mips = AstcMips::decode(astcContainer(astcPayload(16, 4, 4, true)));
    EXPECT_EQ(mips.width, 16);
    EXPECT_EQ(mips.height, 4);
    EXPECT_TRUE(mips.srgb);
    ASSERT_EQ(mips.levels.size(), 4u);
    struct Expected { int width, height; std::size_t bytes; };
    // Bytes are 16 for each 4 x 4 block, with sides rounded up to whole blocks: 8 x 2 takes 2 x 1
    // blocks, so 32 bytes, and 2 x 1 still takes a full block.
    const Expected expected[] = {{16, 4, 64}, {8, 2, 32}, {4, 1, 16}, {2, 1, 16}};
    // The payload header is 24 bytes long. Each record then has a 4-byte count before its blocks,
    // so the data starts at 28, 96, 132 and 152.
    std::size_t offset = 24;
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(mips.levels[i].width, expected[i].width);
        EXPECT_EQ(mips.levels[i].height, expected[i].height);
        EXPECT_EQ(mips.levels[i].byteCount, expected[i].bytes);
        EXPECT_EQ(mips.levels[i].offset, offset + 4);
        offset += 4 + expected[i].bytes;
    }
    // A row here is a row of blocks, not of pixels: 8 pixels are two blocks of 16 bytes.
    EXPECT_EQ(mips.levels[1].bytesPerRow(), 32u);
    // Bytes after the last record are ignored.
    Bytes padded = astcPayload(16, 4, 4, false);
    // The container is built after the padding, so both of its lengths include the ten extra
    // bytes.
    padded.insert(padded.end(), 10, 0xaa);
    EXPECT_FALSE(AstcMips::decode(astcContainer(padded)).srgb);
}

TEST(AstcMips, DamagedContainersAreRefused) {
    using Case = AstcMipsError::Case;
    const Bytes good = astcPayload(8, 8, 2, false);
    // Overwrites a little-endian field and wraps the payload afresh, so the outer lengths still
    // match and only the edited field is wrong.
    const auto edited = [&](std::size_t at, std::uint32_t value) {
        Bytes payload = good;
        for (int i = 0; i < 4; ++i) payload[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return astcContainer(payload);
    };
    // Edits the finished file instead: bytes 0 to 3 are its magic and 4 to 7 the announced payload
    // length.
    const auto withOuter = [&](std::function<void(Bytes&)> edit) {
        Bytes file = astcContainer(good);
        edit(file);
        return file;
    };
    Bytes shorter = good;
    shorter.resize(good.size() - 1);
    struct Test {
        const char* name;
        Bytes file;
        Case expected;
    };
    // The good payload is 112 bytes: the header, then records of 4 + 64 and 4 + 16. With a third
    // level announced, its record would start right at the end, hence truncated and not badLevel.
    const Test tests[] = {
        {"eight bytes only", Bytes{'T', 'Y', 'A', 'Z', 24, 0, 0, 0}, Case::truncated},
        {"outer magic", withOuter([](Bytes& f) { f[3] = 'X'; }), Case::badHeader},
        {"payload length below 24", withOuter([](Bytes& f) { f[4] = 23; }), Case::badHeader},
        {"payload length of 2^28", withOuter([](Bytes& f) { f[4] = f[5] = f[6] = 0, f[7] = 0x10; }),
         Case::badHeader},
        {"a stream one byte short of the announced length",
         astcContainer(shorter, static_cast<std::uint32_t>(good.size())), Case::badPayload},
        {"a stream longer than announced",
         astcContainer(good, static_cast<std::uint32_t>(good.size() - 1)), Case::badPayload},
        {"payload magic", edited(0, 0x53415954 + 1), Case::badHeader},
        {"version 2", edited(4, 2), Case::badHeader},
        {"width 0", edited(8, 0), Case::badHeader},
        {"height 0", edited(12, 0), Case::badHeader},
        {"a width whose block count would overflow", edited(8, 0xffffffff), Case::badHeader},
        {"no levels", edited(16, 0), Case::badHeader},
        {"17 levels", edited(16, 17), Case::badHeader},
        {"more levels than records", edited(16, 3), Case::truncated},
        {"a record with the wrong byte count", edited(24, 15 * 16), Case::badLevel},
        {"blocks past the payload", astcContainer(Bytes(good.begin(), good.end() - 1)),
         Case::truncated},
    };
    for (const Test& test : tests) {
        SCOPED_TRACE(test.name);
        try {
            (void)AstcMips::decode(test.file);
            ADD_FAILURE() << "accepted";
        } catch (const AstcMipsError& error) {
            EXPECT_EQ(error.which, test.expected) << error.what();
        }
    }
    // Every cut of a good file is refused.
    const Bytes file = astcContainer(good);
    // Stops one short of the full size, since the whole file is valid. Length 0 gives an empty
    // span.
    for (std::size_t length = 0; length < file.size(); ++length)
        EXPECT_THROW((void)AstcMips::decode(std::span(file.data(), length)), AstcMipsError)
            << length;
}

// The peak memory of this process so far, in KiB (each test runs in a process of its own).
long peakMemoryKiB() {
    // This is a high-water mark: memory taken and freed again still shows in it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A file of a few dozen bytes announcing a payload of 256 MiB is refused before that memory is
// taken: the block headers announce less than the payload, or more than their payload can hold.
TEST(AstcMips, HugeAnnouncedPayloadsAreRefusedBeforeTheyAreAllocated) {
    // One below the 2^28 that the header check refuses, so decoding gets as far as the block
    // headers.
    constexpr std::uint32_t kAnnounced = (1u << 28) - 1;
    const auto container = [](std::uint32_t blockRawBytes) {
        Bytes file{'T', 'Y', 'A', 'Z'};
        put32(file, kAnnounced);
        file.insert(file.end(), {'b', 'v', 'x', 'n'});
        put32(file, blockRawBytes);
        put32(file, 8);
        file.insert(file.end(), {0x06, 0, 0, 0, 0, 0, 0, 0, 'b', 'v', 'x', '$'});
        return file;
    };
    const long before = peakMemoryKiB();
    // The first block claims the whole length from 8 bytes of data, the second only 16 bytes of
    // it.
    for (const std::uint32_t blockRawBytes : {kAnnounced, 16u}) {
        try {
            (void)AstcMips::decode(container(blockRawBytes));
            ADD_FAILURE() << "accepted";
        } catch (const AstcMipsError& error) {
            EXPECT_EQ(error.which, AstcMipsError::Case::badPayload) << error.what();
        }
    }
    // 64 MiB leaves room for ordinary growth but not for the 256 MiB payload.
    EXPECT_LT(peakMemoryKiB() - before, 64 * 1024);
}

} // namespace
} // namespace tessaly
