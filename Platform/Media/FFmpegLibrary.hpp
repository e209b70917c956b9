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

extern decltype(&::av_channel_layout_copy) av_channel_layout_copy;
extern decltype(&::av_channel_layout_default) av_channel_layout_default;
extern decltype(&::av_find_best_stream) av_find_best_stream;
extern decltype(&::av_frame_alloc) av_frame_alloc;
extern decltype(&::av_frame_apply_cropping) av_frame_apply_cropping;
extern decltype(&::av_frame_free) av_frame_free;
extern decltype(&::av_frame_get_buffer) av_frame_get_buffer;
extern decltype(&::av_frame_unref) av_frame_unref;
extern decltype(&::av_interleaved_write_frame) av_interleaved_write_frame;
extern decltype(&::av_log_set_level) av_log_set_level;
extern decltype(&::av_packet_alloc) av_packet_alloc;
extern decltype(&::av_packet_free) av_packet_free;
extern decltype(&::av_packet_rescale_ts) av_packet_rescale_ts;
extern decltype(&::av_packet_unref) av_packet_unref;
extern decltype(&::av_pix_fmt_desc_get) av_pix_fmt_desc_get;
extern decltype(&::av_read_frame) av_read_frame;
extern decltype(&::av_seek_frame) av_seek_frame;
extern decltype(&::av_strerror) av_strerror;
extern decltype(&::av_write_trailer) av_write_trailer;
extern decltype(&::avcodec_alloc_context3) avcodec_alloc_context3;
extern decltype(&::avcodec_find_decoder) avcodec_find_decoder;
extern decltype(&::avcodec_find_encoder) avcodec_find_encoder;
extern decltype(&::avcodec_flush_buffers) avcodec_flush_buffers;
extern decltype(&::avcodec_free_context) avcodec_free_context;
extern decltype(&::avcodec_open2) avcodec_open2;
extern decltype(&::avcodec_parameters_from_context) avcodec_parameters_from_context;
extern decltype(&::avcodec_parameters_to_context) avcodec_parameters_to_context;
extern decltype(&::avcodec_receive_frame) avcodec_receive_frame;
extern decltype(&::avcodec_receive_packet) avcodec_receive_packet;
extern decltype(&::avcodec_send_frame) avcodec_send_frame;
extern decltype(&::avcodec_send_packet) avcodec_send_packet;
extern decltype(&::avformat_alloc_output_context2) avformat_alloc_output_context2;
extern decltype(&::avformat_close_input) avformat_close_input;
extern decltype(&::avformat_find_stream_info) avformat_find_stream_info;
extern decltype(&::avformat_free_context) avformat_free_context;
extern decltype(&::avformat_new_stream) avformat_new_stream;
extern decltype(&::avformat_open_input) avformat_open_input;
extern decltype(&::avformat_write_header) avformat_write_header;
extern decltype(&::avio_closep) avio_closep;
extern decltype(&::avio_open) avio_open;
extern decltype(&::swr_alloc_set_opts2) swr_alloc_set_opts2;
extern decltype(&::swr_convert) swr_convert;
extern decltype(&::swr_free) swr_free;
extern decltype(&::swr_get_out_samples) swr_get_out_samples;
extern decltype(&::swr_init) swr_init;
extern decltype(&::sws_freeContext) sws_freeContext;
extern decltype(&::sws_getCachedContext) sws_getCachedContext;
extern decltype(&::sws_getContext) sws_getContext;
extern decltype(&::sws_scale) sws_scale;

} // namespace tessaly::platform::ffmpeg
