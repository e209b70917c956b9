#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A file that could not be read while hashing it.
struct HashingError : std::runtime_error {
    std::filesystem::path path;
    HashingError(std::filesystem::path path, const std::string& message);
};

// SHA-256 digests and Ed25519 signature checks (OpenSSL underneath). Every function is safe to
// call from any thread.
namespace Hashing {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);
// Reads the file in 1 MiB pieces, so a large download never has to fit in memory.
// Throws HashingError when the file cannot be opened or read.
Sha256Digest sha256OfFile(const std::filesystem::path& path);

// Lower-case hexadecimal text of any bytes (two digits per byte).
std::string hex(std::span<const std::uint8_t> bytes);
// Reads hexadecimal text in either case; no value for an odd length or a non-hex character.
std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

std::string sha256Hex(std::string_view bytes);
std::string sha256HexOfFile(const std::filesystem::path& path);

// Standard Base64 with padding.
std::string base64Encode(std::span<const std::uint8_t> bytes);
// Reads standard Base64 (padding optional, ASCII whitespace ignored); no value when the text is
// not Base64.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

// True when `signature` (64 bytes) is a valid Ed25519 signature of `message` by `publicKey`
// (32 bytes). A key or signature of the wrong length is simply not valid.
bool verifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> publicKey);
// The same for the bytes of a file, read in 1 MiB pieces: the file never has to fit in memory
// (an update archive of gigabytes is checked in a few megabytes). Throws HashingError when the
// file cannot be opened or read, or is not a regular file.
bool verifyEd25519OfFile(const std::filesystem::path& path, std::span<const std::uint8_t> signature,
                         std::span<const std::uint8_t> publicKey);
// The same with the signature and the key given as Base64 text; unreadable text is not valid.
bool verifyEd25519Base64(std::span<const std::uint8_t> message, std::string_view signatureBase64,
                         std::string_view publicKeyBase64);

} // namespace Hashing
} // namespace tessaly::platform
