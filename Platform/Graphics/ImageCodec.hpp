#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

enum class ImageFormat { png, jpeg, heic, webp, tiff };

// Why a picture could not be read or written. The message carries the library's own words.
struct ImageError : std::runtime_error {
    enum class Case {
        unreadableFile,    // the file could not be opened or read
        unsupportedFormat, // the bytes are no format we read
        corruptData,       // damaged or truncated data
        tooLarge,          // the header announces more pixels than we allocate
        encodingFailed,    // the encoder refused the picture
        writeFailed,       // the file could not be written
    };
    Case which;
    ImageError(Case which, const std::string& message);
};

// Decoding a picture larger than this (in pixels or along either side) fails with tooLarge
// before any pixel memory is allocated.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t(1) << 27; // 128 megapixels
inline constexpr int kMaxImageSide = 1 << 16;
// The default budget of a full-size decode: 64 megapixels (an 8K square, or a 10K x 6K photo),
// 256 MB of pixels.
inline constexpr std::int64_t kMaxFullSizeImagePixels = std::int64_t(1) << 26;

// A thumbnail is made without ever holding the picture at full size where the format allows it
// (JPEG decodes scaled, PNG is reduced row by row as it is read, lossy WebP decodes scaled). A
// picture that must be decoded whole first (interlaced PNG, lossless WebP, HEIC, TIFF) is held to
// this many pixels for a thumbnail (64 MB of pixels), so a picture bomb costs a bounded amount of
// memory or is refused with tooLarge.
inline constexpr std::int64_t kMaxThumbnailSourcePixels = std::int64_t(1) << 24;

struct DecodeOptions {
    // When above 0, the longest side of the result is at most this many pixels (a thumbnail;
    // the aspect ratio is kept and smaller pictures are not enlarged).
    int maxPixelSize = 0;
    PixelLayout layout = PixelLayout::rgba;
    AlphaMode alphaMode = AlphaMode::straight;
    // A full-size decode (maxPixelSize 0) of a picture declaring more pixels than this fails
    // with tooLarge before any pixel is decoded. Thumbnails are held to kMaxImagePixels, and to
    // kMaxThumbnailSourcePixels where the picture must be decoded whole.
    std::int64_t maxPixels = kMaxFullSizeImagePixels;
};

struct EncodeOptions {
    // 0...1, for jpeg and heic; png is lossless and ignores it.
    double quality = 0.9;
    // png: compressed about three times faster into a file about half as large again, for
    // pictures written while the user waits and read back soon after.
    bool fast = false;
};

// "png", "jpg", "jpeg", "heic", "webp", "tif", "tiff" (any case, with or without a leading
// dot) to their format; anything else gives no format.
std::optional<ImageFormat> imageFormatForExtension(std::string_view extension);
// The format the bytes start like, from their signature.
std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes);

// Decodes a picture of any of the formats above (chosen by signature, not by name), upright:
// an EXIF orientation (or the container's rotation for heic) is applied. The result is tagged
// Display P3 when the picture's colour profile says so, else sRGB. Throws ImageError and nothing
// else (a library's own exception, or running out of memory, becomes one); never crashes on
// damaged input. A file is opened without blocking and must be a regular file: a folder or a
// FIFO in its place is an unreadableFile error, not a hang. Safe to call from any thread.
// These decode in this process, for pictures tessaly ships; a picture from outside is decoded by
// an IsolatedDecoder (IsolatedDecoder.hpp) in a program held to memory and time limits.
[[nodiscard]] Bitmap decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options = {});
[[nodiscard]] Bitmap decodeImageFile(const std::filesystem::path& path,
                                     const DecodeOptions& options = {});

// Encodes png, jpeg or heic (webp and tiff are read only and give encodingFailed). Files are
// written in sRGB: a Display P3 bitmap is converted first. Jpeg drops alpha. Throws ImageError.
// Safe to call from any thread.
[[nodiscard]] std::vector<std::uint8_t> encodeImage(const Bitmap& bitmap, ImageFormat format,
                                                    const EncodeOptions& options = {});
// Encodes and writes all or nothing (a temporary file beside it, then renamed into place).
void writeImageFile(const std::filesystem::path& path, const Bitmap& bitmap, ImageFormat format,
                    const EncodeOptions& options = {});

} // namespace tessaly::platform
