#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// libjpeg reports errors through a callback that must not return; it jumps back to the setjmp in
// the function that started the work. So every object with a destructor lives in a record made
// before setjmp, and nothing between setjmp and the end of the work keeps one alive across a
// libjpeg call. Our own errors in that stretch are thrown normally.

namespace tessaly::platform::codecs {

namespace {

struct ErrorManager {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
    bool reachedEnd = false; // the source ran dry and handed out an end marker of its own
    bool tooManyScans = false;
};

// A progressive picture is refined scan by scan, each going over the whole picture; real
// encoders write about ten. Past this many, the file is made to waste time.
constexpr int kMaxScans = 64;

// A progressive (or multi-scan) picture is held whole, as coefficients of two bytes each, before
// any row comes out: at most this many bytes a pixel of the budget for such pictures (4:2:0
// colour takes 3).
constexpr std::int64_t kCoefficientBytesPerPixel = 3;

void countScans(j_common_ptr info) {
    if (!info->is_decompressor) return;
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        errors->tooManyScans = true;
        std::longjmp(errors->jump, 1);
    }
}

[[noreturn]] void exitWithError(j_common_ptr info) {
    auto* errors = reinterpret_cast<ErrorManager*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings are usually ignorable (damage inside a file that libjpeg steps over), but compressed
// data that runs into the end of the bytes is a truncated file: libjpeg would pad it with grey
// and call it a success. A file that only lacks its end marker has every pixel and is fine.
void emitMessage(j_common_ptr info, int level) {
    const auto* errors = reinterpret_cast<const ErrorManager*>(info->err);
    if (level == -1 && info->err->msg_code == JWRN_HIT_MARKER && errors->reachedEnd)
        exitWithError(info);
}

// Reads from memory like jpeg_mem_src, but remembers when the bytes ran out.
struct MemorySource {
    jpeg_source_mgr manager{};
    ErrorManager* errors = nullptr;
};

constexpr JOCTET kEndMarker[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}
void termSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<MemorySource*>(info->src);
    source->errors->reachedEnd = true;
    source->manager.next_input_byte = kEndMarker;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillInput(info);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= std::size_t(count);
    }
}

void useMemorySource(jpeg_decompress_struct& info, MemorySource& source,
                     std::span<const std::uint8_t> bytes, ErrorManager& errors) {
    source.errors = &errors;
    source.manager.next_input_byte = bytes.data();
    source.manager.bytes_in_buffer = bytes.size();
    source.manager.init_source = initSource;
    source.manager.fill_input_buffer = fillInput;
    source.manager.skip_input_data = skipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = termSource;
    info.src = &source.manager;
}

void installErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.manager);
    errors.manager.error_exit = exitWithError;
    errors.manager.emit_message = emitMessage;
}

struct Decompressor {
    ErrorManager errors;
    MemorySource source;
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    bool created = false;
    DecodedImage decoded;
    ~Decompressor() {
        if (created) jpeg_destroy_decompress(&info);
    }
};

int scaleDenominatorFor(int width, int height, int maxPixelSize) {
    if (maxPixelSize <= 0) return 1;
    const int longest = std::max(width, height);
    int denominator = 1;
    // The largest reduction that still leaves at least maxPixelSize pixels on the longest side.
    while (denominator < 8 && (longest + denominator * 2 - 1) / (denominator * 2) >= maxPixelSize)
        denominator *= 2;
    return denominator;
}

// Adobe CMYK (stored inverted) to RGBA in place: each pixel's four bytes become R, G, B, 255.
void cmykToRgba(std::span<std::uint8_t> row, PixelLayout layout) {
    for (std::size_t i = 0; i + 3 < row.size(); i += 4) {
        const unsigned c = row[i], m = row[i + 1], yellow = row[i + 2], k = row[i + 3];
        const auto r = std::uint8_t(c * k / 255), g = std::uint8_t(m * k / 255),
                   b = std::uint8_t(yellow * k / 255);
        row[i] = layout == PixelLayout::rgba ? r : b;
        row[i + 1] = g;
        row[i + 2] = layout == PixelLayout::rgba ? b : r;
        row[i + 3] = 255;
    }
}

} // namespace

DecodedImage decodeJpeg(std::span<const std::uint8_t> bytes, int maxPixelSize, PixelLayout layout,
                        std::int64_t pixelBudget, std::int64_t wholeBudget) {
    Decompressor d;
    installErrors(d.errors);
    d.info.err = &d.errors.manager;
    if (setjmp(d.errors.jump)) {
        if (d.errors.tooManyScans)
            throw ImageError(ImageError::Case::tooLarge,
                             "jpeg: more than " + std::to_string(kMaxScans) + " scans");
        // A whole-picture buffer past max_memory_to_use asks for a backing store, which we have not.
        if (d.errors.manager.msg_code == JERR_NO_BACKING_STORE)
            throw ImageError(ImageError::Case::tooLarge,
                             "jpeg: a progressive picture of " + std::to_string(d.info.image_width) + " x " +
                                 std::to_string(d.info.image_height) + " is held whole, more than we decode");
        throw ImageError(ImageError::Case::corruptData, std::string("jpeg: ") + d.errors.message);
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = countScans;
    d.info.progress = &d.progress;
    // Only whole-picture buffers (the coefficients of a progressive picture) are held to this:
    // beyond it libjpeg fails for want of memory instead of taking it.
    d.info.mem->max_memory_to_use =
        long(std::min(std::min(wholeBudget, pixelBudget), kMaxImagePixels) * kCoefficientBytesPerPixel);
    useMemorySource(d.info, d.source, bytes, d.errors);
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
    checkImageSize(d.info.image_width, d.info.image_height, pixelBudget);
    const bool cmyk =
        d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
    d.info.out_color_space = cmyk ? JCS_CMYK
                                  : (layout == PixelLayout::rgba ? JCS_EXT_RGBA : JCS_EXT_BGRA);
    d.info.scale_num = 1;
    d.info.scale_denom =
        unsigned(scaleDenominatorFor(int(d.info.image_width), int(d.info.image_height), maxPixelSize));
    jpeg_start_decompress(&d.info);
    d.decoded.bitmap = Bitmap(int(d.info.output_width), int(d.info.output_height),
                              {layout, AlphaMode::straight, ColorSpace::sRGB});
    Bitmap& bitmap = d.decoded.bitmap;
    while (d.info.output_scanline < d.info.output_height) {
        const int first = int(d.info.output_scanline);
        JSAMPROW rows[4];
        const int wanted = std::min(4, bitmap.height() - first);
        for (int i = 0; i < wanted; ++i) rows[i] = bitmap.row(first + i).data();
        const int read = int(jpeg_read_scanlines(&d.info, rows, JDIMENSION(wanted)));
        if (cmyk)
            for (int i = 0; i < read; ++i) cmykToRgba(bitmap.row(first + i), layout);
    }
    for (jpeg_saved_marker_ptr marker = d.info.marker_list; marker; marker = marker->next) {
        const std::span<const std::uint8_t> data(marker->data, marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && data.size() > 6 && std::memcmp(data.data(), "Exif", 4) == 0)
            d.decoded.orientation = exifOrientation(data);
        if (marker->marker == JPEG_APP0 + 2 && data.size() > 14 &&
            std::memcmp(data.data(), "ICC_PROFILE", 11) == 0)
            d.decoded.bitmap.setColorSpace(colorSpaceOfIccProfile(data.subspan(14)));
    }
    jpeg_finish_decompress(&d.info);
    return std::move(d.decoded);
}

namespace {

struct Compressor {
    ErrorManager errors;
    jpeg_compress_struct info{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ~Compressor() {
        if (created) jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

} // namespace

std::vector<std::uint8_t> encodeJpeg(const Bitmap& rgba, double quality) {
    Compressor c;
    installErrors(c.errors);
    c.info.err = &c.errors.manager;
    if (setjmp(c.errors.jump))
        throw ImageError(ImageError::Case::encodingFailed, std::string("jpeg: ") + c.errors.message);
    jpeg_create_compress(&c.info);
    c.created = true;
    jpeg_mem_dest(&c.info, &c.buffer, &c.size);
    c.info.image_width = JDIMENSION(rgba.width());
    c.info.image_height = JDIMENSION(rgba.height());
    c.info.input_components = 4;
    c.info.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c.info);
    jpeg_set_quality(&c.info, int(std::lround(std::clamp(quality, 0.0, 1.0) * 99)) + 1, TRUE);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<std::uint8_t*>(rgba.row(int(c.info.next_scanline)).data());
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return {c.buffer, c.buffer + c.size};
}

} // namespace tessaly::platform::codecs
