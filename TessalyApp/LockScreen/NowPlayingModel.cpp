/*
 * Keeps the published track, clock and artwork in step with the helper's reports. Lines are parsed
 * on the helper's queue and applied on the main thread; covers are decoded on a second queue and
 * handed back. mWanted says whether the model should be running, and lines or relaunches that come
 * due after stop() are dropped by testing it. seek() and togglePlayPause() change the clock first
 * and then send the command, so the display does not wait for a report.
 */
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/SerialWorker.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaly {

using namespace platform;

namespace {

std::uint64_t stableHash(std::string_view text) {
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a
    for (const char byte : text)
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    return hash;
}

} // namespace

std::shared_ptr<NowPlayingModel> NowPlayingModel::make(MainLoop& loop,
                                                       std::shared_ptr<NowPlayingHelper> helper,
                                                       std::shared_ptr<IsolatedDecoder> pictureDecoder) {
    return std::shared_ptr<NowPlayingModel>(new NowPlayingModel(loop, std::move(helper), std::move(pictureDecoder)));
}

NowPlayingModel::NowPlayingModel(MainLoop& loop, std::shared_ptr<NowPlayingHelper> helper,
                                 std::shared_ptr<IsolatedDecoder> pictureDecoder)
    : mLoop(&loop), mHelper(std::move(helper)), mPictureDecoder(std::move(pictureDecoder)) {}

NowPlayingModel::~NowPlayingModel() = default;

// Identifies a cover by its length and its first and last 64 characters, so the cost does not grow
// with the picture. For 1000 characters the tail starts at 936; below 64, head and tail are both
// the whole text.
std::int64_t NowPlayingModel::artworkKey(std::string_view base64) {
    const auto head = base64.substr(0, 64);
    const auto tail = base64.substr(base64.size() - std::min<std::size_t>(64, base64.size()));
    const std::uint64_t key =
        31 * std::uint64_t(base64.size()) + stableHash(head) + stableHash(tail);
    return static_cast<std::int64_t>(key);
}

NowPlayingModel::Artwork NowPlayingModel::decodeArtwork(IsolatedDecoder& decoder, std::string_view base64) {
    // The length is tested before base64 decoding, which would otherwise allocate for text of any
    // size.
    if (base64.empty() || base64.size() > kMaxArtworkBase64) return nullptr;
    const auto bytes = Hashing::base64Decode(base64);
    if (!bytes) return nullptr;
    try {
        // The decoder refuses pictures beyond its pixel bound before it allocates them.
        return std::make_shared<const Bitmap>(
            decoder.decode(*bytes, {.maxPixelSize = kArtworkMaxPixels}));
    } catch (const ImageError&) {
        return nullptr;
    }
}

void NowPlayingModel::start() {
    if (mWanted) return;
    mWanted = true;
    mRestarts = 0;
    std::weak_ptr<NowPlayingModel> weak = weak_from_this();
    mHelper->setOnLine(
        [weak, loop = mLoop->handle()](std::optional<std::string> line) {
            received(weak, loop, std::move(line));
        });
    mHelper->onExit = [weak] {
        if (auto self = weak.lock()) self->helperEnded();
    };
    // A failed first launch clears mWanted, so that a later start() is not turned away.
    if (!mHelper->start()) mWanted = false;
}

// On the helper's queue: parse there, apply on the main thread in arrival order, anchored at
// the moment the loop takes the line (the loop's clock belongs to the main thread).
void NowPlayingModel::received(const std::weak_ptr<NowPlayingModel>& weak, const MainLoopHandle& loop,
                               std::optional<std::string> line) {
    std::optional<NowPlayingReport> report;
    if (line) report = NowPlayingReport::parse(*line);
    std::optional<std::int64_t> key;
    if (report && report->artworkBase64) key = artworkKey(*report->artworkBase64);
    loop.async([weak, report = std::move(report), key]() mutable {
        auto self = weak.lock();
        // stop() may have run since this was posted; applying the line then would bring back a
        // track already cleared.
        if (!self || !self->mWanted) return;
        if (report) report->anchorAt(self->mLoop->date());
        self->apply(report, key, report ? report->artworkBase64 : std::nullopt);
    });
}

void NowPlayingModel::apply(const std::optional<NowPlayingReport>& report,
                            std::optional<std::int64_t> key,
                            const std::optional<std::string>& artworkText) {
    // Two absent keys are equal too: while no key is recorded, a report without a cover leaves a
    // picture set by show() in place.
    const bool keepArtwork = key == mArtworkKey;
    if (!report) {
        if (track.get()) setTrack(std::nullopt);
        clock = PlaybackClock::stopped();
        artwork = nullptr;
        mArtworkKey.reset();
        return;
    }
    // "NIL" has returned above without getting here, so a helper that prints nothing else before
    // it dies still runs out of restarts.
    mRestarts = 0;
    PlaybackClock next = report->clock;
    if (mPending) {
        // Reports may still describe the state before a toggle. After a toggle at 100.0, a
        // contradicting report at 100.4 is shown with the expected state, while one at 101.6 is
        // believed. The first report that agrees ends the wait.
        if (next.isPlaying != mPending->playing) {
            const double now = mLoop->date();
            if (now >= mPending->until) {
                mPending.reset();
            } else {
                next.isPlaying = mPending->playing;
                next.anchor = now;
            }
        } else {
            mPending.reset();
        }
    }
    // The clock goes first, so observers of the track already read the new track's clock.
    setClock(next);
    setTrack(report->track);
    if (!keepArtwork) {
        mArtworkKey = key;
        if (!artworkText || !mPictureDecoder || !key) {
            mWantedArtwork->store(kNoArtwork);
            artwork = nullptr;
            return;
        }
        // Decoded on a queue of the model's own: what shows meanwhile (the previous cover, the
        // sample one) stays until the new one comes.
        mWantedArtwork->store(*key);
        if (!mArtworkQueue) mArtworkQueue = std::make_unique<SerialWorker>("tessaly.artwork", SerialWorkerEnd::leaveWork);
        mArtworkQueue->async([weak = weak_from_this(), loop = mLoop->handle(), decoder = mPictureDecoder,
                              wanted = mWantedArtwork, key = *key, text = *artworkText] {
            // When tracks change quickly, a cover replaced while it waited in the queue is not
            // decoded.
            if (wanted->load() != key) return;
            auto decoded = decodeArtwork(*decoder, text);
            loop.async([weak, key, decoded = std::move(decoded)]() mutable {
                const auto self = weak.lock();
                // The cover may also have changed during decoding. A failed decode arrives as null
                // and removes the old cover.
                if (!self || self->mArtworkKey != key) return;
                self->artwork = std::move(decoded);
            });
        });
    }
}

void NowPlayingModel::setTrack(const std::optional<NowPlayingTrack>& value) {
    if (track.get() != value) track = value;
}

void NowPlayingModel::setClock(const PlaybackClock& value) {
    if (clock.get() != value) clock = value;
}

void NowPlayingModel::helperEnded() {
    if (!mWanted) return;
    ++mRestarts;
    if (mRestarts > 5) {
        stop();
        return;
    }
    // The five restarts wait 1, 2, 4, 8 and 16 s; a sixth end with no report in between stops the
    // model.
    const double delay = std::min(std::pow(2.0, mRestarts - 1), 16.0);
    mLoop->after(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->mWanted || self->mHelper->isRunning()) return;
        self->mHelper->start();
    });
}

void NowPlayingModel::stop() {
    mWanted = false;
    // The handler goes first: once setOnLine() returns, the queue posts no more lines, and those
    // already posted are dropped by mWanted.
    mHelper->setOnLine(nullptr);
    mHelper->onExit = nullptr;
    mHelper->stop();
    track = std::nullopt;
    clock = PlaybackClock::stopped();
    artwork = nullptr;
    mArtworkKey.reset();
    mPending.reset();
}

void NowPlayingModel::show(const NowPlayingTrack& sample, const PlaybackClock& sampleClock,
                           Artwork sampleArtwork) {
    track = sample;
    clock = sampleClock;
    artwork = std::move(sampleArtwork);
}

void NowPlayingModel::seek(double seconds) {
    double x = seconds;
    // With a duration of 180, seek(200) sends "set_time 180.000" and seek(-5) sends "set_time
    // 0.000".
    if (clock->duration) x = std::min(x, *clock->duration);
    x = std::max(x, 0.0);
    PlaybackClock next = clock.get();
    next.elapsed = x;
    next.anchor = mLoop->date();
    clock = next;
    // Always a point as decimal separator, whatever the locale.
    char digits[64];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, x, std::chars_format::fixed, 3).ptr;
    mHelper->send("set_time " + std::string(digits, end));
}

void NowPlayingModel::togglePlayPause() {
    const double now = mLoop->date();
    PlaybackClock next = clock.get();
    // The position is read before isPlaying flips and becomes the new base; otherwise the clock
    // would pause at, or resume from, an outdated elapsed value.
    next.elapsed = clock->position(now);
    next.anchor = now;
    next.isPlaying = !next.isPlaying;
    clock = next;
    mPending = Pending{.playing = next.isPlaying, .until = now + 1.5};
    mHelper->send("toggle_play_pause");
}

} // namespace tessaly
