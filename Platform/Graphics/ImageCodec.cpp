#include "Platform/Graphics/ImageCodec.hpp"

#include "Platform/Graphics/Codecs/CodecSupport.hpp"
#include "Platform/Graphics/Color.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessaly::platform {

namespace {

bool startsWith(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view text) {
    return bytes.size() >= offset + text.size() &&
           std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// The size of a thumbnail whose longest side is at most maxPixelSize.
std::pair<int, int> fittedSize(int width, int height, int maxPixelSize) {
    const int longest = std::max(width, height);
    if (maxPixelSize <= 0 || longest <= maxPixelSize) return {width, height};
    const double scale = double(maxPixelSize) / longest;
    return {std::max(1, int(std::lround(width * scale))), std::max(1, int(std::lround(height * scale)))};
}

codecs::DecodedImage decodeAny(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    const auto format = sniffImageFormat(bytes);
    if (!format)
        throw ImageError(ImageError::Case::unsupportedFormat, "the data is no picture format we read");
    const std::int64_t budget = options.maxPixelSize > 0 ? kMaxImagePixels : options.maxPixels;
    switch (*format) {
    case ImageFormat::png: return codecs::decodePng(bytes, budget);
    case ImageFormat::jpeg:
        return codecs::decodeJpeg(bytes, options.maxPixelSize, options.layout, budget);
    case ImageFormat::heic: return codecs::decodeHeic(bytes, budget);
    case ImageFormat::webp: return codecs::decodeWebp(bytes, budget);
    case ImageFormat::tiff: return codecs::decodeTiff(bytes, budget);
    }
    throw ImageError(ImageError::Case::unsupportedFormat, "unknown format");
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ImageError(ImageError::Case::unreadableFile, "cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    if (in.bad()) throw ImageError(ImageError::Case::unreadableFile, "cannot read " + path.string());
    return bytes;
}

} // namespace

ImageError::ImageError(Case which, const std::string& message)
    : std::runtime_error(message), which(which) {}

std::optional<ImageFormat> imageFormatForExtension(std::string_view extension) {
    if (extension.starts_with('.')) extension.remove_prefix(1);
    std::string lower(extension);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower == "png") return ImageFormat::png;
    if (lower == "jpg" || lower == "jpeg") return ImageFormat::jpeg;
    if (lower == "heic") return ImageFormat::heic;
    if (lower == "webp") return ImageFormat::webp;
    if (lower == "tif" || lower == "tiff") return ImageFormat::tiff;
    return std::nullopt;
}

std::optional<ImageFormat> sniffImageFormat(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, 0, "\x89PNG\r\n\x1a\n")) return ImageFormat::png;
    if (startsWith(bytes, 0, "\xff\xd8\xff")) return ImageFormat::jpeg;
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP")) return ImageFormat::webp;
    if (startsWith(bytes, 0, "II*\0") || startsWith(bytes, 0, "MM\0*")) return ImageFormat::tiff;
    if (startsWith(bytes, 4, "ftyp"))
        for (std::string_view brand : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"})
            if (startsWith(bytes, 8, brand)) return ImageFormat::heic;
    return std::nullopt;
}

Bitmap decodeImage(std::span<const std::uint8_t> bytes, const DecodeOptions& options) {
    codecs::DecodedImage decoded = decodeAny(bytes, options);
    Bitmap bitmap = std::move(decoded.bitmap);
    const auto [width, height] = fittedSize(bitmap.width(), bitmap.height(), options.maxPixelSize);
    if (width != bitmap.width() || height != bitmap.height()) {
        const Bitmap drawable = bitmap.converted(PixelLayout::bgra, AlphaMode::premultiplied);
        bitmap = codecs::resized(drawable, width, height);
    }
    bitmap = codecs::applyOrientation(std::move(bitmap), decoded.orientation);
    if (bitmap.layout() != options.layout || bitmap.alphaMode() != options.alphaMode)
        bitmap = bitmap.converted(options.layout, options.alphaMode);
    return bitmap;
}

Bitmap decodeImageFile(const std::filesystem::path& path, const DecodeOptions& options) {
    const auto bytes = readFile(path);
    return decodeImage(bytes, options);
}

std::vector<std::uint8_t> encodeImage(const Bitmap& bitmap, ImageFormat format,
                                      const EncodeOptions& options) {
    if (bitmap.isEmpty())
        throw ImageError(ImageError::Case::encodingFailed, "an empty picture cannot be encoded");
    const Bitmap rgba = convertedToSRGB(bitmap).converted(PixelLayout::rgba, AlphaMode::straight);
    switch (format) {
    case ImageFormat::png: return codecs::encodePng(rgba);
    case ImageFormat::jpeg: return codecs::encodeJpeg(rgba, options.quality);
    case ImageFormat::heic: return codecs::encodeHeic(rgba, options.quality);
    case ImageFormat::webp:
    case ImageFormat::tiff: break;
    }
    throw ImageError(ImageError::Case::encodingFailed, "this format is read only");
}

void writeImageFile(const std::filesystem::path& path, const Bitmap& bitmap, ImageFormat format,
                    const EncodeOptions& options) {
    const auto bytes = encodeImage(bitmap, format, options);
    std::string temporary = path.string() + ".XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0)
        throw ImageError(ImageError::Case::writeFailed,
                         "cannot create a file beside " + path.string() + ": " + std::strerror(errno));
    // mkstemp makes the file private; a picture is as readable as any other file we write.
    ::fchmod(descriptor, 0644);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += std::size_t(count);
    }
    const bool complete = written == bytes.size() && ::fsync(descriptor) == 0;
    const int savedErrno = errno;
    ::close(descriptor);
    if (!complete || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = complete ? errno : savedErrno;
        std::remove(temporary.c_str());
        throw ImageError(ImageError::Case::writeFailed,
                         "cannot write " + path.string() + ": " + std::strerror(error));
    }
}

} // namespace tessaly::platform
