#pragma once

// Owners of FFmpeg's objects and its error text, shared by the media sources of this folder only
// (it includes FFmpeg's headers, so no header another module includes may include it).

#include "Platform/Foundation/RegularFile.hpp"
#include "Platform/Media/FFmpegLibrary.hpp"

extern "C" {
#include <libavutil/error.h>
}

#include <filesystem>
#include <memory>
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

// Opens a media file for reading (avformat_open_input), a regular file only. The file is opened
// without blocking and looked at first: a FIFO nobody writes, a device or a folder in a media
// file's place is refused at once instead of holding the thread in FFmpeg's reading for good.
// FFmpeg then opens the very file looked at, through its descriptor's name. Throws MediaError
// (unreadableFile) with the reason. The libraries must have been loaded.
inline std::unique_ptr<AVFormatContext, InputCloser> openRegularInput(const std::filesystem::path& path) {
    const RegularFile file = RegularFile::open(path);
    if (!file) throw MediaError(MediaError::Case::unreadableFile, file.problem(path));
    const std::string opensAs = "/proc/self/fd/" + std::to_string(file.descriptor());
    AVFormatContext* opened = nullptr;
    if (const int code = avformat_open_input(&opened, opensAs.c_str(), nullptr, nullptr); code < 0)
        throw MediaError(MediaError::Case::unreadableFile, path.string() + ": " + libraryMessage(code));
    return std::unique_ptr<AVFormatContext, InputCloser>(opened);
}

} // namespace tessaly::platform::ffmpeg
