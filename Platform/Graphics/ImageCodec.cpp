#include "Platform/Graphics/ImageCodec.hpp"

#include "Platform/Foundation/RegularFile.hpp"
#include "Platform/Graphics/Codecs/CodecSupport.hpp"
#include "Platform/Graphics/Color.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/mman.h>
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
    const bool thumbnail = options.maxPixelSize > 0;
    const std::int64_t budget = thumbnail ? kMaxImagePixels : options.maxPixels;
    // What a format that is decoded whole may cost for a thumbnail.
    const std::int64_t wholeBudget = thumbnail ? kMaxThumbnailSourcePixels : budget;
    switch (*format) {
    case ImageFormat::png:
        return thumbnail ? codecs::decodePngReduced(bytes, options.maxPixelSize, wholeBudget)
                         : codecs::decodePng(bytes, budget);
    case ImageFormat::jpeg:
        return codecs::decodeJpeg(bytes, options.maxPixelSize, options.layout, budget, wholeBudget);
    case ImageFormat::heic: return codecs::decodeHeic(bytes, wholeBudget);
    case ImageFormat::webp: return codecs::decodeWebp(bytes, budget, options.maxPixelSize, wholeBudget);
    case ImageFormat::tiff: return codecs::decodeTiff(bytes, wholeBudget);
    }
    throw ImageError(ImageError::Case::unsupportedFormat, "unknown format");
}

// No picture file we read is larger than this.
constexpr std::int64_t kMaxImageFileSize = std::int64_t(1) << 30;
// Files up to this size are read whole; larger ones are mapped.
constexpr std::int64_t kReadWholeFileSize = std::int64_t(64) << 20;

// A regular file's bytes. A large file is mapped rather than read: the decoder pages in what it
// reads, so a file far larger than its picture (a damaged or hostile download) costs only what is
// looked at, and the pages stay the file system's to drop. A file of ordinary size is read whole:
// a mapped file that another program cuts short while it is decoded (a picture saved again in
// place) would end the process with SIGBUS, so only files no picture of ours reaches are mapped.
class MappedFile {
public:
    // Opened without blocking, so a FIFO (or a device) in a picture's place is refused at once
    // instead of waiting for a writer that never comes.
    explicit MappedFile(const std::filesystem::path& path) {
        const RegularFile file = RegularFile::open(path);
        if (!file) throw ImageError(ImageError::Case::unreadableFile, file.problem(path));
        if (file.size() > kMaxImageFileSize)
            throw ImageError(ImageError::Case::tooLarge, path.string() + " is too large to be a picture we read");
        if (file.size() == 0) return;
        const std::size_t size = std::size_t(file.size());
        if (file.size() <= kReadWholeFileSize) {
            readWhole(file.descriptor(), size, path);
            return;
        }
        void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.descriptor(), 0);
        if (address != MAP_FAILED) {
            mMapped = true;
            mBytes = {static_cast<const std::uint8_t*>(address), size};
            return;
        }
        // A file system that cannot map files: the file is read.
        readWhole(file.descriptor(), size, path);
    }
    ~MappedFile() {
        if (mMapped) ::munmap(const_cast<std::uint8_t*>(mBytes.data()), mBytes.size());
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return mBytes; }

private:
    void readWhole(int descriptor, std::size_t size, const std::filesystem::path& path) {
        mRead.resize(size);
        std::size_t filled = 0;
        while (filled < mRead.size()) {
            const ssize_t count = ::read(descriptor, mRead.data() + filled, mRead.size() - filled);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0)
                throw ImageError(ImageError::Case::unreadableFile,
                                 "cannot read " + path.string() + ": " + std::strerror(errno));
            if (count == 0) break; // the file got shorter meanwhile
            filled += static_cast<std::size_t>(count);
        }
        mRead.resize(filled);
        mBytes = mRead;
    }

    bool mMapped = false;
    std::vector<std::uint8_t> mRead;
    std::span<const std::uint8_t> mBytes;
};

// Runs a decoding step so that whatever it throws comes out as an ImageError.
template <typename Step> auto asImageError(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const ImageError&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw ImageError(ImageError::Case::tooLarge, "not enough memory to decode the picture");
    } catch (const std::exception& failure) {
        throw ImageError(ImageError::Case::corruptData, failure.what());
    } catch (...) {
        throw ImageError(ImageError::Case::corruptData, "the picture could not be decoded");
    }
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
    return asImageError([&] {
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
    });
}

Bitmap decodeImageFile(const std::filesystem::path& path, const DecodeOptions& options) {
    const auto file = asImageError([&] { return std::make_unique<MappedFile>(path); });
    return decodeImage(file->bytes(), options);
}

std::vector<std::uint8_t> encodeImage(const Bitmap& bitmap, ImageFormat format,
                                      const EncodeOptions& options) {
    if (bitmap.isEmpty())
        throw ImageError(ImageError::Case::encodingFailed, "an empty picture cannot be encoded");
    const Bitmap rgba = convertedToSRGB(bitmap).converted(PixelLayout::rgba, AlphaMode::straight);
    switch (format) {
    case ImageFormat::png: return codecs::encodePng(rgba, options.fast);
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
