#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tessaly::platform::codecs {

namespace {

// The bytes being read, seen by libtiff as a file.
struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    std::uint64_t position = 0;
    std::string error;
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (size <= 0 || file->position >= file->bytes.size()) return 0;
    const auto count = std::min<std::uint64_t>(std::uint64_t(size), file->bytes.size() - file->position);
    std::memcpy(buffer, file->bytes.data() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = file->bytes.size();
    file->position = base + offset;
    return file->position;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error message of this file instead of printing it.
int errorHandler(TIFF*, void* userData, const char* module, const char* format, va_list arguments) {
    auto* file = static_cast<MemoryFile*>(userData);
    if (!file->error.empty()) return 1;
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    file->error = std::string(module ? module : "tiff") + ": " + message;
    return 1;
}

int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

struct RgbaImage {
    TIFFRGBAImage image{};
    bool begun = false;
    ~RgbaImage() {
        if (begun) TIFFRGBAImageEnd(&image);
    }
};

[[noreturn]] void fail(const MemoryFile& file, const char* fallback) {
    throw ImageError(ImageError::Case::corruptData,
                     "tiff: " + (file.error.empty() ? std::string(fallback) : file.error));
}

// The most bytes a stored pixel takes (four 32-bit samples), and the least buffer a small
// picture may need (a 16 x 16 tile of them).
constexpr std::uint64_t kMaxBytesPerPixel = 16;
constexpr std::uint64_t kLeastBuffer = 16 * 16 * kMaxBytesPerPixel;

// libtiff holds a whole strip or tile while decoding it, sized from the tags, not from the
// picture: a tiny picture can declare tiles of gigapixels, or thousands of samples a pixel.
void checkBufferSize(TIFF* tiff, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t buffer = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    const std::uint64_t limit = std::max(kLeastBuffer, std::uint64_t(width) * height * kMaxBytesPerPixel);
    if (buffer > limit)
        throw ImageError(ImageError::Case::tooLarge,
                         "tiff: a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                             " stored in pieces of " + std::to_string(buffer) + " bytes");
}

} // namespace

DecodedImage decodeTiff(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    MemoryFile file{bytes, 0, {}};
    std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxImagePixels) * 4);
    std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt("picture", "rm", &file, readProc,
                                                             writeProc, seekProc, closeProc,
                                                             sizeProc, mapProc, unmapProc,
                                                             options.get()));
    if (!tiff) fail(file, "not a readable file");

    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    checkImageSize(width, height, pixelBudget);
    checkBufferSize(tiff.get(), width, height);
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    const ColorSpace space =
        TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc
            ? colorSpaceOfIccProfile({static_cast<const std::uint8_t*>(icc), iccSize})
            : ColorSpace::sRGB;

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tiff.get(), message)) fail(file, message);
    RgbaImage rgba;
    if (!TIFFRGBAImageBegin(&rgba.image, tiff.get(), 1, message)) fail(file, message);
    rgba.begun = true;
    // Read the raster exactly as stored, top row first; the orientation is applied afterwards
    // (libtiff only handles the flips, not the turns).
    rgba.image.req_orientation = ORIENTATION_TOPLEFT;
    rgba.image.orientation = ORIENTATION_TOPLEFT;

    // libtiff writes 32-bit ABGR words, which are R, G, B, A bytes on a little-endian machine,
    // with alpha premultiplied.
    static_assert(std::endian::native == std::endian::little);
    DecodedImage decoded{Bitmap(int(width), int(height),
                                {PixelLayout::rgba, AlphaMode::premultiplied, space}),
                         orientation >= 1 && orientation <= 8 ? int(orientation) : 1};
    auto* raster = reinterpret_cast<std::uint32_t*>(decoded.bitmap.bytes().data());
    if (!TIFFRGBAImageGet(&rgba.image, raster, width, height)) fail(file, "damaged picture data");
    if (!file.error.empty()) fail(file, "");
    return decoded;
}

} // namespace tessaly::platform::codecs
