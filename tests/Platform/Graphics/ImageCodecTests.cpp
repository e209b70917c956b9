/*
 * Exercises image encoding and decoding through pictures built in memory. Most tests start from a
 * four-colour bitmap, encode it, sometimes patch the bytes to add metadata, claim another size or
 * do damage, then decode and compare the colours at the quadrant centres. The helpers write raw
 * container bytes, so each has to keep lengths, byte order and checksums consistent, or a decoder
 * would reject the file for the wrong reason. Failures are told apart by the case an ImageError
 * carries. The memory tests run the decoder in a forked child and read its peak size back through
 * a pipe.
 */
#include "Platform/Graphics/ImageCodec.hpp"

#include "tests/Support/AllocatorQuarantine.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <cstring>
#include <fstream>
#include <functional>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace tessaly::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// All four are opaque, so the same values can be expected from jpeg, which has no alpha channel,
// and from straight or premultiplied bitmaps.
const Rgba8 kRed{220, 30, 30, 255}, kGreen{30, 200, 40, 255}, kBlue{30, 40, 210, 255},
    kYellow{240, 220, 20, 255};

// Four flat quadrants (red, green / blue, yellow), big enough that lossy codecs keep each
// quadrant's centre exact within a few levels.
Bitmap quadrants(int width = 64, int height = 32) {
    Bitmap bitmap(width, height, {PixelLayout::rgba, AlphaMode::straight});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // With an odd width or height the extra column or row falls to the right or bottom
            // quadrant, because the halves are split by integer division.
            const bool right = x >= width / 2, bottom = y >= height / 2;
            bitmap.setPixel(x, y, bottom ? (right ? kYellow : kBlue) : (right ? kGreen : kRed));
        }
    return bitmap;
}

void expectNear(Rgba8 actual, Rgba8 expected, int tolerance, const std::string& what) {
    EXPECT_NEAR(actual.r, expected.r, tolerance) << what;
    EXPECT_NEAR(actual.g, expected.g, tolerance) << what;
    EXPECT_NEAR(actual.b, expected.b, tolerance) << what;
    EXPECT_NEAR(actual.a, expected.a, tolerance) << what;
}

// The colours at the centres of the four quadrants, top-left, top-right, bottom-left,
// bottom-right.
std::array<Rgba8, 4> quadrantCentres(const Bitmap& bitmap) {
    const int w = bitmap.width(), h = bitmap.height();
    // For a 64 x 32 bitmap these are (16, 8), (48, 8), (16, 24) and (48, 24), as far as possible
    // from the edges where lossy codecs and scaling mix colours. Callers index the result as 0 to
    // 3 in this order.
    return {bitmap.pixel(w / 4, h / 4), bitmap.pixel(3 * w / 4, h / 4),
            bitmap.pixel(w / 4, 3 * h / 4), bitmap.pixel(3 * w / 4, 3 * h / 4)};
}

Bytes encodeWebpLossless(const Bitmap& rgba) {
    std::uint8_t* output = nullptr;
    // The row stride is passed separately from the width, so rows with padding would still be read
    // correctly.
    const std::size_t size = WebPEncodeLosslessRGBA(rgba.bytes().data(), rgba.width(),
                                                    rgba.height(), int(rgba.bytesPerRow()), &output);
    Bytes bytes(output, output + size);
    // The buffer was allocated by libwebp and has to go back through its own release function,
    // after the copy is made.
    WebPFree(output);
    return bytes;
}

Bytes encodeTiff(const Bitmap& rgba, int orientation = 1) {
    // The TIFF is written to a real file and read back, which spares this helper a set of memory
    // callbacks for libtiff.
    const testing::TemporaryDirectory folder;
    const auto path = folder / "picture.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgba.width());
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgba.height());
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    // Marks the fourth sample as straight alpha, matching the bitmap from quadrants(). Declared as
    // associated alpha, the same bytes would mean premultiplied colours.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // Rows go out from top to bottom, as LZW data has to be written in sequence. The orientation
    // tag does not change the stored order, only how a reader should turn it.
    for (int y = 0; y < rgba.height(); ++y)
        TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rgba.row(y).data()), std::uint32_t(y));
    // Closing writes out the pending data and the directory, so the file must not be read before
    // this.
    TIFFClose(tiff);
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// Webp takes its own path because encodeImage refuses to write it, which
// FilesAreWrittenWholeAndReadBack checks. The other formats that fall to the default are written
// at quality 0.95.
Bytes encodeIn(ImageFormat format, const Bitmap& rgba) {
    switch (format) {
    case ImageFormat::webp: return encodeWebpLossless(rgba);
    case ImageFormat::tiff: return encodeTiff(rgba);
    default: return encodeImage(rgba, format, {.quality = 0.95});
    }
}

// A TIFF structure holding only an orientation tag, as EXIF blocks are.
Bytes exifTiff(int orientation) {
    // The block is big-endian, 26 bytes in all: 8 of header, 2 of entry count, 12 for the entry
    // and 4 for the next offset. A SHORT sits in the first two bytes of the four-byte value field,
    // so the orientation is the second byte there and the rest is padding.
    return {'M', 'M', 0, 42, 0, 0, 0, 8,                   // header, first directory at 8
            0, 1,                                           // one entry
            0x01, 0x12, 0, 3, 0, 0, 0, 1,                   // orientation, SHORT, count 1
            0, std::uint8_t(orientation), 0, 0,             // value
            0, 0, 0, 0};                                    // no next directory
}

// An APP1 EXIF segment with that block, placed right after the JPEG's SOI.
Bytes withExifOrientation(Bytes jpeg, int orientation) {
    Bytes segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
    for (std::uint8_t byte : exifTiff(orientation)) segment.push_back(byte);
    // The length field counts itself and the payload but not the two marker bytes. Here the
    // segment has 10 + 26 = 36 bytes, so 34 is stored, high byte first.
    const std::size_t length = segment.size() - 2;
    segment[2] = std::uint8_t(length >> 8);
    segment[3] = std::uint8_t(length);
    jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
    return jpeg;
}

// A CMYK jpeg as print software writes it (Adobe marker, values stored inverted), one colour.
Bytes encodeCmykJpeg(std::array<std::uint8_t, 4> inverted) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    // The standard libjpeg error handler ends the process on a fatal error, so no return codes are
    // checked below.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer lets libjpeg allocate the output and replace it as it grows. The
    // pointer and size are final only after jpeg_finish_compress, and the memory then belongs to
    // the caller, who releases it with free.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = 16;
    info.image_height = 16;
    info.input_components = 4;
    info.in_color_space = JCS_CMYK;
    // The defaults depend on in_color_space, so that has to be set first. For CMYK input they keep
    // the file in CMYK and turn on the Adobe marker.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(16 * 4);
    for (int x = 0; x < 16; ++x) std::copy(inverted.begin(), inverted.end(), row.begin() + x * 4);
    while (info.next_scanline < 16) {
        // The same row is handed over 16 times; each call moves next_scanline on by one, which
        // ends the loop.
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The lossless webp repacked into the extended container with an EXIF chunk.
Bytes webpWithExif(const Bytes& simple, const Bytes& exif, int width, int height) {
    const auto put32 = [](Bytes& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    };
    const auto put24 = [](Bytes& out, std::uint32_t value) {
        for (int i = 0; i < 3; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    };
    // The input must be a simple webp with its image chunk at offset 12, right after RIFF, the
    // size and WEBP. Those 12 bytes are replaced by new ones, and an extended header goes in
    // before the image.
    Bytes body = {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'};
    // The extended header's payload is 10 bytes: 4 of flags, then 3 each for width and height.
    put32(body, 10);
    body.insert(body.end(), {0x08, 0, 0, 0}); // flags: EXIF present
    // Sizes are stored less one, so a width of 64 is written as 63.
    put24(body, std::uint32_t(width - 1));
    put24(body, std::uint32_t(height - 1));
    body.insert(body.end(), simple.begin() + 12, simple.end()); // the VP8L chunk
    body.insert(body.end(), {'E', 'X', 'I', 'F'});
    put32(body, std::uint32_t(exif.size()));
    body.insert(body.end(), exif.begin(), exif.end());
    // Chunks are padded to an even length, but the padding is not counted in the chunk's own size.
    // The 26-byte block from exifTiff needs none.
    if (exif.size() % 2) body.push_back(0);
    Bytes file = {'R', 'I', 'F', 'F'};
    // The RIFF size covers everything after itself, including the WEBP tag, and so equals the size
    // of the body.
    put32(file, std::uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// The CRC-32 that PNG chunks carry, worked out bit by bit. Inside this namespace the name hides
// zlib's function of the same name, so calls here take a pointer and a size without a starting
// value.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is mixed in only when the bit shifted out was 1.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    return ~crc;
}

struct NamedFormat {
    ImageFormat format;
    const char* name;
    int tolerance; // per channel, for the lossy formats
};
// A tolerance of 0 also marks a format as lossless: EveryFormatRoundTrips then compares whole
// bitmaps. Webp qualifies only because encodeIn uses the lossless encoder for it.
const NamedFormat kAllFormats[] = {{ImageFormat::png, "png", 0},   {ImageFormat::jpeg, "jpeg", 8},
                                   {ImageFormat::heic, "heic", 12}, {ImageFormat::webp, "webp", 0},
                                   {ImageFormat::tiff, "tiff", 0}};

TEST(ImageCodec, EveryFormatRoundTrips) {
    const Bitmap original = quadrants();
    for (const auto& [format, name, tolerance] : kAllFormats) {
        const Bytes bytes = encodeIn(format, original);
        EXPECT_EQ(sniffImageFormat(bytes), format) << name;
        const Bitmap decoded = decodeImage(bytes);
        ASSERT_EQ(decoded.width(), 64) << name;
        ASSERT_EQ(decoded.height(), 32) << name;
        // With no options given, the decoder has to deliver straight RGBA for every format,
        // including jpeg, which stores no alpha.
        EXPECT_EQ(decoded.format(), (BitmapFormat{PixelLayout::rgba, AlphaMode::straight}));
        const auto centres = quadrantCentres(decoded);
        // The order has to match the one quadrantCentres returns.
        const Rgba8 expected[] = {kRed, kGreen, kBlue, kYellow};
        for (int i = 0; i < 4; ++i) expectNear(centres[i], expected[i], tolerance, name);
        if (tolerance == 0) {
            EXPECT_EQ(decoded, original) << name << " is lossless";
        }
    }
    // A png written fast is as lossless.
    EXPECT_EQ(decodeImage(encodeImage(original, ImageFormat::png, {.fast = true})), original);
}

TEST(ImageCodec, LosslessFormatsKeepStraightAlphaAndPremultiplyOnRequest) {
    Bitmap translucent(4, 4, {PixelLayout::rgba, AlphaMode::straight});
    translucent.fill({200, 100, 50, 128});
    for (const auto& [format, name, tolerance] : kAllFormats) {
        // Jpeg cannot store the alpha that this test is about.
        if (format == ImageFormat::jpeg) continue;
        const Bytes bytes = encodeIn(format, translucent);
        const Bitmap drawable = decodeImage(
            bytes, {.layout = PixelLayout::bgra, .alphaMode = AlphaMode::premultiplied});
        // Premultiplying 200 by 128/255 gives 100.4, 100 gives 50.2 and 50 gives 25.1, hence 100,
        // 50 and 25. The extra level allows for a different rounding.
        expectNear(drawable.pixel(1, 1), {100, 50, 25, 128}, tolerance + 1, name);
        // Looks at the raw memory, since pixel() returns named channels whatever the layout. Pixel
        // 1 starts at byte 4 of the row, and in BGRA its first byte is blue.
        EXPECT_EQ(drawable.row(1)[4 + 0], drawable.pixel(1, 1).b) << name << ": BGRA in memory";
    }
}

TEST(ImageCodec, ExifOrientationTurnsThePictureUpright) {
    // Where the red quadrant (top-left in storage) ends up, and the upright size.
    struct Case { int orientation; int width, height; int redQuadrant; };
    // Encoded once, so that only the orientation tag differs between the cases.
    const Bytes jpeg = encodeImage(quadrants(), ImageFormat::jpeg, {.quality = 0.95});
    // Orientations 5 to 8 swap width and height. No two cases share both the size and the place of
    // the red quadrant, so mistaking one orientation for another fails at least one check. In case
    // 6 the picture turns clockwise and red moves from the top left to the top right, index 1.
    for (auto [orientation, width, height, redQuadrant] :
         {Case{1, 64, 32, 0}, Case{2, 64, 32, 1}, Case{3, 64, 32, 3}, Case{4, 64, 32, 2},
          Case{5, 32, 64, 0}, Case{6, 32, 64, 1}, Case{7, 32, 64, 3}, Case{8, 32, 64, 2}}) {
        const Bitmap upright = decodeImage(withExifOrientation(jpeg, orientation));
        EXPECT_EQ(upright.width(), width) << "orientation " << orientation;
        EXPECT_EQ(upright.height(), height) << "orientation " << orientation;
        expectNear(quadrantCentres(upright)[redQuadrant], kRed, 8,
                   "orientation " + std::to_string(orientation));
    }
    // Turned a quarter clockwise: green (top-right in storage) goes to the bottom right.
    const Bitmap tiff = decodeImage(encodeTiff(quadrants(), ORIENTATION_RIGHTTOP));
    EXPECT_EQ(tiff.width(), 32);
    // An exact comparison is possible here and for the webp below, because both files are lossless
    // and turning only moves pixels.
    EXPECT_EQ(quadrantCentres(tiff)[1], kRed);
    EXPECT_EQ(quadrantCentres(tiff)[3], kGreen);
    const Bitmap webp =
        decodeImage(webpWithExif(encodeWebpLossless(quadrants()), exifTiff(6), 64, 32));
    EXPECT_EQ(webp.width(), 32);
    EXPECT_EQ(quadrantCentres(webp)[1], kRed);
    EXPECT_EQ(quadrantCentres(webp)[3], kGreen);
}

TEST(ImageCodec, CmykJpegsComeOutAsRgb) {
    struct Case { std::array<std::uint8_t, 4> inverted; Rgba8 rgb; const char* name; };
    // Stored values are inverted, so 255 means no ink. The first case has full magenta and yellow
    // and no cyan or black, which prints as red. In the last one only black is present, at about
    // half, which leaves 128 in each channel.
    for (auto [inverted, rgb, name] : {Case{{255, 0, 0, 255}, {255, 0, 0, 255}, "red"},
                                       Case{{0, 255, 255, 255}, {0, 255, 255, 255}, "cyan"},
                                       Case{{255, 255, 255, 128}, {128, 128, 128, 255}, "half black"}}) {
        // Both layouts are tried because CMYK needs a conversion of its own, where red and blue
        // could be swapped for one layout only.
        for (PixelLayout layout : {PixelLayout::rgba, PixelLayout::bgra}) {
            const Bitmap decoded = decodeImage(encodeCmykJpeg(inverted), {.layout = layout});
            expectNear(decoded.pixel(8, 8), rgb, 3, name);
        }
    }
}

TEST(ImageCodec, ThumbnailsAreBoundedByTheirLongestSide) {
    const Bitmap wide = quadrants(600, 200);
    for (const auto& [format, name, tolerance] : kAllFormats) {
        const Bytes bytes = encodeIn(format, wide);
        // The longer side, 600, shrinks to 90, a factor of 0.15, so 200 becomes 30.
        const Bitmap thumbnail = decodeImage(bytes, {.maxPixelSize = 90});
        EXPECT_EQ(thumbnail.width(), 90) << name;
        EXPECT_EQ(thumbnail.height(), 30) << name;
        // Scaling may shift the colours a little more, so 4 levels are added to what the codec
        // itself may lose.
        expectNear(quadrantCentres(thumbnail)[0], kRed, tolerance + 4, name);
        expectNear(quadrantCentres(thumbnail)[3], kYellow, tolerance + 4, name);
        const Bitmap unchanged = decodeImage(bytes, {.maxPixelSize = 5000});
        EXPECT_EQ(unchanged.width(), 600) << name << ": a thumbnail never enlarges";
    }
}

// Wider than a 2-D surface can hold: a thumbnail is still the picture, not a transparent one.
TEST(ImageCodec, PanoramasBeyondTheSurfaceLimitScaleDown) {
    const Bitmap panorama = quadrants(40000, 64);
    const Bytes bytes = encodeImage(panorama, ImageFormat::png);
    const Bitmap thumbnail = decodeImage(bytes, {.maxPixelSize = 2000});
    EXPECT_EQ(thumbnail.width(), 2000);
    // The factor is 1/20, and 64 / 20 = 3.2 gives 3 rows. Only the first and last are sampled
    // below, as the middle one straddles the border between the quadrants.
    EXPECT_EQ(thumbnail.height(), 3);
    EXPECT_EQ(thumbnail.pixel(200, 0), kRed);
    EXPECT_EQ(thumbnail.pixel(1800, 2), kYellow);
    // Here the result itself stays very wide. The factor is 0.75, so the picture is 48 rows high
    // and row 40 lies in the bottom half.
    const Bitmap large = decodeImage(bytes, {.maxPixelSize = 30000});
    EXPECT_EQ(large.width(), 30000);
    EXPECT_EQ(large.pixel(29000, 40), kYellow);

    // The same for height: 33000 to 330 is a factor of 1/100, which leaves 4 columns, the last of
    // them in the right half.
    const Bitmap tall = quadrants(400, 33000);
    const Bitmap narrow = decodeImage(encodeImage(tall, ImageFormat::png), {.maxPixelSize = 330});
    EXPECT_EQ(narrow.height(), 330);
    EXPECT_EQ(narrow.width(), 4);
    EXPECT_EQ(narrow.pixel(3, 320), kYellow);
}

TEST(ImageCodec, DamagedDataThrowsInsteadOfCrashing) {
    const Bitmap original = quadrants(96, 64);
    for (const auto& [format, name, tolerance] : kAllFormats) {
        const Bytes bytes = encodeIn(format, original);
        for (const double kept : {0.05, 0.3, 0.6, 0.95}) {
            // Even with 95% of the bytes present the decoder has to throw, so a partly decoded
            // picture may not be returned as if it were whole.
            const Bytes cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * kept));
            EXPECT_THROW((void)decodeImage(cut), ImageError) << name << " cut to " << kept;
        }
        Bytes scrambled = bytes;
        // Starting a third of the way in leaves the beginning of the file intact, so the damage
        // mostly reaches the decoder instead of stopping at format detection. XOR with a nonzero
        // value changes every byte it touches.
        for (std::size_t i = scrambled.size() / 3; i < scrambled.size(); i += 7) scrambled[i] ^= 0x5A;
        try {
            (void)decodeImage(scrambled); // a codec may survive some damage; it must not crash
        } catch (const ImageError&) {
        }
    }
    Bytes withoutEndMarker = encodeImage(original, ImageFormat::jpeg);
    // The end marker is the last two bytes, so all the picture data is still there. This is the
    // one shortened file that must decode.
    withoutEndMarker.erase(withoutEndMarker.end() - 2, withoutEndMarker.end());
    EXPECT_EQ(decodeImage(withoutEndMarker).width(), 96) << "a jpeg missing only its end marker is whole";
    try {
        (void)decodeImage(Bytes{'h', 'e', 'l', 'l', 'o'});
        ADD_FAILURE() << "text decoded as a picture";
    } catch (const ImageError& error) {
        EXPECT_EQ(error.which, ImageError::Case::unsupportedFormat);
    }
}

// A png and a jpeg of the same pixels whose headers claim `width` x `height` (the png's CRC is
// made right, so only the size is wrong).
std::pair<Bytes, Bytes> claimingSize(std::uint16_t width, std::uint16_t height) {
    Bytes png = encodeImage(quadrants(), ImageFormat::png);
    // PNG sizes are four bytes, high byte first, at offsets 16 and 20. The arguments have 16 bits,
    // so the upper two bytes of each are cleared.
    for (std::size_t at : {16u, 20u}) png[at] = png[at + 1] = 0;
    png[18] = std::uint8_t(width >> 8), png[19] = std::uint8_t(width);
    png[22] = std::uint8_t(height >> 8), png[23] = std::uint8_t(height);
    // The checksum covers the chunk type and its 13 data bytes, 17 in all from offset 12, and is
    // stored right after them at 29.
    const std::uint32_t crc = crc32(png.data() + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = std::uint8_t(crc >> (24 - 8 * i));

    Bytes jpeg = encodeImage(quadrants(), ImageFormat::jpeg);
    // Looks for the baseline frame header, skipping the two bytes of SOI. After the marker come
    // two bytes of length and one of precision, then the height at 5 and the width at 7, the
    // reverse of the PNG order. The loop bound keeps the last write, at i + 8, inside the data.
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = std::uint8_t(height >> 8), jpeg[i + 6] = std::uint8_t(height);
            jpeg[i + 7] = std::uint8_t(width >> 8), jpeg[i + 8] = std::uint8_t(width);
            break;
        }
    return {png, jpeg};
}

TEST(ImageCodec, HugeSizesInHeadersAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        std::uint16_t width, height;
        DecodeOptions options;
        bool refused;
    };
    // The last two cases claim the same 12 million pixels. Only the caller's limit of 10 million
    // makes the first of them too large.
    const Case cases[] = {
        {"past the side limit", 60000, 60000, {}, true},
        // 130 megapixels from a few hundred bytes: seconds and half a gigabyte at full size.
        {"past the full-size budget", 62977, 2069, {}, true},
        {"past a budget of the caller's", 4000, 3000, {.maxPixels = 10'000'000}, true},
        {"within the budget (only the missing data fails)", 4000, 3000, {}, false},
    };
    for (const auto& c : cases) {
        const auto [png, jpeg] = claimingSize(c.width, c.height);
        for (const auto& [bytes, format] : {std::pair{png, "png"}, std::pair{jpeg, "jpeg"}}) {
            try {
                (void)decodeImage(bytes, c.options);
                EXPECT_FALSE(c.refused) << c.name << ", " << format << " decoded";
            } catch (const ImageError& error) {
                // Works in both directions: a refused case must fail as tooLarge, and one within
                // the budget must fail for some other reason, such as its missing pixel data.
                EXPECT_EQ(error.which == ImageError::Case::tooLarge, c.refused)
                    << c.name << ", " << format << ": " << error.what();
            }
        }
    }
}

// A chunk inserted into a png right after its header chunk.
Bytes withPngChunk(Bytes png, const char* type, const Bytes& data) {
    // The length is written into a single byte, so data may hold at most 255 bytes.
    Bytes chunk = {0, 0, 0, std::uint8_t(data.size()), std::uint8_t(type[0]), std::uint8_t(type[1]),
                   std::uint8_t(type[2]), std::uint8_t(type[3])};
    chunk.insert(chunk.end(), data.begin(), data.end());
    // Skips the four length bytes, which the checksum does not cover.
    const std::uint32_t crc = crc32(chunk.data() + 4, chunk.size() - 4);
    for (int i = 0; i < 4; ++i) chunk.push_back(std::uint8_t(crc >> (24 - 8 * i)));
    // 33 is the 8-byte signature plus the whole header chunk: 4 of length, 4 of type, 13 of data
    // and 4 of checksum. Colour chunks have to come before the picture data.
    png.insert(png.begin() + 33, chunk.begin(), chunk.end());
    return png;
}

TEST(ImageCodec, DisplayP3PicturesAreTaggedAndWrittenAsSRGB) {
    const Bytes png = encodeImage(quadrants(), ImageFormat::png);
    EXPECT_EQ(decodeImage(png).colorSpace(), ColorSpace::sRGB);
    // The inserted chunk is the only difference from the file checked above, so the colour space
    // can come from nowhere else.
    EXPECT_EQ(decodeImage(withPngChunk(png, "cICP", {12, 13, 0, 1})).colorSpace(),
              ColorSpace::displayP3);

    Bytes jpeg = encodeImage(quadrants(), ImageFormat::jpeg);
    // Joined from pieces because a zero byte inside a literal would end the string there. The two
    // ones say that this is part 1 of 1. What follows is no complete ICC profile, only text with
    // the name, and that has to be enough for the decoder.
    const std::string profile = std::string("ICC_PROFILE") + '\0' + '\1' + '\1' + "....desc Display P3";
    // The length counts its own two bytes: 33 of profile text give 35. Its high byte is fixed at
    // 0, so the text has to stay short.
    Bytes app2 = {0xFF, 0xE2, 0, std::uint8_t(profile.size() + 2)};
    app2.insert(app2.end(), profile.begin(), profile.end());
    jpeg.insert(jpeg.begin() + 2, app2.begin(), app2.end());
    EXPECT_EQ(decodeImage(jpeg).colorSpace(), ColorSpace::displayP3);

    // sRGB red written in P3 comes back as plain sRGB red.
    Bitmap p3(4, 4, {PixelLayout::rgba, AlphaMode::straight, ColorSpace::displayP3});
    // Written without conversion, these numbers would come back as they are, and red 234 would
    // miss the expected 255 by far more than the tolerance.
    p3.fill({234, 51, 35, 255});
    const Bitmap written = decodeImage(encodeImage(p3, ImageFormat::png));
    EXPECT_EQ(written.colorSpace(), ColorSpace::sRGB);
    expectNear(written.pixel(1, 1), {255, 0, 0, 255}, 2, "P3 converted on encoding");
}

TEST(ImageCodec, FilesAreWrittenWholeAndReadBack) {
    const testing::TemporaryDirectory folder;
    const Bitmap original = quadrants();
    writeImageFile(folder / "a.png", original, ImageFormat::png);
    EXPECT_EQ(decodeImageFile(folder / "a.png"), original);
    // Counts the entries of the folder; exactly one means that only a.png is there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1)
        << "no temporary file is left behind";
    EXPECT_THROW(writeImageFile(folder / "missing" / "a.png", original, ImageFormat::png), ImageError);
    EXPECT_THROW((void)decodeImageFile(folder / "nothing.png"), ImageError);
    EXPECT_THROW((void)encodeImage(original, ImageFormat::webp), ImageError);
}

// A real 11000 x 11000 grey PNG (a few hundred kilobytes), written row by row.
Bytes hugeGreyPng(std::uint32_t side) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto put32 = [&](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) png.push_back(std::uint8_t(value >> (24 - 8 * i)));
    };
    // Writes the length, then the type and data, then their checksum. The start is noted after the
    // length so that the checksum leaves it out.
    const auto chunk = [&](const char* type, const Bytes& data) {
        put32(std::uint32_t(data.size()));
        const std::size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(crc32(png.data() + start, png.size() - start));
    };
    Bytes header(13, 0);
    // Width and height are both set to side, high byte first. The fields left at zero include the
    // colour type, where 0 means grey.
    for (int i = 0; i < 4; ++i) header[i] = header[4 + i] = std::uint8_t(side >> (24 - 8 * i));
    header[8] = 8; // 8-bit grey, not interlaced
    chunk("IHDR", header);
    z_stream stream{};
    deflateInit(&stream, 9);
    // Each PNG row begins with a filter byte, left at 0 for no filter, which is why the row has
    // side + 1 bytes and the pixels start at index 1.
    Bytes row(side + 1, 0), compressed, piece(1 << 16);
    for (std::uint32_t y = 0; y < side; ++y) {
        // A ramp from black on the left to white on the right. Every row is the same, which is
        // what lets so many pixels compress into so small a file.
        for (std::uint32_t x = 1; x <= side; ++x) row[x] = std::uint8_t(x * 255 / side);
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        // Only the last row finishes the stream; the earlier ones let zlib hold data back for
        // better compression.
        const int flush = y + 1 == side ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output piece may mean that more is waiting, so deflate runs again
        // until it leaves room to spare. By then the row has been consumed and the buffer can be
        // reused.
        do {
            stream.next_out = piece.data();
            stream.avail_out = uInt(piece.size());
            deflate(&stream, flush);
            compressed.insert(compressed.end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    chunk("IDAT", compressed);
    chunk("IEND", {});
    return png;
}

// The peak resident size of a child process that runs `work`, in kilobytes; the child's exit
// status says whether `work` returned true.
std::pair<long, bool> peakKilobytesOf(const std::function<bool()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) return {-1, false};
    // The peak size of a process does not go down again, so measuring in this one would include
    // whatever earlier tests used. The child starts its own count.
    const pid_t child = ::fork();
    if (child == 0) {
        bool ok = false;
        // An exception from the work must not escape into the child's copy of the test runner, so
        // it is reported as false.
        try {
            ok = work();
        } catch (...) {
        }
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        // Both the peak and the answer travel through the pipe; the child exits with 0 whatever
        // the work returned.
        const long report[2] = {usage.ru_maxrss, ok ? 1L : 0L};
        (void)!::write(channel[1], report, sizeof report);
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent's write end is closed by now, so if the child dies without reporting, the read
    // returns 0 instead of blocking, and the result is -1 and false.
    long report[2] = {-1, 0};
    const auto got = ::read(channel[0], report, sizeof report);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (got != static_cast<ssize_t>(sizeof report)) return {-1, false};
    return {report[0], report[1] == 1};
}

// Picture bombs: a small file that decodes to a huge picture costs a thumbnail no more than its
// own size needs (a PNG is reduced row by row), or is refused before the memory is taken.
TEST(ImageCodec, ThumbnailsOfPictureBombsStayWithinTheirMemory) {
    if (testing::rerunWithoutAllocatorQuarantine()) return;
    const Bytes png = hugeGreyPng(11000);
    EXPECT_LT(png.size(), 2u << 20);
    const auto [pngPeak, pngThumbnailed] = peakKilobytesOf([&] {
        const Bitmap thumbnail = decodeImage(png, {.maxPixelSize = 512});
        // The ramp runs from left to right: column 500 of 512 is about 249 and column 10 about 5.
        // The two points also show that the thumbnail is neither blank nor transposed.
        return thumbnail.width() == 512 && thumbnail.height() == 512 && thumbnail.pixel(500, 10).r > 200 &&
               thumbnail.pixel(10, 500).r < 20;
    });
    EXPECT_TRUE(pngThumbnailed);
    // A failed measurement returns -1, which would pass the upper limit below.
    EXPECT_GT(pngPeak, 0);
    // Held whole at four bytes a pixel, 121 million pixels would take 484 million bytes, more than
    // twice this limit.
    EXPECT_LT(pngPeak, 200 * 1024) << "peak kilobytes for an 11000 x 11000 png";

    // A lossless WebP claiming 11000 x 11000 (its decoder holds every pixel, whatever comes out).
    Bytes webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'L', 0, 0, 0, 0, 0x2f};
    // The header packs width and height, each less one, into 14 bits apiece with the width lowest.
    // 10999 fits, as 14 bits reach 16383.
    const std::uint32_t bits = (11000 - 1) | (11000u - 1) << 14;
    for (int i = 0; i < 4; ++i) webp.push_back(std::uint8_t(bits >> (8 * i)));
    // One signature byte, 4 of size bits and 63 of filler make a chunk of 68 bytes, so no padding
    // is needed.
    webp.resize(webp.size() + 63, 0x55); // an even chunk size
    // The chunk size leaves out the 20 bytes before its payload, and the RIFF size leaves out the
    // first 8. With 88 bytes in all they are 68 and 80.
    const std::uint32_t chunkSize = std::uint32_t(webp.size() - 20), riffSize = std::uint32_t(webp.size() - 8);
    for (int i = 0; i < 4; ++i) webp[16 + i] = std::uint8_t(chunkSize >> (8 * i)), webp[4 + i] = std::uint8_t(riffSize >> (8 * i));
    try {
        (void)decodeImage(webp, {.maxPixelSize = 512});
    } catch (const ImageError& error) {
        // This first attempt runs in the test process so that a wrong error shows its message.
        // From the child only true or false comes back, and there a decode that succeeds counts as
        // a failure too.
        EXPECT_EQ(error.which, ImageError::Case::tooLarge) << error.what();
    }
    const auto [webpPeak, webpDecoded] = peakKilobytesOf([&] {
        try {
            (void)decodeImage(webp, {.maxPixelSize = 512});
        } catch (const ImageError& error) {
            return error.which == ImageError::Case::tooLarge;
        }
        return false;
    });
    EXPECT_TRUE(webpDecoded) << "a lossless webp bomb is refused as too large";
    EXPECT_LT(webpPeak, 200 * 1024) << "peak kilobytes for an 11000 x 11000 lossless webp";

    // A HEIC whose header claims 11000 x 11000: decoded whole, so refused for a thumbnail.
    Bytes heic = encodeImage(quadrants(), ImageFormat::heic);
    bool patched = false;
    // The size box holds its type, four bytes of version and flags, then width and height, 16
    // bytes from the type on. The loop does not stop at the first match, so every such box in the
    // file claims the same size.
    for (std::size_t i = 4; i + 16 <= heic.size(); ++i)
        if (std::memcmp(heic.data() + i, "ispe", 4) == 0) {
            for (int k = 0; k < 2; ++k)
                for (int b = 0; b < 4; ++b) heic[i + 8 + 4 * k + b] = std::uint8_t(11000u >> (24 - 8 * b));
            patched = true;
        }
    // Without a patched box the small original would simply decode, and the checks below would say
    // nothing about large pictures.
    ASSERT_TRUE(patched);
    const auto [heicPeak, heicRefused] = peakKilobytesOf([&] {
        try {
            (void)decodeImage(heic, {.maxPixelSize = 512});
        } catch (const ImageError& error) {
            return error.which == ImageError::Case::tooLarge;
        }
        return false;
    });
    EXPECT_TRUE(heicRefused);
    EXPECT_LT(heicPeak, 200 * 1024) << "peak kilobytes for an 11000 x 11000 heic";
}

// Whatever stands where a picture should be, reading it throws ImageError at once: a folder, a
// FIFO nobody writes to, a file that is not a picture.
TEST(ImageCodec, NonRegularFilesAreImageErrorsWithoutBlocking) {
    const testing::TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "folder.png");
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a decoder
    // that opened it that way would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((folder / "fifo.png").c_str(), 0600), 0);
    for (const auto* name : {"folder.png", "fifo.png"}) {
        try {
            (void)decodeImageFile(folder / name, {.maxPixelSize = 256});
            ADD_FAILURE() << name << " decoded";
        } catch (const ImageError& error) {
            // Both must be reported as unreadable files, not as an unsupported format.
            EXPECT_EQ(error.which, ImageError::Case::unreadableFile) << name << ": " << error.what();
        }
    }
}

TEST(ImageCodec, ExtensionsNameTheirFormats) {
    // The cases show that upper and lower case are treated alike, that a leading dot is accepted,
    // and that an extension such as gif yields no format instead of an error.
    struct Case { const char* extension; std::optional<ImageFormat> format; };
    for (auto [extension, format] :
         {Case{"png", ImageFormat::png}, Case{".JPG", ImageFormat::jpeg}, Case{"jpeg", ImageFormat::jpeg},
          Case{"HEIC", ImageFormat::heic}, Case{"webp", ImageFormat::webp}, Case{"tif", ImageFormat::tiff},
          Case{"tiff", ImageFormat::tiff}, Case{"gif", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(imageFormatForExtension(extension), format) << extension;
}

} // namespace
} // namespace tessaly::platform
