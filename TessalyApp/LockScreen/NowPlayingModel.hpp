#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"
#include "TessalyApp/LockScreen/NowPlayingReport.hpp"
#include "TessalyApp/LockScreen/NowPlayingTrack.hpp"
#include "TessalyApp/LockScreen/PlaybackClock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

namespace platform {
class Bitmap;
class SerialWorker;
class IsolatedDecoder;
class MainLoop;
}

// The track the session's players are playing, as the lock-screen cards show it: track, playback
// clock and cover. Follows one now-playing helper for its whole life, restarts a helper that
// dies (after 1, 2, 4, 8 and 16 s; the sixth exit in a row without a good report gives up), and
// sends the play, pause and seek commands of the music card. Covers (other programs' pictures) are
// read with the picture decoder it is made with; a model made without one (a preview's sample,
// which only shows what it is handed) decodes none.
//
// Main thread only. Wall-clock times are the date of the main loop it is made on.
class NowPlayingModel final : public platform::ObservableObject,
                              public std::enable_shared_from_this<NowPlayingModel> {
public:
    using Artwork = std::shared_ptr<const platform::Bitmap>;
    // Covers are untrusted: larger Base64 texts are not decoded at all.
    static constexpr std::size_t kMaxArtworkBase64 = 24 * 1024 * 1024;
    static constexpr int kArtworkMaxPixels = 640;

    [[nodiscard]] static std::shared_ptr<NowPlayingModel>
    make(platform::MainLoop& loop, std::shared_ptr<NowPlayingHelper> helper,
         std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);

    platform::Published<std::optional<NowPlayingTrack>> track{*this};
    platform::Published<PlaybackClock> clock{*this, PlaybackClock::stopped()};
    platform::Published<Artwork> artwork{*this};

    // The music card sends "previous_track" and "next_track" through it.
    NowPlayingHelper& helper() { return *mHelper; }

    void start();
    void stop();
    // For previews and pictures: shows the values without any helper.
    void show(const NowPlayingTrack& sample, const PlaybackClock& clock, Artwork artwork);
    void seek(double seconds);
    void togglePlayPause();

    ~NowPlayingModel() override;

    // Applies a report (or none: nothing plays) as if a helper line had brought it; exposed for
    // tests of the optimistic hold. A new cover is decoded off the main thread and taken on the
    // loop when it comes; the cover shown until then stays.
    void apply(const std::optional<NowPlayingReport>& report, std::optional<std::int64_t> key,
               const std::optional<std::string>& artworkText);

    bool isWanted() const { return mWanted; }
    int restarts() const { return mRestarts; }

    // The fingerprint of an artwork text, so a line that repeats the cover is not decoded again.
    static std::int64_t artworkKey(std::string_view base64);
    // Decodes untrusted cover bytes in Base64 with `decoder` to at most 640 pixels on the longest
    // side; none on any failure.
    static Artwork decodeArtwork(platform::IsolatedDecoder& decoder, std::string_view base64);

private:
    NowPlayingModel(platform::MainLoop& loop, std::shared_ptr<NowPlayingHelper> helper,
                    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);
    // On the helper's queue, which may outlive the loop: it reaches the loop through `loop` alone
    // (the line is anchored on the loop's clock once there), and holds the model only on the main
    // thread, so the model (and the helper's queue with it) is never released by the queue's own work.
    static void received(const std::weak_ptr<NowPlayingModel>& weak, const platform::MainLoopHandle& loop,
                         std::optional<std::string> line);
    void helperEnded();
    void setTrack(const std::optional<NowPlayingTrack>& value);
    void setClock(const PlaybackClock& value);

    struct Pending {
        bool playing = false;
        double until = 0;
    };

    platform::MainLoop* mLoop;
    std::shared_ptr<NowPlayingHelper> mHelper;
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    std::optional<std::int64_t> mArtworkKey;
    // Decodes covers off the main thread (the decoder programs may be busy for seconds); a cover
    // no longer wanted by the time its turn comes is skipped. Never waited for.
    static constexpr std::int64_t kNoArtwork = INT64_MIN;
    std::unique_ptr<platform::SerialWorker> mArtworkQueue;
    std::shared_ptr<std::atomic<std::int64_t>> mWantedArtwork = std::make_shared<std::atomic<std::int64_t>>(kNoArtwork);
    int mRestarts = 0;
    bool mWanted = false;
    std::optional<Pending> mPending;
};

} // namespace tessaly
