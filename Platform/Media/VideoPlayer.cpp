#include "Platform/Media/VideoPlayer.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Media/FFmpegOwners.hpp"
#include "Platform/Media/MediaError.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tessaly::platform {

// FFmpeg's functions by their own names, loaded with the first video opened.
using namespace ffmpeg;

namespace {

using ffmpeg::CodecFreer;
using ffmpeg::FrameFreer;
using ffmpeg::libraryMessage;
using ffmpeg::PacketFreer;

struct ScalerFreer {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};

// Frames decoded ahead of time; enough to ride out a slow frame without holding much memory.
constexpr std::size_t kFramesAhead = 3;
// Pixels kept for decoding into: enough for the frames waiting, the one on show and one held by
// whoever draws it.
constexpr std::size_t kPooledPictures = kFramesAhead + 2;
// A frame counts as due this much before its time, so that clock steps of exactly one frame
// time never miss it by a rounding error.
constexpr double kDueSlack = 1e-3;

// A picture for libswscale to write into. Converting without scaling, it writes each row in
// steps of 16 pixels, past the end of a row of another width (into the next row, and past the
// picture at the last): rows are kept a whole number of steps apart.
Bitmap convertiblePicture(int width, int height) {
    constexpr int kStep = 16;
    const std::size_t bytesPerRow = std::size_t((width + kStep - 1) / kStep * kStep) * 4;
    return Bitmap(width, height, bytesPerRow, {.layout = PixelLayout::bgra, .alphaMode = AlphaMode::premultiplied});
}

// Pixels of frames no longer shown, shared between the decoding thread and whoever lets go of a
// frame last (the main thread, a drawing thread).
struct PicturePool {
    std::mutex mutex;
    std::vector<Bitmap> pictures;
};

struct DecodedFrame {
    double time = 0; // seconds from the start of the first loop
    std::shared_ptr<const Bitmap> picture;
};

// The part of a `width` x `height` frame that shows when it is scaled, keeping its shape, to
// just cover `cover` with its sides cut (the middle of it), and the size it is scaled to: the
// cover size, or the frame's own size when no cover size is set. The cut is rounded to whole
// chroma samples (`alignX` x `alignY` pixels) so that the planes of a subsampled frame stay
// together.
struct Placement {
    int left = 0, top = 0, width = 0, height = 0; // the part of the frame, in its pixels
    int pictureWidth = 0, pictureHeight = 0;
};

Placement placement(int width, int height, int coverWidth, int coverHeight, int alignX, int alignY) {
    if (coverWidth <= 0 || coverHeight <= 0) return {0, 0, width, height, width, height};
    const double scale = std::max(double(coverWidth) / width, double(coverHeight) / height);
    const auto cut = [](int size, double shown, int align) {
        const int kept = std::clamp(int(std::lround(shown)), 1, size);
        const int first = (size - kept) / 2 / align * align;
        return std::pair{first, kept};
    };
    const auto [left, keptWidth] = cut(width, coverWidth / scale, std::max(alignX, 1));
    const auto [top, keptHeight] = cut(height, coverHeight / scale, std::max(alignY, 1));
    return {left, top, keptWidth, keptHeight, coverWidth, coverHeight};
}

} // namespace

struct VideoPlayer::Impl {
    MainLoop* loop; // null while only the first frame is read
    std::unique_ptr<AVFormatContext, ffmpeg::InputCloser> format;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::unique_ptr<SwsContext, ScalerFreer> scaler;
    int streamIndex = -1;
    int width = 0;
    int height = 0;
    double frameRate = 30;
    double timeBase = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<DecodedFrame> queue;
    bool stopping = false;
    // The size set by setCoverSize (under the mutex); 0 x 0 for the video's own.
    int coverWidth = 0, coverHeight = 0;
    // Pictures given back by their last holder, to decode into again.
    std::shared_ptr<PicturePool> pool = std::make_shared<PicturePool>();
    // Set before the worker starts; posts to the main loop when the first frame is ready.
    std::function<void()> firstFrameReady;

    explicit Impl(MainLoop* loop) : loop(loop) {}

    void open(const std::filesystem::path& path);
    void decodeLoop();
    bool deliver(AVFrame& frame, double time);
    std::shared_ptr<const Bitmap> decodeInto(const AVFrame& frame, int width, int height);
};

void VideoPlayer::Impl::open(const std::filesystem::path& path) {
    requireLibraries(MediaError::Case::unreadableFile);
    format = ffmpeg::openRegularInput(path);
    if (const int status = avformat_find_stream_info(format.get(), nullptr); status < 0)
        throw MediaError(MediaError::Case::unreadableFile,
                         path.string() + ": " + libraryMessage(status));

    const AVCodec* decoder = nullptr;
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex == AVERROR_STREAM_NOT_FOUND)
        throw MediaError(MediaError::Case::noVideoStream, path.string() + ": no video stream");
    if (streamIndex < 0 || !decoder)
        throw MediaError(MediaError::Case::unsupportedCodec, path.string() + ": no decoder");
    const AVStream* stream = format->streams[streamIndex];
    // Only the video stream is read: packets of every other stream (sound) are dropped unread.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;

    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec) throw MediaError(MediaError::Case::unsupportedCodec, "no decoder context");
    if (const int status = avcodec_parameters_to_context(codec.get(), stream->codecpar); status < 0)
        throw MediaError(MediaError::Case::unsupportedCodec, libraryMessage(status));
    codec->thread_count = 2;
    if (const int status = avcodec_open2(codec.get(), decoder, nullptr); status < 0)
        throw MediaError(MediaError::Case::unsupportedCodec,
                         path.string() + ": " + libraryMessage(status));
    width = codec->width;
    height = codec->height;
    if (width <= 0 || height <= 0)
        throw MediaError(MediaError::Case::unsupportedCodec, path.string() + ": no picture size");

    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate
                                                            : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) frameRate = av_q2d(rate);
    timeBase = av_q2d(stream->time_base);
}

// Runs on the worker: decodes the stream over and over, each pass continuing the times of the
// one before, and hands frames to the queue as it has room.
void VideoPlayer::Impl::decodeLoop() {
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) return;
    const double frameTime = 1.0 / frameRate;
    double first = 0, last = 0, offset = 0;
    bool any = false;
    std::size_t framesThisPass = 0;

    const auto receive = [&]() {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const std::int64_t stamp = frame->best_effort_timestamp;
            double time = stamp == AV_NOPTS_VALUE ? last + frameTime : double(stamp) * timeBase;
            if (!any) first = time, last = time, any = true;
            last = std::max(last, time);
            ++framesThisPass;
            const bool delivered = deliver(*frame, time - first + offset);
            av_frame_unref(frame.get());
            if (!delivered) return false;
        }
        return true;
    };

    for (;;) {
        {
            const std::lock_guard lock(mutex);
            if (stopping) return;
        }
        const int status = av_read_frame(format.get(), packet.get());
        if (status < 0) {
            // The end (or an unreadable rest): drain the decoder and start the next pass one
            // frame time after the last frame of this one.
            avcodec_send_packet(codec.get(), nullptr);
            if (!receive()) return;
            if (framesThisPass == 0) return; // nothing decodes: stay on what was shown
            offset += last - first + frameTime;
            last = first;
            framesThisPass = 0;
            avcodec_flush_buffers(codec.get());
            const AVStream* stream = format->streams[streamIndex];
            const std::int64_t start = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
            if (av_seek_frame(format.get(), streamIndex, start, AVSEEK_FLAG_BACKWARD) < 0) return;
            continue;
        }
        if (packet->stream_index == streamIndex) avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (!receive()) return;
    }
}

// Converts `frame` into a picture of that size whose pixels come from the pool when it has some
// (or are new): each frame is a picture of its own to its holders (a shared picture never changes),
// and when the last holder lets go, its pixels go back to the pool. Worker only.
std::shared_ptr<const Bitmap> VideoPlayer::Impl::decodeInto(const AVFrame& frame, int pictureWidth, int pictureHeight) {
    Bitmap pixels;
    {
        const std::lock_guard lock(pool->mutex);
        auto& free = pool->pictures;
        std::erase_if(free, [&](const Bitmap& picture) {
            return picture.width() != pictureWidth || picture.height() != pictureHeight;
        });
        if (!free.empty()) {
            pixels = std::move(free.back());
            free.pop_back();
        }
    }
    if (pixels.isEmpty())
        pixels = convertiblePicture(pictureWidth, pictureHeight);
    std::uint8_t* planes[4] = {pixels.bytes().data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(pixels.bytesPerRow()), 0, 0, 0};
    sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    return std::shared_ptr<const Bitmap>(new Bitmap(std::move(pixels)), [weak = std::weak_ptr<PicturePool>(pool)](const Bitmap* done) {
        if (const auto back = weak.lock()) {
            const std::lock_guard lock(back->mutex);
            if (back->pictures.size() < kPooledPictures) back->pictures.push_back(std::move(*const_cast<Bitmap*>(done)));
        }
        delete done;
    });
}

// Converts the part of a frame that shows to BGRA at the size it is shown at, in one pass, into a
// picture of the pool, and queues it, waiting for room. False when the player is stopping.
bool VideoPlayer::Impl::deliver(AVFrame& frame, double time) {
    int cover[2] = {0, 0};
    {
        const std::lock_guard lock(mutex);
        cover[0] = coverWidth, cover[1] = coverHeight;
    }
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    const bool cuttable = format && !(format->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL));
    Placement place = placement(frame.width, frame.height, cover[0], cover[1],
                                format ? 1 << format->log2_chroma_w : 1, format ? 1 << format->log2_chroma_h : 1);
    if (!cuttable) place = {0, 0, frame.width, frame.height, place.pictureWidth, place.pictureHeight};
    if (place.width != frame.width || place.height != frame.height) {
        // Only the part that shows is converted: the frame's planes start at its corner.
        frame.crop_left = std::size_t(place.left);
        frame.crop_top = std::size_t(place.top);
        frame.crop_right = std::size_t(frame.width - place.left - place.width);
        frame.crop_bottom = std::size_t(frame.height - place.top - place.height);
        if (av_frame_apply_cropping(&frame, AV_FRAME_CROP_UNALIGNED) < 0) return false;
    }
    // Fast bilinear: the frames are shown for a thirtieth of a second, at close to their size.
    scaler.reset(sws_getCachedContext(scaler.release(), frame.width, frame.height,
                                      static_cast<AVPixelFormat>(frame.format), place.pictureWidth,
                                      place.pictureHeight, AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr,
                                      nullptr));
    if (!scaler) return false;
    auto picture = decodeInto(frame, place.pictureWidth, place.pictureHeight);

    std::function<void()> announce;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stopping || queue.size() < kFramesAhead; });
        if (stopping) return false;
        queue.push_back({time, std::move(picture)});
        if (firstFrameReady) announce = std::exchange(firstFrameReady, nullptr);
    }
    if (announce) announce();
    return true;
}

std::shared_ptr<VideoPlayer> VideoPlayer::open(const std::filesystem::path& path, MainLoop& loop) {
    auto impl = std::make_unique<Impl>(&loop);
    impl->open(path);
    auto player = std::make_shared<VideoPlayer>(std::move(impl));
    player->start();
    return player;
}

namespace {

// The tests' hook for background opens, under its lock.
struct OpenHook {
    std::mutex lock;
    std::function<void(const std::filesystem::path&)> hook;
};
OpenHook& backgroundOpenHook() {
    static auto* hook = new OpenHook; // never destroyed: workers are never joined
    return *hook;
}

} // namespace

void VideoPlayer::setBackgroundOpenHookForTests(std::function<void(const std::filesystem::path&)> hook) {
    auto& held = backgroundOpenHook();
    std::lock_guard lock(held.lock);
    held.hook = std::move(hook);
}

void VideoPlayer::openInBackground(const std::filesystem::path& path, MainLoop& loop, SerialWorker& opener,
                                   OpenCompletion done, std::function<bool()> stillWanted) {
    // The worker reaches the loop through its handle alone: the file is opened with no loop, and
    // the player is given its loop by the posted work, which runs on that loop and only while it
    // lives.
    const auto finish = [handle = loop.handle(), loop = &loop, done](std::unique_ptr<Impl> impl,
                                                                    std::optional<MediaError> failure) {
        auto opened = std::make_shared<std::unique_ptr<Impl>>(std::move(impl));
        handle.async([opened, loop, failure = std::move(failure), done] {
            if (!*opened) {
                done(nullptr, failure);
                return;
            }
            (*opened)->loop = loop;
            auto player = std::make_shared<VideoPlayer>(std::move(*opened));
            player->start();
            done(std::move(player), std::nullopt);
        });
    };
    try {
        opener.async([path, finish, stillWanted = std::move(stillWanted)] {
            if (stillWanted && !stillWanted()) {
                finish(nullptr, MediaError(MediaError::Case::unreadableFile, path.string() + ": no longer wanted"));
                return;
            }
            std::function<void(const std::filesystem::path&)> hook;
            {
                auto& held = backgroundOpenHook();
                std::lock_guard lock(held.lock);
                hook = held.hook;
            }
            if (hook) hook(path);
            auto impl = std::make_unique<Impl>(nullptr);
            try {
                impl->open(path);
            } catch (const MediaError& error) {
                finish(nullptr, error);
                return;
            }
            finish(std::move(impl), std::nullopt);
        });
    } catch (const std::system_error& error) {
        finish(nullptr, MediaError(MediaError::Case::unreadableFile,
                                   path.string() + ": no thread to open it on (" + error.what() + ")"));
    }
}

Bitmap VideoPlayer::firstFrame(const std::filesystem::path& path, int maxPixels) {
    Impl impl(nullptr);
    impl.open(path);
    int width = impl.width, height = impl.height;
    if (maxPixels > 0 && std::max(width, height) > maxPixels) {
        const double scale = double(maxPixels) / std::max(width, height);
        width = std::max(1, int(std::lround(width * scale)));
        height = std::max(1, int(std::lround(height * scale)));
    }
    const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    const std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    if (!packet || !frame) throw MediaError(MediaError::Case::unsupportedCodec, "no memory for a frame");
    bool draining = false;
    for (;;) {
        if (avcodec_receive_frame(impl.codec.get(), frame.get()) == 0) break;
        if (draining) throw MediaError(MediaError::Case::unsupportedCodec, path.string() + ": no frame decodes");
        if (av_read_frame(impl.format.get(), packet.get()) < 0) {
            avcodec_send_packet(impl.codec.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == impl.streamIndex) avcodec_send_packet(impl.codec.get(), packet.get());
        av_packet_unref(packet.get());
    }
    const std::unique_ptr<SwsContext, ScalerFreer> scaler(
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), width, height,
                       AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr));
    if (!scaler) throw MediaError(MediaError::Case::unsupportedCodec, path.string() + ": cannot convert its frames");
    Bitmap picture = convertiblePicture(width, height);
    std::uint8_t* planes[4] = {picture.bytes().data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(picture.bytesPerRow()), 0, 0, 0};
    sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
    return picture;
}

VideoPlayer::VideoPlayer(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

VideoPlayer::~VideoPlayer() {
    if (mTimer) mTimer->invalidate();
    // The worker is told to stop and left to it: it may be inside a read of a file that hangs,
    // and nobody waits for that. It holds the decoding state (the file, the decoder, the frames
    // queued) itself, and frees it when it ends.
    {
        const std::lock_guard lock(mImpl->mutex);
        mImpl->stopping = true;
        mImpl->firstFrameReady = nullptr;
    }
    mImpl->changed.notify_all();
}

void VideoPlayer::start() {
    mImpl->firstFrameReady = [weak = weak_from_this(), loop = mImpl->loop->handle()] {
        loop.async([weak] {
            if (auto self = weak.lock(); self && self->mFramesShown == 0) self->tick();
        });
    };
    mDecoding = std::make_unique<SerialWorker>("tessaly.video", SerialWorkerEnd::leaveWork);
    mDecoding->async([impl = mImpl] { impl->decodeLoop(); });
}

int VideoPlayer::width() const { return mImpl->width; }

void VideoPlayer::setCoverSize(int width, int height) {
    const std::lock_guard lock(mImpl->mutex);
    mImpl->coverWidth = std::max(0, width);
    mImpl->coverHeight = std::max(0, height);
}

const Bitmap& VideoPlayer::currentFrame() const {
    static const Bitmap none;
    return mCurrent ? *mCurrent : none;
}
int VideoPlayer::height() const { return mImpl->height; }
double VideoPlayer::frameRate() const { return mImpl->frameRate; }

std::size_t VideoPlayer::framesReady() const {
    const std::lock_guard lock(mImpl->mutex);
    return mImpl->queue.size();
}

double VideoPlayer::playbackTime() const {
    return mPlaying ? mPlayedBefore + (mImpl->loop->now() - mResumedAt) : mPlayedBefore;
}

void VideoPlayer::play() {
    if (mPlaying) return;
    mPlaying = true;
    mResumedAt = mImpl->loop->now();
    mTimer = mImpl->loop->scheduleTimer(1.0 / mImpl->frameRate, true,
                                       [weak = weak_from_this()](Timer&) {
                                           if (auto self = weak.lock()) self->tick();
                                       });
    tick();
}

void VideoPlayer::pause() {
    if (!mPlaying) return;
    mPlayedBefore = playbackTime();
    mPlaying = false;
    if (mTimer) mTimer->invalidate();
    mTimer = nullptr;
}

// Shows the latest decoded frame whose time has come; frames that fell behind are skipped.
void VideoPlayer::tick() {
    const double now = playbackTime();
    std::optional<DecodedFrame> due;
    {
        const std::lock_guard lock(mImpl->mutex);
        while (!mImpl->queue.empty() && mImpl->queue.front().time <= now + kDueSlack) {
            due = std::move(mImpl->queue.front());
            mImpl->queue.pop_front();
        }
    }
    if (!due) return;
    mImpl->changed.notify_all();
    show(std::move(due->picture));
}

void VideoPlayer::show(std::shared_ptr<const Bitmap> frame) {
    mCurrent = std::move(frame);
    ++mFramesShown;
    if (onFrame) onFrame(*mCurrent);
}

} // namespace tessaly::platform
