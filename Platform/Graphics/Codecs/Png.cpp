#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tessaly::platform::codecs {

namespace {

std::uint32_t readBig32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// The chunks before the pixel data that the simplified reader does not report: the EXIF block
// (for orientation) and the colour description.
struct PngSideData {
    std::span<const std::uint8_t> exif;
    ColorSpace colorSpace = ColorSpace::sRGB;
};

PngSideData readSideData(std::span<const std::uint8_t> bytes) {
    PngSideData data;
    std::size_t offset = 8;
    while (offset + 8 <= bytes.size()) {
        const std::uint64_t length = readBig32(bytes.data() + offset);
        const char* type = reinterpret_cast<const char*>(bytes.data() + offset + 4);
        const std::size_t body = offset + 8;
        if (length > bytes.size() - body) break;
        const auto chunk = bytes.subspan(body, length);
        if (std::memcmp(type, "IDAT", 4) == 0) break;
        if (std::memcmp(type, "eXIf", 4) == 0) data.exif = chunk;
        // cICP names the primaries directly (12 = Display P3); iCCP starts with the profile name.
        if (std::memcmp(type, "cICP", 4) == 0 && length >= 1 && chunk[0] == 12)
            data.colorSpace = ColorSpace::displayP3;
        if (std::memcmp(type, "iCCP", 4) == 0)
            data.colorSpace = colorSpaceOfIccProfile(chunk.first(std::min<std::size_t>(length, 80)));
        offset = body + length + 4; // skip the CRC
    }
    return data;
}

// Deflate turns each byte into at most 1032 (258 bytes from a two-bit code, and little else).
constexpr std::uint64_t kMaxInflateRatio = 1032;

// Refuses a picture whose compressed data could not hold its rows even at deflate's best, before
// any memory is taken for them: a small file declaring a large picture.
void checkDataCanHoldRows(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                          int bitsPerPixel) {
    std::uint64_t compressed = 0;
    std::size_t offset = 8;
    // The chunks up to the end chunk, or to anything that is no chunk: a file may go on after its
    // picture, and only the picture is read.
    while (offset + 8 <= bytes.size()) {
        const std::uint64_t length = readBig32(bytes.data() + offset);
        const auto* type = bytes.data() + offset + 4;
        if (std::memcmp(type, "IEND", 4) == 0 || !std::all_of(type, type + 4, [](std::uint8_t c) {
                return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            }))
            break;
        if (std::memcmp(type, "IDAT", 4) == 0) compressed += length;
        if (length > bytes.size() - offset - 8) break;
        offset += 8 + length + 4;
    }
    // Every row is a filter byte and its pixels (an interlaced picture's passes need no fewer).
    const std::uint64_t rows = std::uint64_t(height) * (1 + (std::uint64_t(width) * std::uint64_t(bitsPerPixel) + 7) / 8);
    if (compressed * kMaxInflateRatio < rows)
        throw ImageError(ImageError::Case::corruptData,
                         "png: " + std::to_string(compressed) + " bytes of data cannot hold a picture of " +
                             std::to_string(width) + " x " + std::to_string(height));
}

// The bits of a stored pixel, from the header chunk (which a successful read has found first).
int headerBitsPerPixel(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 26) return 1;
    const int depth = bytes[24];
    switch (bytes[25]) {
    case 2: return depth * 3;  // RGB
    case 4: return depth * 2;  // grey and alpha
    case 6: return depth * 4;  // RGBA
    default: return depth;     // grey, palette
    }
}

// Frees the reader or writer's memory whatever happens.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (length > reader->bytes.size() - reader->offset) png_error(png, "the data ends early");
    std::memcpy(out, reader->bytes.data() + reader->offset, length);
    reader->offset += length;
}

// libpng reports errors by jumping back to the last setjmp of its reader; the text is kept.
void onError(png_structp png, png_const_charp message) {
    auto* text = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(text, 200, "%s", message ? message : "damaged data");
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct ReadStruct {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~ReadStruct() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

DecodedImage decodePngReduced(std::span<const std::uint8_t> bytes, int maxPixelSize, std::int64_t wholeBudget) {
    // Everything with a destructor is made before the setjmp points: a jump must not skip one.
    char errorText[200] = "damaged data";
    MemoryReader reader{bytes, 0};
    ReadStruct read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, errorText, onError, onWarning);
    if (!read.png) throw ImageError(ImageError::Case::corruptData, "png: cannot start the reader");
    read.info = png_create_info_struct(read.png);
    if (!read.info) throw ImageError(ImageError::Case::corruptData, "png: cannot start the reader");
    png_set_read_fn(read.png, &reader, readFromMemory);
    png_set_user_limits(read.png, kMaxImageSide, kMaxImageSide);

    png_uint_32 width = 0, height = 0;
    int interlace = PNG_INTERLACE_NONE;
    if (setjmp(png_jmpbuf(read.png)))
        throw ImageError(ImageError::Case::corruptData, std::string("png: ") + errorText);
    png_read_info(read.png, read.info);
    width = png_get_image_width(read.png, read.info);
    height = png_get_image_height(read.png, read.info);
    interlace = png_get_interlace_type(read.png, read.info);
    checkImageSize(width, height, kMaxImagePixels);
    checkDataCanHoldRows(bytes, width, height,
                         png_get_bit_depth(read.png, read.info) * png_get_channels(read.png, read.info));
    // An interlaced picture comes in passes over the whole picture: it is decoded whole.
    if (interlace != PNG_INTERLACE_NONE) return decodePng(bytes, wholeBudget);

    // Rows are summed into a picture reduced by a whole factor, at least twice the wanted size,
    // so the final resize still filters well.
    const std::uint32_t longest = std::max(width, height);
    const std::uint32_t factor = std::max<std::uint32_t>(1, longest / std::uint32_t(std::max(1, 2 * maxPixelSize)));
    const int outWidth = int(std::max<std::uint32_t>(1, width / factor));
    const int outHeight = int(std::max<std::uint32_t>(1, height / factor));
    const PngSideData side = readSideData(bytes);
    DecodedImage decoded{Bitmap(outWidth, outHeight, {PixelLayout::bgra, AlphaMode::premultiplied, side.colorSpace}),
                         exifOrientation(side.exif)};
    std::vector<std::uint8_t> row(std::size_t(width) * 4);
    std::vector<std::uint32_t> sums(std::size_t(outWidth) * 4);

    if (setjmp(png_jmpbuf(read.png)))
        throw ImageError(ImageError::Case::corruptData, std::string("png: ") + errorText);
    // Every kind of PNG comes out as 8-bit RGBA rows.
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    png_set_gray_to_rgb(read.png);
    png_set_add_alpha(read.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(read.png, read.info);
    if (png_get_rowbytes(read.png, read.info) != row.size()) png_error(read.png, "unexpected row layout");
    std::uint32_t rowsSummed = 0;
    int outY = 0;
    for (png_uint_32 y = 0; y < height && outY < outHeight; ++y) {
        png_read_row(read.png, row.data(), nullptr);
        for (int x = 0; x < outWidth; ++x) {
            std::uint32_t* sum = sums.data() + std::size_t(x) * 4;
            for (std::uint32_t sx = std::uint32_t(x) * factor; sx < std::uint32_t(x + 1) * factor; ++sx) {
                const std::uint8_t* pixel = row.data() + std::size_t(sx) * 4;
                const std::uint32_t alpha = pixel[3];
                // Premultiplied BGRA, so transparent pixels add no colour.
                sum[0] += (pixel[2] * alpha + 127) / 255;
                sum[1] += (pixel[1] * alpha + 127) / 255;
                sum[2] += (pixel[0] * alpha + 127) / 255;
                sum[3] += alpha;
            }
        }
        if (++rowsSummed == factor) {
            const std::uint32_t count = factor * factor;
            std::uint8_t* out = decoded.bitmap.row(outY).data();
            for (std::size_t i = 0; i < sums.size(); ++i) out[i] = std::uint8_t((sums[i] + count / 2) / count);
            std::fill(sums.begin(), sums.end(), 0);
            rowsSummed = 0;
            ++outY;
        }
    }
    return decoded;
}

DecodedImage decodePng(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        throw ImageError(ImageError::Case::corruptData, std::string("png: ") + png.image.message);
    checkImageSize(png.image.width, png.image.height, pixelBudget);
    checkDataCanHoldRows(bytes, png.image.width, png.image.height, headerBitsPerPixel(bytes));
    png.image.format = PNG_FORMAT_RGBA;
    const PngSideData side = readSideData(bytes);
    DecodedImage decoded{
        Bitmap(int(png.image.width), int(png.image.height),
               {PixelLayout::rgba, AlphaMode::straight, side.colorSpace}),
        exifOrientation(side.exif)};
    if (!png_image_finish_read(&png.image, nullptr, decoded.bitmap.bytes().data(),
                               png_int_32(decoded.bitmap.bytesPerRow()), nullptr))
        throw ImageError(ImageError::Case::corruptData, std::string("png: ") + png.image.message);
    return decoded;
}

std::vector<std::uint8_t> encodePng(const Bitmap& rgba, bool fast) {
    PngImage png;
    png.image.width = png_uint_32(rgba.width());
    png.image.height = png_uint_32(rgba.height());
    png.image.format = PNG_FORMAT_RGBA;
    if (fast) png.image.flags |= PNG_IMAGE_FLAG_FAST;
    const auto stride = png_int_32(rgba.bytesPerRow());
    // Compressed once into room for the largest file the picture can make: asking for the size
    // first would compress it twice.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png.image);
    std::vector<std::uint8_t> out(size);
    if (size == 0 || !png_image_write_to_memory(&png.image, out.data(), &size, 0, rgba.bytes().data(),
                                                stride, nullptr))
        throw ImageError(ImageError::Case::encodingFailed, std::string("png: ") + png.image.message);
    out.resize(size);
    return out;
}

} // namespace tessaly::platform::codecs
