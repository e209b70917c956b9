/*
 * Joins a now-playing model to a lyrics store for as long as a session runs and hands both to the
 * lock-screen view. start runs the model and, when lyrics are wanted, subscribes to its track and
 * clock; each report goes to the store together with the other value. stop undoes this, and view
 * can be called at any time because it only passes on the shared objects.
 */
#include "TessalyApp/LockScreen/LockScreenMediaSession.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/LockScreen/LRCLIBLyricsProvider.hpp"
#include "TessalyApp/LockScreen/LockScreenModel.hpp"
#include "TessalyApp/LockScreen/LockScreenView.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingHelper.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

namespace tessaly {

using namespace platform;

std::shared_ptr<LockScreenMediaSession>
LockScreenMediaSession::make(std::shared_ptr<NowPlayingModel> playing,
                             std::shared_ptr<LyricsStore> lyrics) {
    return std::shared_ptr<LockScreenMediaSession>(
        new LockScreenMediaSession(std::move(playing), std::move(lyrics)));
}

std::shared_ptr<LockScreenMediaSession> LockScreenMediaSession::make(UserDefaults& defaults, MainLoop& loop,
                                                                     std::shared_ptr<IsolatedDecoder> pictureDecoder) {
    LRCLIBLyricsProvider::Configuration configuration;
    // An unset or empty setting leaves the configuration's own service URL in place.
    if (auto service = defaults.stringForKey(lyricsServiceKey); service && !service->empty())
        configuration.serviceURL = *service;
    return make(NowPlayingModel::make(loop, NowPlayingHelper::make(loop), std::move(pictureDecoder)),
                LyricsStore::make(LRCLIBLyricsProvider::make(std::move(configuration), loop), loop));
}

LockScreenMediaSession::LockScreenMediaSession(std::shared_ptr<NowPlayingModel> playing,
                                               std::shared_ptr<LyricsStore> lyrics)
    : mPlaying(std::move(playing)), mLyrics(std::move(lyrics)) {}

void LockScreenMediaSession::start(bool lyrics) {
    mPlaying->start();
    if (!lyrics) return;
    // The model assigns a new clock before a new track, so the track's subscriber already reads
    // the clock (and the length) of the same report.
    std::weak_ptr<LockScreenMediaSession> weak = weak_from_this();
    // The sinks hold the session weakly because the session owns them through mFeed; a strong
    // pointer would keep both alive forever. On a track change the clock sink runs first and pairs
    // the new clock with the old track, then this one sends the new pair.
    auto onTrack = mPlaying->track.publisher().sink([weak](const auto& track) {
        if (auto self = weak.lock()) self->mLyrics->update(track, self->mPlaying->clock.get());
    });
    auto onClock = mPlaying->clock.publisher().sink([weak](const PlaybackClock& clock) {
        if (auto self = weak.lock()) self->mLyrics->update(self->mPlaying->track.get(), clock);
    });
    std::vector<Cancellable> parts;
    parts.push_back(std::move(onTrack));
    parts.push_back(std::move(onClock));
    mFeed = Cancellable::all(std::move(parts));
}

void LockScreenMediaSession::stop() {
    // The feed goes first, so that track and clock changes made while the model stops no longer
    // reach the lyrics store, which is then reset last.
    mFeed = {};
    mPlaying->stop();
    mLyrics->reset();
}

AnyView LockScreenMediaSession::view(const std::shared_ptr<LockScreenModel>& model, Size size) {
    return LockScreenView{.model = model, .playing = mPlaying, .lyrics = mLyrics, .size = size};
}

} // namespace tessaly
