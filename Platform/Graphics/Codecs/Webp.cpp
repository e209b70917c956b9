/*
 * Decodes the first frame of a WebP container into an RGBA bitmap, shrunk on the way for a
 * thumbnail. The demuxer splits the container: the frame's bitstream goes to libwebp's decoder,
 * while the EXIF and ICCP chunks give orientation and colour space. Sizes are checked before the
 * bitmap is allocated, because they come from the data. Guards hold the demuxer and its iterators,
 * so an exception releases them too.
 */
#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace tessaly::platform::codecs {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// Zeroed at the start, because the destructor calls release even when no frame was fetched.
struct IteratorGuard {
    WebPIterator iterator{};
    ~IteratorGuard() { WebPDemuxReleaseIterator(&iterator); }
};

struct ChunkGuard {
    WebPChunkIterator iterator{};
    ~ChunkGuard() { WebPDemuxReleaseChunkIterator(&iterator); }
};

// Empty when the container has no such chunk. The span points into the container's bytes, and the
// guard must outlive its use.
std::span<const std::uint8_t> chunk(WebPDemuxer* demuxer, const char* fourcc, ChunkGuard& guard) {
    if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &guard.iterator)) return {};
    return {guard.iterator.chunk.bytes, guard.iterator.chunk.size};
}

} // namespace

DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget, int maxPixelSize,
                        std::int64_t wholeBudget) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemuxPartial(&data, &state));
    // A partial demuxer can also accept a cut-off file, so only the finished state lets decoding
    // go on.
    if (!demuxer || state != WEBP_DEMUX_DONE)
        throw ImageError(ImageError::Case::corruptData, "webp: damaged or truncated container");
    checkImageSize(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH),
                   WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT), pixelBudget);

    // An animation shows its first frame.
    IteratorGuard frame;
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame.iterator))
        throw ImageError(ImageError::Case::corruptData, "webp: no frame");
    const std::uint8_t* frameBytes = frame.iterator.fragment.bytes;
    const std::size_t frameSize = frame.iterator.fragment.size;
    int width = 0, height = 0;
    if (!WebPGetInfo(frameBytes, frameSize, &width, &height))
        throw ImageError(ImageError::Case::corruptData, "webp: unreadable frame header");
    // The bitmap is sized from this header, not from the canvas, so the canvas check above does
    // not cover it.
    checkImageSize(width, height, pixelBudget);
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(frameBytes, frameSize, &features) != VP8_STATUS_OK)
        throw ImageError(ImageError::Case::corruptData, "webp: unreadable frame header");
    // A lossless picture is decoded whole inside libwebp, whatever size comes out; a lossy one
    // row by row (its alpha plane whole, a byte a pixel).
    if (maxPixelSize > 0 && features.format != 1) checkImageSize(width, height, wholeBudget);

    ChunkGuard exifChunk, iccChunk;
    const auto exif = chunk(demuxer.get(), "EXIF", exifChunk);
    const auto icc = chunk(demuxer.get(), "ICCP", iccChunk);
    // A thumbnail is decoded straight to its size.
    int outWidth = width, outHeight = height;
    if (maxPixelSize > 0 && std::max(width, height) > maxPixelSize) {
        // With a limit of 512, 4000 x 3000 gives a scale of 0.128 and 512 x 384. The floor of 1
        // keeps a very thin picture from rounding to a side of 0.
        const double scale = double(maxPixelSize) / std::max(width, height);
        outWidth = std::max(1, int(std::lround(width * scale)));
        outHeight = std::max(1, int(std::lround(height * scale)));
    }
    DecodedImage decoded{Bitmap(outWidth, outHeight,
                                {PixelLayout::rgba, AlphaMode::straight,
                                 icc.empty() ? ColorSpace::sRGB : colorSpaceOfIccProfile(icc)}),
                         exifOrientation(exif)};
    Bitmap& bitmap = decoded.bitmap;
    WebPDecoderConfig config;
    // This fills in the defaults, so it must come before any option is set.
    if (!WebPInitDecoderConfig(&config)) throw ImageError(ImageError::Case::corruptData, "webp: decoder mismatch");
    if (outWidth != width || outHeight != height) {
        config.options.use_scaling = 1;
        config.options.scaled_width = outWidth;
        config.options.scaled_height = outHeight;
    }
    config.output.colorspace = MODE_RGBA;
    // The decoder writes straight into the bitmap's rows, and the bitmap keeps ownership of that
    // memory.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = bitmap.bytes().data();
    config.output.u.RGBA.stride = int(bitmap.bytesPerRow());
    config.output.u.RGBA.size = bitmap.bytes().size();
    const VP8StatusCode status = WebPDecode(frameBytes, frameSize, &config);
    // Released before the status is examined, so a failed decode frees it as well.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        throw ImageError(ImageError::Case::corruptData, "webp: damaged or truncated picture data");
    return decoded;
}

} // namespace tessaly::platform::codecs
