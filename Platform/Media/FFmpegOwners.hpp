#pragma once

// Owners of FFmpeg's objects and its error text, shared by the media sources of this folder only
// (it includes FFmpeg's headers, so no header another module includes may include it).

#include "Platform/Media/FFmpegLibrary.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace tessaly::platform::ffmpeg {

// FFmpeg's own text for an error code.
inline std::string libraryMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// For std::unique_ptr: each releases one kind of object the way FFmpeg asks.
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

} // namespace tessaly::platform::ffmpeg
