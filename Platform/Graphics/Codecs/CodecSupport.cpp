/*
 * Checks a picture's size, reads its orientation and colour space from embedded metadata, and
 * turns or scales its pixels. exifOrientation yields the number that applyOrientation acts on, and
 * both treat 1 as nothing to do. Unusable metadata falls back to a default (orientation 1, sRGB),
 * while an unacceptable size or a failed scaling throws ImageError. Scaling runs through Cairo,
 * with a whole-number box reduction first when the source is too large for it. The functions keep
 * no changing state between calls.
 */
#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <cairo.h>

#include <algorithm>
#include <memory>
#include <cstring>
#include <string_view>

namespace tessaly::platform::codecs {

namespace {

// Builds the value byte by byte, so neither host byte order nor alignment matters. The caller must
// have checked that four bytes are there.
std::uint32_t read32(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                        std::uint32_t(p[2]) << 8 | p[3])
                     : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[1]) << 8 | p[0]);
}

std::uint16_t read16(const std::uint8_t* p, bool bigEndian) {
    return bigEndian ? std::uint16_t(p[0] << 8 | p[1]) : std::uint16_t(p[1] << 8 | p[0]);
}

bool containsText(std::span<const std::uint8_t> bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end(),
                       [](std::uint8_t a, char b) { return a == std::uint8_t(b); }) != bytes.end();
}

} // namespace

void checkImageSize(std::int64_t width, std::int64_t height, std::int64_t pixelBudget) {
    if (width <= 0 || height <= 0)
        throw ImageError(ImageError::Case::corruptData, "the picture has no pixels");
    // The sides are tested first, so the product is only formed from sides within kMaxImageSide. A
    // budget above kMaxImagePixels does not raise the limit.
    if (width > kMaxImageSide || height > kMaxImageSide ||
        width * height > std::min(pixelBudget, kMaxImagePixels))
        throw ImageError(ImageError::Case::tooLarge, "the picture is " + std::to_string(width) +
                                                         " x " + std::to_string(height) +
                                                         " pixels, more than we decode");
}

int exifOrientation(std::span<const std::uint8_t> exif) {
    // The length is given explicitly because the prefix ends in two zero bytes, which would
    // otherwise end the string early.
    constexpr std::string_view prefix("Exif\0\0", 6);
    if (exif.size() >= 6 && std::equal(prefix.begin(), prefix.end(), exif.begin(),
                                       [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }))
        exif = exif.subspan(6);
    // A TIFF header takes eight bytes: byte order mark, the number 42, and the offset of the first
    // directory.
    if (exif.size() < 8) return 1;
    bool bigEndian;
    if (exif[0] == 'M' && exif[1] == 'M') bigEndian = true;
    else if (exif[0] == 'I' && exif[1] == 'I') bigEndian = false;
    else return 1;
    if (read16(exif.data() + 2, bigEndian) != 42) return 1;
    // Held in 64 bits so that adding to an offset near the 32-bit maximum cannot wrap past the
    // bounds checks below.
    const std::uint64_t ifd = read32(exif.data() + 4, bigEndian);
    if (ifd + 2 > exif.size()) return 1;
    const unsigned count = read16(exif.data() + ifd, bigEndian);
    for (unsigned i = 0; i < count; ++i) {
        // Entries are 12 bytes each, after the two-byte count. With the directory at 8, entry 1
        // starts at 8 + 2 + 12 = 22 and needs 34 bytes of data.
        const std::uint64_t entry = ifd + 2 + std::uint64_t(i) * 12;
        if (entry + 12 > exif.size()) return 1;
        const std::uint8_t* p = exif.data() + entry;
        // 0x0112 is the TIFF orientation tag; other entries are skipped.
        if (read16(p, bigEndian) != 0x0112) continue;
        // Type SHORT, count 1: the value sits in the first two bytes of the value field.
        if (read16(p + 2, bigEndian) != 3) return 1;
        const int value = read16(p + 8, bigEndian);
        return value >= 1 && value <= 8 ? value : 1;
    }
    return 1;
}

// Walks the result and fetches each pixel from its place in the source, so every result pixel is
// written exactly once. Orientation 1 and values out of range return the source unchanged. Pixels
// must be four bytes wide.
Bitmap applyOrientation(Bitmap source, int orientation) {
    if (orientation < 2 || orientation > 8) return source;
    const int w = source.width(), h = source.height();
    const bool swaps = orientation >= 5;
    Bitmap result(swaps ? h : w, swaps ? w : h, source.format());
    for (int y = 0; y < result.height(); ++y) {
        std::uint8_t* out = result.row(y).data();
        for (int x = 0; x < result.width(); ++x) {
            int sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            // A quarter turn clockwise: for a 4 x 3 source the result is 3 x 4, its pixel (0, 0)
            // comes from source (0, 2), the bottom left, and (2, 0) from source (0, 0).
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            }
            std::memcpy(out + std::size_t(x) * 4, source.row(sy).data() + std::size_t(sx) * 4, 4);
        }
    }
    return result;
}

ColorSpace colorSpaceOfIccProfile(std::span<const std::uint8_t> profile) {
    // The description tag is ASCII ('desc') or UTF-16 big-endian ('mluc').
    static const std::string utf16("\0D\0i\0s\0p\0l\0a\0y\0 \0P\0\x33", 20);
    // Searches the raw bytes instead of parsing the tag table, so a match anywhere in the profile
    // counts.
    if (containsText(profile, "Display P3") || containsText(profile, utf16))
        return ColorSpace::displayP3;
    return ColorSpace::sRGB;
}

namespace {

// Cairo's image surfaces hold at most 32767 pixels a side, but its scaling (16.16 fixed point)
// fails well before that: sources are kept to this many pixels a side, results to kMaxScaledSide.
constexpr int kCairoMaxSide = 16384;
constexpr int kMaxScaledSide = 30000;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Wraps the bitmap's own memory without copying, so the bitmap must outlive the surface and keep
// its storage. resized also uses this to draw into its result.
Surface surfaceOver(const Bitmap& bitmap) {
    // Cairo only reads a source surface; the cast does not lead to writes.
    Surface surface(cairo_image_surface_create_for_data(
        const_cast<std::uint8_t*>(bitmap.bytes().data()), CAIRO_FORMAT_ARGB32, bitmap.width(),
        bitmap.height(), int(bitmap.bytesPerRow())));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw ImageError(ImageError::Case::tooLarge,
                         std::string("the picture cannot be scaled: ") +
                             cairo_status_to_string(cairo_surface_status(surface.get())));
    return surface;
}

// Averages each factorX x factorY block of premultiplied pixels into one (the last partial
// blocks are left out).
Bitmap boxReduced(const Bitmap& source, int factorX, int factorY) {
    const int width = std::max(1, source.width() / factorX);
    const int height = std::max(1, source.height() / factorY);
    Bitmap result(width, height, source.format());
    std::vector<std::uint32_t> sums(std::size_t(width) * 4);
    for (int y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        int rows = 0;
        // Counts the rows really added, so the average stays right when the source is shorter than
        // one block.
        for (int sy = y * factorY; sy < std::min(source.height(), (y + 1) * factorY); ++sy, ++rows) {
            const std::uint8_t* in = source.row(sy).data();
            for (int x = 0; x < width; ++x)
                for (int sx = x * factorX; sx < std::min(source.width(), (x + 1) * factorX); ++sx)
                    for (int c = 0; c < 4; ++c) sums[std::size_t(x) * 4 + c] += in[std::size_t(sx) * 4 + c];
        }
        std::uint8_t* out = result.row(y).data();
        for (int x = 0; x < width; ++x) {
            const int columns = std::min(source.width(), (x + 1) * factorX) - x * factorX;
            const std::uint32_t count = std::uint32_t(std::max(1, columns * rows));
            // Adding half the count rounds to nearest: a sum of 10 over 4 pixels gives (10 + 2) /
            // 4 = 3.
            for (int c = 0; c < 4; ++c)
                out[std::size_t(x) * 4 + c] = std::uint8_t((sums[std::size_t(x) * 4 + c] + count / 2) / count);
        }
    }
    return result;
}

} // namespace

Bitmap resized(const Bitmap& source, int width, int height) {
    if (width > kMaxScaledSide || height > kMaxScaledSide)
        throw ImageError(ImageError::Case::tooLarge, "the picture cannot be scaled to more than " +
                                                         std::to_string(kMaxScaledSide) + " pixels a side");
    // Cairo cannot scale a picture beyond its side limit: reduce it first by whole factors, no
    // further than the wanted size and at least to the limit.
    if (source.width() > kCairoMaxSide || source.height() > kCairoMaxSide) {
        const auto factor = [](int from, int to) {
            // The last term is the limit division rounded up, so one reduction suffices and the
            // recursion goes one level deep. From 40000 to 1000 the factor is max(1, 40, 3) = 40;
            // from 20000 to 15000 it is max(1, 1, 2) = 2, and Cairo then enlarges 10000 to 15000.
            return std::max({1, from / std::max(1, to), (from + kCairoMaxSide - 1) / kCairoMaxSide});
        };
        return resized(boxReduced(source, factor(source.width(), width), factor(source.height(), height)),
                       width, height);
    }
    Bitmap result(width, height, source.format());
    const Surface from = surfaceOver(source);
    const Surface to = surfaceOver(result);
    cairo_t* cr = cairo_create(to.get());
    // Must precede setting the source: Cairo fixes a pattern to the transform in force at that
    // moment.
    cairo_scale(cr, double(width) / source.width(), double(height) / source.height());
    cairo_set_source_surface(cr, from.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // Without padding, the filter would mix in transparency from beyond the picture and fade its
    // edges.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    // Read before the context is destroyed. Cairo keeps the first error, so one check covers all
    // the calls above.
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS)
        throw ImageError(ImageError::Case::tooLarge,
                         std::string("the picture cannot be scaled: ") + cairo_status_to_string(status));
    // Completes pending drawing so the bitmap's memory holds the final pixels.
    cairo_surface_flush(to.get());
    return result;
}

} // namespace tessaly::platform::codecs
