/*
 * Opens FFmpeg's libraries at run time and fills the function pointers declared in the header.
 * requireLibraries() is the gate: the pointers are null until it has run, so it must return
 * normally before any of them is called. The outcome is kept as text, where empty means success.
 */
#include "Platform/Media/FFmpegLibrary.hpp"

#include "Platform/Foundation/RuntimeLibraries.hpp"

#include <string>

namespace tessaly::platform::ffmpeg {

namespace {

// The sonames of the libraries the headers above describe, from the headers' own major versions.
#define TESSALY_FFMPEG_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)

// Empty when every library opened and every function was found, else why not.
std::string loadOnce() {
    // The major version is part of each name because FFmpeg may change its structures between
    // majors, and the headers fix the layouts this program was built with. A
    // LIBAVUTIL_VERSION_MAJOR of 58 would give "libavutil.so.58".
    RuntimeLibraries libraries{TESSALY_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
                               TESSALY_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
                               TESSALY_FFMPEG_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR),
                               TESSALY_FFMPEG_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
                               TESSALY_FFMPEG_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
    // Inside this namespace the second argument is the pointer from the header, not FFmpeg's own
    // function. A newly used function needs both a declaration there and a line here: with the
    // declaration alone the code still links, but the call goes through a null pointer. The
    // compiler does not check the spelling in the string.
    libraries.bind("av_channel_layout_copy", av_channel_layout_copy);
    libraries.bind("av_channel_layout_default", av_channel_layout_default);
    libraries.bind("av_find_best_stream", av_find_best_stream);
    libraries.bind("av_frame_alloc", av_frame_alloc);
    libraries.bind("av_frame_apply_cropping", av_frame_apply_cropping);
    libraries.bind("av_frame_free", av_frame_free);
    libraries.bind("av_frame_get_buffer", av_frame_get_buffer);
    libraries.bind("av_frame_unref", av_frame_unref);
    libraries.bind("av_interleaved_write_frame", av_interleaved_write_frame);
    libraries.bind("av_log_set_level", av_log_set_level);
    libraries.bind("av_packet_alloc", av_packet_alloc);
    libraries.bind("av_packet_free", av_packet_free);
    libraries.bind("av_packet_rescale_ts", av_packet_rescale_ts);
    libraries.bind("av_packet_unref", av_packet_unref);
    libraries.bind("av_pix_fmt_desc_get", av_pix_fmt_desc_get);
    libraries.bind("av_read_frame", av_read_frame);
    libraries.bind("av_seek_frame", av_seek_frame);
    libraries.bind("av_strerror", av_strerror);
    libraries.bind("av_write_trailer", av_write_trailer);
    libraries.bind("avcodec_alloc_context3", avcodec_alloc_context3);
    libraries.bind("avcodec_find_decoder", avcodec_find_decoder);
    libraries.bind("avcodec_find_encoder", avcodec_find_encoder);
    libraries.bind("avcodec_flush_buffers", avcodec_flush_buffers);
    libraries.bind("avcodec_free_context", avcodec_free_context);
    libraries.bind("avcodec_open2", avcodec_open2);
    libraries.bind("avcodec_parameters_from_context", avcodec_parameters_from_context);
    libraries.bind("avcodec_parameters_to_context", avcodec_parameters_to_context);
    libraries.bind("avcodec_receive_frame", avcodec_receive_frame);
    libraries.bind("avcodec_receive_packet", avcodec_receive_packet);
    libraries.bind("avcodec_send_frame", avcodec_send_frame);
    libraries.bind("avcodec_send_packet", avcodec_send_packet);
    libraries.bind("avformat_alloc_output_context2", avformat_alloc_output_context2);
    libraries.bind("avformat_close_input", avformat_close_input);
    libraries.bind("avformat_find_stream_info", avformat_find_stream_info);
    libraries.bind("avformat_free_context", avformat_free_context);
    libraries.bind("avformat_new_stream", avformat_new_stream);
    libraries.bind("avformat_open_input", avformat_open_input);
    libraries.bind("avformat_write_header", avformat_write_header);
    libraries.bind("avio_closep", avio_closep);
    libraries.bind("avio_open", avio_open);
    // This variant takes AVChannelLayout values, the same type the av_channel_layout functions
    // bound above work on.
    libraries.bind("swr_alloc_set_opts2", swr_alloc_set_opts2);
    libraries.bind("swr_convert", swr_convert);
    libraries.bind("swr_free", swr_free);
    libraries.bind("swr_get_out_samples", swr_get_out_samples);
    libraries.bind("swr_init", swr_init);
    libraries.bind("sws_freeContext", sws_freeContext);
    libraries.bind("sws_getCachedContext", sws_getCachedContext);
    libraries.bind("sws_getContext", sws_getContext);
    libraries.bind("sws_scale", sws_scale);
    // Asked only after the last bind, so that the answer covers the lookups as well as the
    // opening.
    return libraries.failure();
}

#undef TESSALY_FFMPEG_SONAME

} // namespace

// The caller picks the error case, so reading and writing can each report a load failure as their
// own kind of error.
void requireLibraries(MediaError::Case failure) {
    // The language runs this initialiser once, and other threads arriving meanwhile wait for it. A
    // failure is remembered too: each later call throws again with the same text, without another
    // attempt at loading.
    static const std::string problem = loadOnce();
    if (!problem.empty())
        throw MediaError(failure, "the media libraries could not be loaded: " + problem);
}

} // namespace tessaly::platform::ffmpeg
