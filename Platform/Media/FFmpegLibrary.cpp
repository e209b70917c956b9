#include "Platform/Media/FFmpegLibrary.hpp"

#include <dlfcn.h>

#include <iterator>
#include <string>
#include <type_traits>

namespace tessaly::platform::ffmpeg {

decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
decltype(&::av_frame_apply_cropping) av_frame_apply_cropping = nullptr;
decltype(&::av_frame_free) av_frame_free = nullptr;
decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
decltype(&::av_frame_unref) av_frame_unref = nullptr;
decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
decltype(&::av_log_set_level) av_log_set_level = nullptr;
decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
decltype(&::av_packet_free) av_packet_free = nullptr;
decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;
decltype(&::av_packet_unref) av_packet_unref = nullptr;
decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get = nullptr;
decltype(&::av_read_frame) av_read_frame = nullptr;
decltype(&::av_seek_frame) av_seek_frame = nullptr;
decltype(&::av_strerror) av_strerror = nullptr;
decltype(&::av_write_trailer) av_write_trailer = nullptr;
decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
decltype(&::avcodec_find_encoder) avcodec_find_encoder = nullptr;
decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
decltype(&::avcodec_open2) avcodec_open2 = nullptr;
decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
decltype(&::avformat_close_input) avformat_close_input = nullptr;
decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
decltype(&::avformat_free_context) avformat_free_context = nullptr;
decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
decltype(&::avformat_open_input) avformat_open_input = nullptr;
decltype(&::avformat_write_header) avformat_write_header = nullptr;
decltype(&::avio_closep) avio_closep = nullptr;
decltype(&::avio_open) avio_open = nullptr;
decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
decltype(&::swr_convert) swr_convert = nullptr;
decltype(&::swr_free) swr_free = nullptr;
decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
decltype(&::swr_init) swr_init = nullptr;
decltype(&::sws_freeContext) sws_freeContext = nullptr;
decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
decltype(&::sws_getContext) sws_getContext = nullptr;
decltype(&::sws_scale) sws_scale = nullptr;

namespace {

// The sonames of the libraries the headers above describe, from the headers' own major versions.
#define TESSALY_FFMPEG_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
constexpr const char* kLibraries[] = {
    TESSALY_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
    TESSALY_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    TESSALY_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
    TESSALY_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    TESSALY_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
};
#undef TESSALY_FFMPEG_SONAME

// Empty when every library loaded and every function was found, else why not. The libraries
// stay loaded for the life of the process.
std::string loadOnce() {
    void* handles[std::size(kLibraries)] = {};
    for (std::size_t i = 0; i < std::size(kLibraries); ++i) {
        handles[i] = dlopen(kLibraries[i], RTLD_LAZY | RTLD_GLOBAL);
        if (!handles[i]) return dlerror();
    }
    std::string missing;
    const auto bind = [&](const char* name, auto& function) {
        void* symbol = nullptr;
        for (void* handle : handles)
            if (!symbol) symbol = dlsym(handle, name);
        if (!symbol && missing.empty()) missing = std::string("FFmpeg has no ") + name;
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(symbol);
    };
    bind("av_channel_layout_copy", av_channel_layout_copy);
    bind("av_channel_layout_default", av_channel_layout_default);
    bind("av_find_best_stream", av_find_best_stream);
    bind("av_frame_alloc", av_frame_alloc);
    bind("av_frame_apply_cropping", av_frame_apply_cropping);
    bind("av_frame_free", av_frame_free);
    bind("av_frame_get_buffer", av_frame_get_buffer);
    bind("av_frame_unref", av_frame_unref);
    bind("av_interleaved_write_frame", av_interleaved_write_frame);
    bind("av_log_set_level", av_log_set_level);
    bind("av_packet_alloc", av_packet_alloc);
    bind("av_packet_free", av_packet_free);
    bind("av_packet_rescale_ts", av_packet_rescale_ts);
    bind("av_packet_unref", av_packet_unref);
    bind("av_pix_fmt_desc_get", av_pix_fmt_desc_get);
    bind("av_read_frame", av_read_frame);
    bind("av_seek_frame", av_seek_frame);
    bind("av_strerror", av_strerror);
    bind("av_write_trailer", av_write_trailer);
    bind("avcodec_alloc_context3", avcodec_alloc_context3);
    bind("avcodec_find_decoder", avcodec_find_decoder);
    bind("avcodec_find_encoder", avcodec_find_encoder);
    bind("avcodec_flush_buffers", avcodec_flush_buffers);
    bind("avcodec_free_context", avcodec_free_context);
    bind("avcodec_open2", avcodec_open2);
    bind("avcodec_parameters_from_context", avcodec_parameters_from_context);
    bind("avcodec_parameters_to_context", avcodec_parameters_to_context);
    bind("avcodec_receive_frame", avcodec_receive_frame);
    bind("avcodec_receive_packet", avcodec_receive_packet);
    bind("avcodec_send_frame", avcodec_send_frame);
    bind("avcodec_send_packet", avcodec_send_packet);
    bind("avformat_alloc_output_context2", avformat_alloc_output_context2);
    bind("avformat_close_input", avformat_close_input);
    bind("avformat_find_stream_info", avformat_find_stream_info);
    bind("avformat_free_context", avformat_free_context);
    bind("avformat_new_stream", avformat_new_stream);
    bind("avformat_open_input", avformat_open_input);
    bind("avformat_write_header", avformat_write_header);
    bind("avio_closep", avio_closep);
    bind("avio_open", avio_open);
    bind("swr_alloc_set_opts2", swr_alloc_set_opts2);
    bind("swr_convert", swr_convert);
    bind("swr_free", swr_free);
    bind("swr_get_out_samples", swr_get_out_samples);
    bind("swr_init", swr_init);
    bind("sws_freeContext", sws_freeContext);
    bind("sws_getCachedContext", sws_getCachedContext);
    bind("sws_getContext", sws_getContext);
    bind("sws_scale", sws_scale);
    return missing;
}

} // namespace

void requireLibraries(MediaError::Case failure) {
    static const std::string problem = loadOnce();
    if (!problem.empty())
        throw MediaError(failure, "the media libraries could not be loaded: " + problem);
}

} // namespace tessaly::platform::ffmpeg
