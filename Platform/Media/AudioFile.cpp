#include "Platform/Media/AudioFile.hpp"

#include "Platform/Media/FFmpegOwners.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>

namespace tessaly::platform {

// FFmpeg's functions by their own names, loaded with the first file read or written.
using namespace ffmpeg;

namespace {

using ffmpeg::CodecFreer;
using ffmpeg::FrameFreer;
using ffmpeg::libraryMessage;
using ffmpeg::PacketFreer;

struct OutputFreer {
    void operator()(AVFormatContext* context) const {
        if (context->pb) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using Input = std::unique_ptr<AVFormatContext, ffmpeg::InputCloser>;

struct OpenedInput {
    Input format;
    int stream = -1;
};

// Loads the libraries (or throws MediaError with `failure`), then keeps their own chatter
// (encoder statistics, probing notes) out of the program's output; our errors carry their
// messages.
void useLibraries(MediaError::Case failure) {
    requireLibraries(failure);
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_ERROR);
        return true;
    }();
    (void)quiet;
}

OpenedInput openInput(const std::filesystem::path& file) {
    useLibraries(MediaError::Case::unreadableFile);
    Input format = ffmpeg::openRegularInput(file);
    if (const int code = avformat_find_stream_info(format.get(), nullptr); code < 0)
        throw MediaError(MediaError::Case::unreadableFile,
                         file.string() + ": " + libraryMessage(code));
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0) throw MediaError(MediaError::Case::noAudioStream, file.string() + ": no audio");
    return {std::move(format), stream};
}

AudioFormat formatOf(const AVCodecParameters& parameters) {
    return {.sampleRate = static_cast<double>(parameters.sample_rate),
            .channelCount = parameters.ch_layout.nb_channels};
}

// Appends the planar float samples of one converted block to the buffer.
void append(AudioBuffer& buffer, float* const* planes, int frames) {
    for (std::size_t channel = 0; channel < buffer.channels.size(); ++channel)
        buffer.channels[channel].insert(buffer.channels[channel].end(), planes[channel],
                                        planes[channel] + frames);
}

} // namespace

AudioFormat AudioFile::processingFormat(const std::filesystem::path& file) {
    const auto input = openInput(file);
    return formatOf(*input.format->streams[input.stream]->codecpar);
}

AudioBuffer AudioFile::read(const std::filesystem::path& file, double maximumSeconds) {
    const auto input = openInput(file);
    const AVCodecParameters& parameters = *input.format->streams[input.stream]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters.codec_id);
    if (!codec)
        throw MediaError(MediaError::Case::unsupportedCodec, file.string() + ": no decoder");
    std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), &parameters) < 0)
        throw MediaError(MediaError::Case::unsupportedCodec,
                         file.string() + ": decoder setup failed");
    if (const int code = avcodec_open2(decoder.get(), codec, nullptr); code < 0)
        throw MediaError(MediaError::Case::unsupportedCodec,
                         file.string() + ": " + libraryMessage(code));

    AudioBuffer buffer{.format = formatOf(parameters)};
    const int channels = buffer.format.channelCount;
    const int rate = static_cast<int>(buffer.format.sampleRate);
    if (channels <= 0 || rate <= 0)
        throw MediaError(MediaError::Case::unreadableFile,
                         file.string() + ": no sample rate or channels");
    buffer.channels.resize(static_cast<std::size_t>(channels));
    const double maximumFrames = maximumSeconds > 0 ? maximumSeconds * rate : 0;

    // Everything is converted to planar float at the file's own rate and layout.
    SwrContext* rawResampler = nullptr;
    if (const int code = swr_alloc_set_opts2(&rawResampler, &decoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                             rate, &decoder->ch_layout, decoder->sample_fmt,
                                             decoder->sample_rate, 0, nullptr);
        code < 0)
        throw MediaError(MediaError::Case::unsupportedCodec,
                         file.string() + ": " + libraryMessage(code));
    std::unique_ptr<SwrContext, ResamplerFreer> resampler(rawResampler);
    if (const int code = swr_init(resampler.get()); code < 0)
        throw MediaError(MediaError::Case::unsupportedCodec,
                         file.string() + ": " + libraryMessage(code));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    std::vector<std::vector<float>> scratch(static_cast<std::size_t>(channels));
    std::vector<float*> planes(static_cast<std::size_t>(channels));

    const auto convert = [&](const AVFrame* decoded) {
        const int capacity =
            swr_get_out_samples(resampler.get(), decoded ? decoded->nb_samples : 0);
        if (capacity <= 0) return;
        for (int channel = 0; channel < channels; ++channel) {
            scratch[channel].resize(static_cast<std::size_t>(capacity));
            planes[channel] = scratch[channel].data();
        }
        const int frames = swr_convert(
            resampler.get(), reinterpret_cast<std::uint8_t**>(planes.data()), capacity,
            decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
            decoded ? decoded->nb_samples : 0);
        if (frames < 0)
            throw MediaError(MediaError::Case::unreadableFile,
                             file.string() + ": " + libraryMessage(frames));
        if (maximumFrames > 0 &&
            static_cast<double>(buffer.frameLength()) + frames > maximumFrames)
            throw MediaError(MediaError::Case::tooLong,
                             file.string() + ": longer than " +
                                 std::to_string(static_cast<long long>(maximumSeconds)) + " s");
        append(buffer, planes.data(), frames);
    };
    const auto drain = [&] {
        while (true) {
            const int code = avcodec_receive_frame(decoder.get(), frame.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
            if (code < 0)
                throw MediaError(MediaError::Case::unreadableFile,
                                 file.string() + ": " + libraryMessage(code));
            convert(frame.get());
            av_frame_unref(frame.get());
        }
    };

    while (av_read_frame(input.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == input.stream) {
            const int code = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (code < 0 && code != AVERROR(EAGAIN))
                throw MediaError(MediaError::Case::unreadableFile,
                                 file.string() + ": " + libraryMessage(code));
            drain();
        } else {
            av_packet_unref(packet.get());
        }
    }
    avcodec_send_packet(decoder.get(), nullptr);
    drain();
    convert(nullptr);
    return buffer;
}

void AudioFile::writeM4a(const std::filesystem::path& file, const AudioBuffer& buffer,
                         int bitsPerSecond) {
    // The container is chosen by the name's extension, so the partial file keeps it.
    const auto partial =
        file.parent_path() / (file.stem().string() + ".partial" + file.extension().string());
    // Nothing half-written is left behind: the partial file goes with the error.
    const auto fail = [&](const std::string& what) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw MediaError(MediaError::Case::encodeFailed, file.string() + ": " + what);
    };
    useLibraries(MediaError::Case::encodeFailed);
    const int channels = buffer.format.channelCount;
    if (channels <= 0 || static_cast<int>(buffer.channels.size()) != channels)
        fail("the buffer has no channels");
    for (const auto& channel : buffer.channels)
        if (channel.size() != buffer.frameLength()) fail("the buffer's channels differ in length");

    AVFormatContext* rawOutput = nullptr;
    if (const int code =
            avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", partial.c_str());
        code < 0)
        fail(libraryMessage(code));
    std::unique_ptr<AVFormatContext, OutputFreer> output(rawOutput);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) fail("no AAC encoder");
    std::unique_ptr<AVCodecContext, CodecFreer> encoder(avcodec_alloc_context3(codec));
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = static_cast<int>(buffer.format.sampleRate);
    av_channel_layout_default(&encoder->ch_layout, channels);
    encoder->bit_rate = static_cast<std::int64_t>(bitsPerSecond) * channels;
    encoder->time_base = AVRational{1, encoder->sample_rate};
    if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const int code = avcodec_open2(encoder.get(), codec, nullptr); code < 0)
        fail(libraryMessage(code));

    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream) fail("no stream");
    stream->time_base = encoder->time_base;
    if (const int code = avcodec_parameters_from_context(stream->codecpar, encoder.get()); code < 0)
        fail(libraryMessage(code));
    if (const int code = avio_open(&output->pb, partial.c_str(), AVIO_FLAG_WRITE); code < 0)
        fail(libraryMessage(code));
    if (const int code = avformat_write_header(output.get(), nullptr); code < 0)
        fail(libraryMessage(code));

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const auto writePackets = [&] {
        while (true) {
            const int code = avcodec_receive_packet(encoder.get(), packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
            if (code < 0) fail(libraryMessage(code));
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (const int written = av_interleaved_write_frame(output.get(), packet.get());
                written < 0)
                fail(libraryMessage(written));
        }
    };

    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    const auto total = static_cast<std::int64_t>(buffer.frameLength());
    for (std::int64_t start = 0; start < total; start += frameSize) {
        const int count = static_cast<int>(std::min<std::int64_t>(frameSize, total - start));
        av_frame_unref(frame.get());
        frame->nb_samples = count;
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        if (const int code = av_frame_get_buffer(frame.get(), 0); code < 0)
            fail(libraryMessage(code));
        for (int channel = 0; channel < channels; ++channel)
            std::copy_n(buffer.channels[channel].data() + start, count,
                        reinterpret_cast<float*>(frame->extended_data[channel]));
        frame->pts = start;
        if (const int code = avcodec_send_frame(encoder.get(), frame.get()); code < 0)
            fail(libraryMessage(code));
        writePackets();
    }
    avcodec_send_frame(encoder.get(), nullptr);
    writePackets();
    if (const int code = av_write_trailer(output.get()); code < 0) fail(libraryMessage(code));
    avio_closep(&output->pb);
    std::error_code error;
    std::filesystem::rename(partial, file, error);
    if (error) {
        std::filesystem::remove(partial, error);
        fail("could not be moved into place");
    }
}

} // namespace tessaly::platform
