/*
 * Checks SHA-256, hex, Base64 and Ed25519 verification against known answers, and then the
 * variants that read a file. Expected values are written in hex and turned into bytes by a helper
 * that itself uses the hex decoder under test. The file variants are compared with the in-memory
 * results, run over files longer than one read piece, and measured for memory use on a very large
 * file. Malformed text, keys and signatures must give an empty or false result, while a file that
 * cannot be read must throw.
 */
#include "Platform/Foundation/Hashing.hpp"

#include "tests/Support/AllocatorQuarantine.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

std::vector<std::uint8_t> bytesOfHex(std::string_view text) {
    auto bytes = Hashing::fromHex(text);
    // ASSERT_TRUE cannot be used in a function that returns a value, so bad hex records a failure
    // and the test goes on with an empty vector.
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

// Opening for output truncates, so a second call replaces the contents. The stream closes on
// return, so the data is written out before a test reads the file.
void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

} // namespace

TEST(Hashing, Sha256KnownVectors) {
    struct Case {
        std::string input, digest;
    };
    // A million bytes is exactly 15625 blocks of 64, so the padding of the last input falls in a
    // block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [input, digest] : cases)
        EXPECT_EQ(Hashing::sha256Hex(input), digest) << "input of " << input.size() << " bytes";
}

TEST(Hashing, FileDigestMatchesAcrossPieceBoundaries) {
    TemporaryDirectory folder;
    // Sizes around the 1 MiB reading piece, with content that differs per position so a lost or
    // repeated piece changes the digest.
    for (std::size_t size : {std::size_t{0}, std::size_t{1} << 20, (std::size_t{3} << 20) + 5}) {
        std::string contents(size, '\0');
        // i * 31 alone repeats every 256 bytes as a char, which divides 1 MiB evenly and would
        // make all pieces identical. Adding i / 7 shifts the pattern from one piece to the next.
        for (std::size_t i = 0; i < size; ++i)
            contents[i] = static_cast<char>(i * 31 + i / 7);
        const auto path = folder / ("file-" + std::to_string(size));
        writeFile(path, contents);
        EXPECT_EQ(Hashing::sha256HexOfFile(path), Hashing::sha256Hex(contents)) << size;
    }
    // A missing file has to throw, so it cannot be mistaken for an empty one, which has a valid
    // digest.
    EXPECT_THROW(Hashing::sha256OfFile(folder / "missing"), HashingError);
}

TEST(Hashing, HexRoundTripAndRejectsBadText) {
    const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
    EXPECT_EQ(Hashing::hex(bytes), "007fabff");
    // Decoding takes either letter case, while encoding gives lower case.
    EXPECT_EQ(Hashing::fromHex("007FabFF"), bytes);
    // Three digits leave half a byte over; "zz" has an even length but no hex digits.
    EXPECT_FALSE(Hashing::fromHex("abc").has_value());
    EXPECT_FALSE(Hashing::fromHex("zz").has_value());
}

TEST(Hashing, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    // The lengths cover every remainder modulo 3: one byte left over ends in two padding signs,
    // two bytes end in one, and none needs no padding.
    for (const auto& [plain, encoded] : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="},
                                         Case{"foo", "Zm9v"}, Case{"foobar", "Zm9vYmFy"}}) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(Hashing::base64Encode(bytes), encoded) << plain;
        EXPECT_EQ(Hashing::base64Decode(encoded), bytes) << encoded;
    }
    // Missing padding and line breaks are accepted.
    EXPECT_EQ(Hashing::base64Decode("Zm9v\nYmE"),
              (std::vector<std::uint8_t>{'f', 'o', 'o', 'b', 'a'}));
    // "Z" carries only 6 bits, less than a byte. "Zh==" has the right shape, but h is 33, binary
    // 100001, and its low four bits belong to no byte and must be zero; "Zg==" with g as 32 is the
    // accepted form.
    for (const char* bad : {"Zm9v!", "Z", "Zg=x", "Zg===", "=Zg", "Zh=="})
        EXPECT_FALSE(Hashing::base64Decode(bad).has_value()) << bad;
}

TEST(Hashing, Ed25519VerifiesRfcVectorsAndRejectsTampering) {
    struct Case {
        const char* key;
        const char* message;
        const char* signature;
    };
    const Case cases[] = {
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701"
         "cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d"
         "0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& [keyHex, messageHex, signatureHex] : cases) {
        const auto key = bytesOfHex(keyHex);
        const auto message = bytesOfHex(messageHex);
        auto signature = bytesOfHex(signatureHex);
        EXPECT_TRUE(Hashing::verifyEd25519(message, signature, key)) << keyHex;
        EXPECT_TRUE(Hashing::verifyEd25519Base64(message, Hashing::base64Encode(signature),
                                                 Hashing::base64Encode(key)));

        auto otherMessage = message;
        // For the first case this turns an empty message into one of a single byte.
        otherMessage.push_back(0x01);
        EXPECT_FALSE(Hashing::verifyEd25519(otherMessage, signature, key)) << keyHex;
        // Byte 10 lies in the first half of the signature, the encoded point R. The same XOR below
        // puts it back, so the length checks start from a valid signature and fail for their
        // length alone.
        signature[10] ^= 0x40;
        EXPECT_FALSE(Hashing::verifyEd25519(message, signature, key)) << keyHex;
        signature[10] ^= 0x40;
        // Wrong lengths and unreadable Base64 are invalid, not errors.
        EXPECT_FALSE(Hashing::verifyEd25519(message, std::span(signature).first(63), key));
        EXPECT_FALSE(Hashing::verifyEd25519(message, signature, std::span(key).first(31)));
        EXPECT_FALSE(
            Hashing::verifyEd25519Base64(message, "not base64!", Hashing::base64Encode(key)));
    }
}

TEST(Hashing, Ed25519OfFileAgreesWithTheInMemoryCheck) {
    TemporaryDirectory scratch;
    const auto key = bytesOfHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    auto signature = bytesOfHex(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d"
        "0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    const auto file = scratch.path() / "message";
    // This is the single byte that the hex message "72" stands for in the in-memory test, so the
    // same key and signature apply.
    writeFile(file, "\x72");
    EXPECT_TRUE(Hashing::verifyEd25519OfFile(file, signature, key));
    writeFile(file, "\x73");
    EXPECT_FALSE(Hashing::verifyEd25519OfFile(file, signature, key));
    // The right message goes back first, so that the changed signature is the only thing wrong in
    // the next check.
    writeFile(file, "\x72");
    // Byte 40 lies in the second half of the signature, the scalar S.
    signature[40] ^= 0x01;
    EXPECT_FALSE(Hashing::verifyEd25519OfFile(file, signature, key));
    signature[40] ^= 0x01;
    // S at or above the group order is refused (the same signature with L added to S).
    auto wide = signature;
    // The group order L is stored with its lowest byte first, as S is in the signature. Adding L
    // to S leaves S times the base point unchanged, so the equation would still hold and only a
    // range check on S can refuse the result.
    static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58,
                                                0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
                                                0,    0,    0,    0,    0,    0,    0,    0,
                                                0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    // Adds L to bytes 32 to 63 with a carry, lowest byte first. The first step gives 0x08 + 0xed =
    // 0xf5 with no carry; the next gives 0x5a + 0xd3 = 0x12d, which stores 0x2d and carries 1. S
    // is below L, so the sum stays below 2^253 and nothing is carried out of the last byte.
    for (int i = 0; i < 32; ++i) {
        const unsigned sum = wide[32 + i] + kOrder[i] + carry;
        wide[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    EXPECT_FALSE(Hashing::verifyEd25519OfFile(file, wide, key));
    EXPECT_FALSE(Hashing::verifyEd25519OfFile(file, std::span(signature).first(63), key));
    // A path that cannot be read as a file throws, unlike a bad signature, which returns false.
    EXPECT_THROW((void)Hashing::verifyEd25519OfFile(scratch.path(), signature, key), HashingError);
    EXPECT_THROW((void)Hashing::verifyEd25519OfFile(scratch.path() / "missing", signature, key),
                 HashingError);
}

// A file of several read pieces, signed with the secret key of RFC 8032's first vector.
TEST(Hashing, Ed25519OfFileReadsEveryPiece) {
    TemporaryDirectory scratch;
    const auto key = bytesOfHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signature = bytesOfHex(
        "1bf20df4f746edd41e49cddc9ff3d5a2164f2d53d3be19981c5a0932f55141d5dd59fabd550d78edba51e4fd55"
        "4226a9720d486b2710706b30b5c3b716eff505");
    // Three whole MiB and 17 bytes more, so the last read is a short one.
    std::string contents(3 * 1024 * 1024 + 17, '\0');
    // The pattern repeats every 251 bytes, which does not divide 1 MiB, so swapped or repeated
    // pieces would change the message.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7 % 251);
    const auto file = scratch.path() / "archive";
    writeFile(file, contents);
    EXPECT_TRUE(Hashing::verifyEd25519OfFile(file, signature, key));
    contents[2 * 1024 * 1024 + 5] ^= 1; // a byte in the third piece
    writeFile(file, contents);
    EXPECT_FALSE(Hashing::verifyEd25519OfFile(file, signature, key));
}

// A 2 GiB file (sparse, so the test costs no disk) is checked in a child process whose peak
// resident size stays far below the file's.
TEST(Hashing, Ed25519OfFileHoldsLittleOfALargeFileInMemory) {
    // Freed blocks that an allocator holds back still count as resident and would raise the peak
    // measured below.
    if (tessaly::testing::rerunWithoutAllocatorQuarantine()) return;
    TemporaryDirectory scratch;
    const auto file = scratch.path() / "large";
    { std::ofstream(file, std::ios::binary); }
    // Growing an empty file leaves a hole that reads as zeros.
    std::filesystem::resize_file(file, std::uintmax_t{2} << 30);
    const auto key = bytesOfHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // The signature is well formed but belongs to other contents, so it cannot be turned down for
    // its length and the file has to be hashed to reach the verdict.
    const auto signature = bytesOfHex(
        "1bf20df4f746edd41e49cddc9ff3d5a2164f2d53d3be19981c5a0932f55141d5dd59fabd550d78edba51e4fd55"
        "4226a9720d486b2710706b30b5c3b716eff505");
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    // Measuring in a child keeps the peaks of tests that ran earlier in this process out of the
    // figure.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool valid = Hashing::verifyEd25519OfFile(file, signature, key);
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // The peak and the verdict travel together in one small write. The child then leaves
        // through _exit, so it runs none of the destructors or exit handlers it shares with the
        // parent.
        const long peak[2] = {usage.ru_maxrss, valid ? 1L : 0L};
        (void)!::write(channel[1], peak, sizeof peak);
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has closed its own write end, so if the child dies early the read returns 0
    // instead of blocking, and the size check below fails.
    long peak[2] = {-1, -1};
    const auto got = ::read(channel[0], peak, sizeof peak);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(got, static_cast<ssize_t>(sizeof peak));
    EXPECT_EQ(peak[1], 0); // not that file's signature
    // On Linux ru_maxrss is in kilobytes, so the limit is 100 MiB, about a twentieth of the 2 GiB
    // file.
    EXPECT_LT(peak[0], 100 * 1024) << "peak resident kilobytes";
}
