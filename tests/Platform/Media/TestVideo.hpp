#pragma once

// Media files for tests, made with FFmpeg's libraries by the tests themselves.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {

namespace testVideoDetail {

inline void check(int status, const char* what) {
    if (status < 0) throw std::runtime_error(std::string("test video: ") + what);
}

inline void writePackets(AVCodecContext* codec, AVFormatContext* format, AVStream* stream) {
    AVPacket* packet = av_packet_alloc();
    while (avcodec_receive_packet(codec, packet) == 0) {
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        check(av_interleaved_write_frame(format, packet), "write frame");
    }
    av_packet_free(&packet);
}

} // namespace testVideoDetail

// Writes a small MPEG-4 video (any container FFmpeg picks from the file name) of `frames`
// frames at `framesPerSecond`, `paint` drawing each into an RGBA picture. Throws
// std::runtime_error on failure.
inline void writeTestVideo(const std::filesystem::path& path, int width, int height, int framesPerSecond,
                           std::size_t frames, const std::function<void(platform::Bitmap&, std::size_t)>& paint) {
    AVFormatContext* format = nullptr;
    using namespace testVideoDetail;
    check(avformat_alloc_output_context2(&format, nullptr, nullptr, path.c_str()), "container");
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!encoder) throw std::runtime_error("test video: no MPEG-4 encoder");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->time_base = {1, framesPerSecond};
    codec->framerate = {framesPerSecond, 1};
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->gop_size = 4;
    codec->max_b_frames = 0;
    codec->flags |= AV_CODEC_FLAG_QSCALE;
    codec->global_quality = FF_QP2LAMBDA * 2;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(codec, encoder, nullptr), "open encoder");
    check(avcodec_parameters_from_context(stream->codecpar, codec), "parameters");
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = codec->framerate;
    check(avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    check(avformat_write_header(format, nullptr), "header");

    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height,
                                        AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = width;
    frame->height = height;
    check(av_frame_get_buffer(frame, 0), "frame buffer");
    for (std::size_t i = 0; i < frames; ++i) {
        platform::Bitmap picture(width, height,
                                 {.layout = platform::PixelLayout::rgba,
                                  .alphaMode = platform::AlphaMode::straight});
        paint(picture, i);
        check(av_frame_make_writable(frame), "writable frame");
        const std::uint8_t* source[4] = {picture.bytes().data(), nullptr, nullptr, nullptr};
        const int strides[4] = {static_cast<int>(picture.bytesPerRow()), 0, 0, 0};
        sws_scale(scaler, source, strides, 0, height, frame->data, frame->linesize);
        frame->pts = static_cast<std::int64_t>(i);
        check(avcodec_send_frame(codec, frame), "encode");
        writePackets(codec, format, stream);
    }
    check(avcodec_send_frame(codec, nullptr), "flush");
    writePackets(codec, format, stream);
    check(av_write_trailer(format), "trailer");
    avio_closep(&format->pb);
    av_frame_free(&frame);
    sws_freeContext(scaler);
    avcodec_free_context(&codec);
    avformat_free_context(format);
}

// A video of one frame per colour, each frame filled with it.
inline void writeTestVideo(const std::filesystem::path& path, int width, int height, int framesPerSecond,
                           const std::vector<platform::Rgba8>& frameColours) {
    writeTestVideo(path, width, height, framesPerSecond, frameColours.size(),
                   [&](platform::Bitmap& picture, std::size_t frame) { picture.fill(frameColours[frame]); });
}

// Waits in real time (up to ten seconds) until `done` holds, running what a decoding thread posts
// to the main loop meanwhile. False when the time ran out.
inline bool waitForDecoding(platform::MainLoop& loop, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loop.runPending();
    }
    return true;
}

// Writes one second of 16-bit PCM silence as a WAV file: a media file without video.
inline void writeSilentWav(const std::filesystem::path& path) {
    const std::uint32_t rate = 8000, samples = rate, dataBytes = samples * 2;
    std::ofstream out(path, std::ios::binary);
    const auto put32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    put32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(16);
    put16(1);         // PCM
    put16(1);         // mono
    put32(rate);
    put32(rate * 2);  // bytes per second
    put16(2);         // bytes per frame
    put16(16);        // bits per sample
    out.write("data", 4);
    put32(dataBytes);
    const std::string silence(dataBytes, '\0');
    out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

} // namespace tessaly::testing
