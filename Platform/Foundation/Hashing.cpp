/*
 * Computes SHA-256 digests of memory and files, converts bytes to and from hex and Base64, and
 * checks Ed25519 signatures. Malformed text gives nullopt and a signature that does not hold gives
 * false, while an unreadable file throws HashingError and a failing library throws
 * std::runtime_error. Digests go through a fresh OpenSSL context that is started, fed and finished
 * once. A message in memory is verified by OpenSSL in one call; a file is hashed in pieces and the
 * signature equation worked out with libsodium, so memory use does not grow with the file.
 */
#include "Platform/Foundation/Hashing.hpp"

#include "Platform/Foundation/RegularFile.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace tessaly::platform {

HashingError::HashingError(std::filesystem::path path, const std::string& message)
    : std::runtime_error(message), path(std::move(path)) {}

namespace Hashing {
namespace {

// 1,048,576 bytes per read. The size affects speed and memory, not the digest.
constexpr std::size_t kFilePieceSize = 1 << 20;

// Lets unique_ptr free the context when an error is thrown halfway through a digest.
struct DigestContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// Gives a context ready for updates or throws, so callers need no null check.
DigestContext makeSha256Context() {
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from OpenSSL");
    return context;
}

// Ends the digest: the context takes no more data unless it is started again.
Sha256Digest finish(EVP_MD_CTX* context) {
    Sha256Digest digest{};
    unsigned int length = 0;
    // The written length must fill the array exactly, or part of the result would be the zeros it
    // began with.
    if (EVP_DigestFinal_ex(context, digest.data(), &length) != 1 || length != digest.size())
        throw std::runtime_error("SHA-256 could not be finished");
    return digest;
}

// Takes both cases: 'c' and 'C' give 2 + 10 = 12. -1 marks any other character.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The position of a character is its six-bit value; base64Value() is the inverse and must stay in
// step.
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Compared by hand because std::isspace depends on the locale and is undefined for negative char
// values.
bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    auto context = makeSha256Context();
    if (EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
        throw std::runtime_error("SHA-256 could not be updated");
    return finish(context.get());
}

Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Sha256Digest sha256OfFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw HashingError(path, "cannot open " + path.string() + ": " + std::strerror(errno));
    auto context = makeSha256Context();
    std::vector<char> piece(kFilePieceSize);
    // The last read usually comes up short and sets the stream's fail state, but its bytes still
    // count: a file of 1,500,000 bytes gives 1,048,576, then 451,424, and then the loop ends.
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const auto count = static_cast<std::size_t>(file.gcount());
        if (count > 0 && EVP_DigestUpdate(context.get(), piece.data(), count) != 1)
            throw std::runtime_error("SHA-256 could not be updated");
    }
    // Reaching the end sets eof and fail, which is normal; bad() alone tells of a real read error.
    if (file.bad()) throw HashingError(path, "cannot read " + path.string());
    return finish(context.get());
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (auto byte : bytes) {
        // High half first: 0x3f becomes '3', then 'f'.
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0f]);
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
    // Two digits make a byte, so an odd length is refused. Empty text is valid and gives an empty
    // vector.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // "a7" gives 10 << 4 | 7 = 167. The check above comes first because a -1 would spoil both
        // halves.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string sha256Hex(std::string_view bytes) {
    return hex(sha256(bytes));
}

std::string sha256HexOfFile(const std::filesystem::path& path) {
    return hex(sha256OfFile(path));
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes make 24 bits, cut into four sextets from the top: 4d 61 6e gives 19, 22, 5,
        // 46, which is "TWFu".
        const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        text.push_back(kBase64Alphabet[group >> 18 & 63]);
        text.push_back(kBase64Alphabet[group >> 12 & 63]);
        text.push_back(kBase64Alphabet[group >> 6 & 63]);
        text.push_back(kBase64Alphabet[group & 63]);
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // The one or two bytes left sit at the top of the group with zeros below: 4d alone gives
        // 19 and 16, so "TQ==".
        std::uint32_t group = bytes[i] << 16;
        if (rest == 2) group |= bytes[i + 1] << 8;
        text.push_back(kBase64Alphabet[group >> 18 & 63]);
        text.push_back(kBase64Alphabet[group >> 12 & 63]);
        text.push_back(rest == 2 ? kBase64Alphabet[group >> 6 & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// Padding may be left out, and whitespace is skipped wherever it stands. Empty text gives an empty
// vector.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int filled = 0;  // sextets in `group`
    int padding = 0; // '=' seen; only more padding and whitespace may follow
    for (char c : text) {
        if (isAsciiSpace(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int value = base64Value(c);
        // Data after padding is refused, so two padded texts joined together, such as "TQ==TWFu",
        // do not decode.
        if (value < 0 || padding > 0) return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (++filled == 4) {
            // Each cast keeps the low eight bits, so the three shifts pick the bytes from the top
            // down.
            bytes.push_back(static_cast<std::uint8_t>(group >> 16));
            bytes.push_back(static_cast<std::uint8_t>(group >> 8));
            bytes.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            filled = 0;
        }
    }
    // A lone sextet cannot hold a byte; padding, when given, must complete the last group.
    if (filled == 1) return std::nullopt;
    // "TWFu=" is refused because no group is open, and "TQ=" because 2 + 1 is not 4.
    if (padding > 0 && (filled == 0 || filled + padding != 4)) return std::nullopt;
    // Two sextets are 12 bits, a byte and four spare ones: "TQ" gives 0x4d0 and so 4d, while "TR"
    // gives 0x4d1 and is refused.
    if (filled == 2) {
        if (group & 0x0f) return std::nullopt; // bits past the last byte must be zero
        bytes.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (filled == 3) {
        // Three sextets are 18 bits, two bytes and two spare ones: "TWE" gives 4d 61.
        if (group & 0x03) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(group >> 10));
        bytes.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return bytes;
}

bool verifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> publicKey) {
    // Wrong lengths count as a signature that does not hold, not as an error.
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return false; // not a point on the curve
    DigestContext context(EVP_MD_CTX_new());
    if (!context) throw std::runtime_error("OpenSSL could not make a verification context");
    // No digest is named, because Ed25519 does its own hashing and OpenSSL refuses one here.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw std::runtime_error("OpenSSL could not start an Ed25519 verification");
    // Only 1 means the signature holds; OpenSSL's 0 and negative results both become false.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

bool verifyEd25519OfFile(const std::filesystem::path& path, std::span<const std::uint8_t> signature,
                         std::span<const std::uint8_t> publicKey) {
    // Must come before the fixed offsets below, which take 64 and 32 bytes for granted.
    if (signature.size() != 64 || publicKey.size() != 32) return false;
    // Runs once, even when several threads arrive together. sodium_init gives 1 when the library
    // was already started, hence >= 0.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not start");
    // An Ed25519 signature (R, S) of M by A holds when [S]B = R + [h]A with
    // h = SHA-512(R || A || M) mod L. Only h reads the message, and SHA-512 can be fed in pieces,
    // so the file is hashed as it is read and the curve arithmetic runs on 32-byte values.
    const auto* r = signature.data();
    const auto* s = signature.data() + 32;
    // S must be a canonical scalar (below L), as RFC 8032 and OpenSSL require.
    unsigned char wide[64] = {};
    // The reduction takes 64 bytes, little-endian, so S goes in the low half and the zeros above
    // leave its value alone. S below L comes back unchanged; L + 5 comes back as 5, differs and is
    // refused.
    unsigned char reduced[32];
    std::memcpy(wide, s, 32);
    crypto_core_ed25519_scalar_reduce(reduced, wide);
    // Decided before the file is opened, so such a signature gives false even when the file is
    // missing.
    if (sodium_memcmp(reduced, s, 32) != 0) return false;

    const RegularFile file = RegularFile::open(path);
    if (!file)
        throw HashingError(path, file.failure() == RegularFile::Failure::cannotOpen
                                     ? file.problem(path)
                                     : path.string() + " is not a regular file");
    const int descriptor = file.descriptor();
    DigestContext context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha512(), nullptr) != 1)
        throw std::runtime_error("SHA-512 is not available from OpenSSL");
    EVP_DigestUpdate(context.get(), r, 32);
    EVP_DigestUpdate(context.get(), publicKey.data(), 32);
    std::vector<unsigned char> piece(kFilePieceSize);
    // An interrupted read is repeated, a short one is hashed as far as it goes, and 0 marks the
    // end of the file.
    while (true) {
        const ssize_t count = ::read(descriptor, piece.data(), piece.size());
        if (count < 0 && errno == EINTR) continue;
        if (count < 0)
            throw HashingError(path, "cannot read " + path.string() + ": " + std::strerror(errno));
        if (count == 0) break;
        if (EVP_DigestUpdate(context.get(), piece.data(), static_cast<std::size_t>(count)) != 1)
            throw std::runtime_error("SHA-512 could not be updated");
    }
    unsigned char digest[64];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1 || length != 64)
        throw std::runtime_error("SHA-512 could not be finished");
    unsigned char h[32];
    // Brings the 64-byte digest below L, giving the 32-byte scalar the curve functions take.
    crypto_core_ed25519_scalar_reduce(h, digest);
    // [h]A refuses a key that is not a valid point of the main subgroup; [S]B and the difference
    // refuse the identity, which no honest signature gives.
    unsigned char hA[32], sB[32], expectedR[32];
    // The noclamp variants use the scalar as it is; the ordinary ones change some of its bits and
    // would break the equation.
    if (crypto_scalarmult_ed25519_noclamp(hA, h, publicKey.data()) != 0) return false;
    if (crypto_scalarmult_ed25519_base_noclamp(sB, s) != 0) return false;
    if (crypto_core_ed25519_sub(expectedR, sB, hA) != 0) return false;
    // The equation is turned round to R = [S]B - [h]A, so R is compared as bytes and need not be
    // decoded as a point.
    return sodium_memcmp(expectedR, r, 32) == 0;
}

bool verifyEd25519Base64(std::span<const std::uint8_t> message, std::string_view signatureBase64,
                         std::string_view publicKeyBase64) {
    // Text that does not decode gives false, like a wrong signature; the decoded lengths are
    // checked by verifyEd25519().
    const auto signature = base64Decode(signatureBase64);
    const auto key = base64Decode(publicKeyBase64);
    if (!signature || !key) return false;
    return verifyEd25519(message, *signature, *key);
}

} // namespace Hashing
} // namespace tessaly::platform
