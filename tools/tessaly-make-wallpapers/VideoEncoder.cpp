/*
 * Pulls bitmaps one index at a time from a callback, converts them to YUV 4:2:0, encodes them as
 * H.264 and muxes the packets into an MP4. The header can be written only once the codec is open,
 * the stream described and the file opened. After that, drain takes each frame through the encoder
 * to the file, and a last flushing drain must come before the trailer. The allocated FFmpeg
 * objects hang off one Owners value, so an exception midway still releases them.
 */
#include "VideoEncoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <stdexcept>
#include <string>

namespace {

void check(int status, const char* what) {
    if (status >= 0) return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(status, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

// The members start null, which the free functions accept, so the destructor also works after a
// setup that stopped halfway.
struct Owners {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    ~Owners() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // Freeing the context does not close its file, so the file is closed first.
        if (format && format->pb) avio_closep(&format->pb);
        avformat_free_context(format);
    }
};

void drain(Owners& o, AVStream* stream, bool flushing) {
    check(avcodec_send_frame(o.codec, flushing ? nullptr : o.frame), "sending a frame");
    while (true) {
        // One frame may yield no packet or several. EAGAIN means the encoder wants more input,
        // AVERROR_EOF that the flush is complete.
        const int status = avcodec_receive_packet(o.codec, o.packet);
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF) return;
        check(status, "encoding");
        // Writing the header may have given the stream a finer time base. With 1/12288, for
        // example, tick 1 at 24 frames per second becomes 512.
        av_packet_rescale_ts(o.packet, o.codec->time_base, stream->time_base);
        o.packet->stream_index = stream->index;
        // This takes over the packet's data and leaves the packet blank for the next receive.
        check(av_interleaved_write_frame(o.format, o.packet), "writing");
    }
}

} // namespace

void encodeVideo(const std::filesystem::path& path, int width, int height, int frameCount, int framesPerSecond,
                 const std::function<tessaly::platform::Bitmap(int index)>& frame) {
    Owners o;
    check(avformat_alloc_output_context2(&o.format, nullptr, "mp4", path.c_str()), "making the container");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!encoder) throw std::runtime_error("no H.264 encoder");
    AVStream* stream = avformat_new_stream(o.format, nullptr);
    o.codec = avcodec_alloc_context3(encoder);
    o.codec->width = width;
    o.codec->height = height;
    o.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    o.codec->time_base = {1, framesPerSecond};
    o.codec->framerate = {framesPerSecond, 1};
    o.codec->gop_size = framesPerSecond * 2;
    o.codec->thread_count = 1; // the same bytes on every build
    // Such containers keep the codec's parameter sets in their header, and the encoder has to know
    // before it is opened.
    if (o.format->oformat->flags & AVFMT_GLOBALHEADER) o.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(o.codec->priv_data, "preset", "medium", 0);
    av_opt_set(o.codec->priv_data, "crf", "26", 0);
    check(avcodec_open2(o.codec, encoder, nullptr), "opening the encoder");
    check(avcodec_parameters_from_context(stream->codecpar, o.codec), "describing the stream");
    stream->time_base = o.codec->time_base;
    check(avio_open(&o.format->pb, path.c_str(), AVIO_FLAG_WRITE), "opening the file");
    // Keep the file free of the encoder's version text, so builds agree byte for byte.
    o.format->flags |= AVFMT_FLAG_BITEXACT;
    check(avformat_write_header(o.format, nullptr), "writing the header");

    o.frame = av_frame_alloc();
    o.frame->format = o.codec->pix_fmt;
    o.frame->width = width;
    o.frame->height = height;
    check(av_frame_get_buffer(o.frame, 0), "making a frame");
    o.packet = av_packet_alloc();
    o.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                              nullptr, nullptr, nullptr);
    for (int index = 0; index < frameCount; ++index) {
        const auto picture = frame(index).converted(tessaly::platform::PixelLayout::bgra,
                                                    tessaly::platform::AlphaMode::premultiplied);
        const std::uint8_t* planes[] = {picture.bytes().data()};
        const int strides[] = {int(picture.bytesPerRow())};
        // The encoder may still hold a reference to the last picture's buffer; this gives the
        // frame its own copy then, so scaling does not overwrite it.
        check(av_frame_make_writable(o.frame), "reusing a frame");
        sws_scale(o.scaler, planes, strides, 0, height, o.frame->data, o.frame->linesize);
        o.frame->pts = index;
        drain(o, stream, false);
    }
    drain(o, stream, true);
    check(av_write_trailer(o.format), "finishing the file");
}
