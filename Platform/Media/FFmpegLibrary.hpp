#pragma once

// FFmpeg's functions, for the media sources of this folder alone. FFmpeg's libraries (with the
// hundred-odd codec and protocol libraries they need) are not linked to the program but loaded
// the first time a sound or video file is read or written: loading and relocating them cost
// about as long as the rest of a start, and many runs play nothing. Each function the sources
// call is a pointer here under FFmpeg's own name; the sources use this namespace, so their calls
// by those names go through the pointers (a call the list misses fails to link, as FFmpeg is not
// linked). FFmpeg's headers still give the types.

#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace tessaly::platform::ffmpeg {

// Loads the libraries and fills the pointers below, once per process (any thread). Throws
// MediaError with `failure` as its case when they cannot be loaded, saying why.
void requireLibraries(MediaError::Case failure);

inline decltype(&::av_channel_layout_copy) av_channel_layout_copy = nullptr;
inline decltype(&::av_channel_layout_default) av_channel_layout_default = nullptr;
inline decltype(&::av_find_best_stream) av_find_best_stream = nullptr;
inline decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
inline decltype(&::av_frame_apply_cropping) av_frame_apply_cropping = nullptr;
inline decltype(&::av_frame_free) av_frame_free = nullptr;
inline decltype(&::av_frame_get_buffer) av_frame_get_buffer = nullptr;
inline decltype(&::av_frame_unref) av_frame_unref = nullptr;
inline decltype(&::av_interleaved_write_frame) av_interleaved_write_frame = nullptr;
inline decltype(&::av_log_set_level) av_log_set_level = nullptr;
inline decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
inline decltype(&::av_packet_free) av_packet_free = nullptr;
inline decltype(&::av_packet_rescale_ts) av_packet_rescale_ts = nullptr;
inline decltype(&::av_packet_unref) av_packet_unref = nullptr;
inline decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get = nullptr;
inline decltype(&::av_read_frame) av_read_frame = nullptr;
inline decltype(&::av_seek_frame) av_seek_frame = nullptr;
inline decltype(&::av_strerror) av_strerror = nullptr;
inline decltype(&::av_write_trailer) av_write_trailer = nullptr;
inline decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
inline decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
inline decltype(&::avcodec_find_encoder) avcodec_find_encoder = nullptr;
inline decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
inline decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
inline decltype(&::avcodec_open2) avcodec_open2 = nullptr;
inline decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context = nullptr;
inline decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context = nullptr;
inline decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
inline decltype(&::avcodec_receive_packet) avcodec_receive_packet = nullptr;
inline decltype(&::avcodec_send_frame) avcodec_send_frame = nullptr;
inline decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
inline decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2 = nullptr;
inline decltype(&::avformat_close_input) avformat_close_input = nullptr;
inline decltype(&::avformat_find_stream_info) avformat_find_stream_info = nullptr;
inline decltype(&::avformat_free_context) avformat_free_context = nullptr;
inline decltype(&::avformat_new_stream) avformat_new_stream = nullptr;
inline decltype(&::avformat_open_input) avformat_open_input = nullptr;
inline decltype(&::avformat_write_header) avformat_write_header = nullptr;
inline decltype(&::avio_closep) avio_closep = nullptr;
inline decltype(&::avio_open) avio_open = nullptr;
inline decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2 = nullptr;
inline decltype(&::swr_convert) swr_convert = nullptr;
inline decltype(&::swr_free) swr_free = nullptr;
inline decltype(&::swr_get_out_samples) swr_get_out_samples = nullptr;
inline decltype(&::swr_init) swr_init = nullptr;
inline decltype(&::sws_freeContext) sws_freeContext = nullptr;
inline decltype(&::sws_getCachedContext) sws_getCachedContext = nullptr;
inline decltype(&::sws_getContext) sws_getContext = nullptr;
inline decltype(&::sws_scale) sws_scale = nullptr;

} // namespace tessaly::platform::ffmpeg
