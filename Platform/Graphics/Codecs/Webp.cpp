#include "Platform/Graphics/Codecs/CodecSupport.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace tessaly::platform::codecs {

namespace {

struct DemuxDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

struct IteratorGuard {
    WebPIterator iterator{};
    ~IteratorGuard() { WebPDemuxReleaseIterator(&iterator); }
};

struct ChunkGuard {
    WebPChunkIterator iterator{};
    ~ChunkGuard() { WebPDemuxReleaseChunkIterator(&iterator); }
};

std::span<const std::uint8_t> chunk(WebPDemuxer* demuxer, const char* fourcc, ChunkGuard& guard) {
    if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &guard.iterator)) return {};
    return {guard.iterator.chunk.bytes, guard.iterator.chunk.size};
}

} // namespace

DecodedImage decodeWebp(std::span<const std::uint8_t> bytes, std::int64_t pixelBudget) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state;
    std::unique_ptr<WebPDemuxer, DemuxDeleter> demuxer(WebPDemuxPartial(&data, &state));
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
    checkImageSize(width, height, pixelBudget);

    ChunkGuard exifChunk, iccChunk;
    const auto exif = chunk(demuxer.get(), "EXIF", exifChunk);
    const auto icc = chunk(demuxer.get(), "ICCP", iccChunk);
    DecodedImage decoded{Bitmap(width, height,
                                {PixelLayout::rgba, AlphaMode::straight,
                                 icc.empty() ? ColorSpace::sRGB : colorSpaceOfIccProfile(icc)}),
                         exifOrientation(exif)};
    Bitmap& bitmap = decoded.bitmap;
    if (!WebPDecodeRGBAInto(frameBytes, frameSize, bitmap.bytes().data(), bitmap.bytes().size(),
                            int(bitmap.bytesPerRow())))
        throw ImageError(ImageError::Case::corruptData, "webp: damaged or truncated picture data");
    return decoded;
}

} // namespace tessaly::platform::codecs
