#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <png.h>

#include <cstring>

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

// Frees the reader or writer's memory whatever happens.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

} // namespace

DecodedImage decodePng(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    PngImage png;
    if (!png_image_begin_read_from_memory(&png.image, bytes.data(), bytes.size()))
        throw ImageError(ImageError::Case::corruptData, std::string("png: ") + png.image.message);
    checkImageSize(png.image.width, png.image.height, pixelBudget);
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

std::vector<std::uint8_t> encodePng(const Bitmap& rgba) {
    PngImage png;
    png.image.width = png_uint_32(rgba.width());
    png.image.height = png_uint_32(rgba.height());
    png.image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    const auto stride = png_int_32(rgba.bytesPerRow());
    if (!png_image_write_to_memory(&png.image, nullptr, &size, 0, rgba.bytes().data(), stride,
                                   nullptr))
        throw ImageError(ImageError::Case::encodingFailed, std::string("png: ") + png.image.message);
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&png.image, out.data(), &size, 0, rgba.bytes().data(), stride,
                                   nullptr))
        throw ImageError(ImageError::Case::encodingFailed, std::string("png: ") + png.image.message);
    out.resize(size);
    return out;
}

} // namespace tessaly::platform::codecs
