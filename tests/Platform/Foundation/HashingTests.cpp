#include "Platform/Foundation/Hashing.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

std::vector<std::uint8_t> bytesOfHex(std::string_view text) {
    auto bytes = Hashing::fromHex(text);
    EXPECT_TRUE(bytes.has_value()) << text;
    return bytes.value_or(std::vector<std::uint8_t>{});
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary);
    file << contents;
}

} // namespace

TEST(Hashing, Sha256KnownVectors) {
    struct Case {
        std::string input, digest;
    };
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
        for (std::size_t i = 0; i < size; ++i)
            contents[i] = static_cast<char>(i * 31 + i / 7);
        const auto path = folder / ("file-" + std::to_string(size));
        writeFile(path, contents);
        EXPECT_EQ(Hashing::sha256HexOfFile(path), Hashing::sha256Hex(contents)) << size;
    }
    EXPECT_THROW(Hashing::sha256OfFile(folder / "missing"), HashingError);
}

TEST(Hashing, HexRoundTripAndRejectsBadText) {
    const std::vector<std::uint8_t> bytes{0x00, 0x7f, 0xab, 0xff};
    EXPECT_EQ(Hashing::hex(bytes), "007fabff");
    EXPECT_EQ(Hashing::fromHex("007FabFF"), bytes);
    EXPECT_FALSE(Hashing::fromHex("abc").has_value());
    EXPECT_FALSE(Hashing::fromHex("zz").has_value());
}

TEST(Hashing, Base64) {
    struct Case {
        std::string plain, encoded;
    };
    for (const auto& [plain, encoded] : {Case{"", ""}, Case{"f", "Zg=="}, Case{"fo", "Zm8="},
                                         Case{"foo", "Zm9v"}, Case{"foobar", "Zm9vYmFy"}}) {
        const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(Hashing::base64Encode(bytes), encoded) << plain;
        EXPECT_EQ(Hashing::base64Decode(encoded), bytes) << encoded;
    }
    // Missing padding and line breaks are accepted.
    EXPECT_EQ(Hashing::base64Decode("Zm9v\nYmE"),
              (std::vector<std::uint8_t>{'f', 'o', 'o', 'b', 'a'}));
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
        otherMessage.push_back(0x01);
        EXPECT_FALSE(Hashing::verifyEd25519(otherMessage, signature, key)) << keyHex;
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
