/*
 * Turns the current track and playback clock into a lyrics state and the index of the line to
 * show. update() stores the clock, calls load() when the track changed or its lookup failed, then
 * sync(), which picks the line and arms a timer that runs sync() again at the next change. A
 * successful answer that arrives later is cached under the track's key, published as the state and
 * then synced the same way.
 */
#include "TessalyApp/LockScreen/LyricsStore.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyApp/LockScreen/LyricsRanking.hpp"

#include <algorithm>

namespace tessaly {

using namespace platform;

namespace {

LyricsStore::State stateFor(const LyricsLookupResult& result) {
    return std::visit(
        [](const auto& value) -> LyricsStore::State {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, SyncedLyrics>)
                return value;
            else if constexpr (std::is_same_v<T, LyricsLookupResult::Instrumental>)
                return LyricsStore::Instrumental{};
            else
                return LyricsStore::NotFound{};
        },
        result.value);
}

} // namespace

std::shared_ptr<LyricsStore> LyricsStore::make(std::shared_ptr<LyricsProviding> provider,
                                               MainLoop& loop) {
    // The constructor is private, so make_shared cannot reach it. The store must be shared because
    // load() and sync() use weak_from_this().
    return std::shared_ptr<LyricsStore>(new LyricsStore(std::move(provider), loop));
}

LyricsStore::LyricsStore(std::shared_ptr<LyricsProviding> provider, MainLoop& loop)
    : mProvider(std::move(provider)), mLoop(&loop) {}

LyricsStore::~LyricsStore() {
    if (mLookup) mLookup->cancel();
    cancelTimer();
}

std::string LyricsStore::key(const NowPlayingTrack& track) {
    // The control character keeps the fields apart: title "ab" with artist "c" and title "a" with
    // artist "bc" get different keys.
    return LyricsRanking::lowercased(track.title + "\x1F" + track.artist + "\x1F" + track.album);
}

void LyricsStore::update(const std::optional<NowPlayingTrack>& track, const PlaybackClock& clock) {
    mClock = clock;
    if (!track || track->title.empty()) return reset();
    const auto trackKey = key(*track);
    const LyricsQuery query{.title = track->title,
                            .artist = track->artist,
                            .album = track->album,
                            .duration = clock.duration};
    if (!mKey || *mKey != trackKey || std::holds_alternative<Failed>(state.get()))
        load(query, trackKey);
    sync();
}

void LyricsStore::load(const LyricsQuery& query, const std::string& trackKey) {
    if (mLookup) mLookup->cancel();
    mLookup.reset();
    mKey = trackKey;
    // The index belongs to the old lyrics, so it is cleared before the new state is published.
    if (lineIndex.get()) lineIndex = std::nullopt;
    if (const auto cached = mCache.find(trackKey); cached != mCache.end())
        return setState(stateFor(cached->second));
    setState(Loading{});
    std::weak_ptr<LyricsStore> weak = weak_from_this();
    mLookup = mProvider->lyrics(query, [weak, trackKey](LyricsAnswer answer) {
        auto self = weak.lock();
        // reset() leaves mKey empty, which fails this test as well.
        if (!self || self->mKey != trackKey) return; // a late answer for another track
        self->mLookup.reset();
        if (answer.result) {
            self->mCache.insert_or_assign(trackKey, *answer.result);
            self->setState(stateFor(*answer.result));
            self->sync();
        } else {
            self->setState(Failed{}); // never cached: the next update tries again
        }
    });
}

void LyricsStore::sync() {
    cancelTimer();
    const auto* lyrics = std::get_if<SyncedLyrics>(&state.get());
    if (!lyrics) return;
    const double now = mLoop->date();
    // This lead and the one subtracted for the timer below must agree: for a line starting at 12.0
    // s the timer aims at position 11.75, where t is 12.0 and the new line is found.
    const double t = mClock.position(now) + kLead;
    const auto index = lyrics->lineIndex(t);
    if (index != lineIndex.get()) lineIndex = index;
    const auto next = lyrics->nextChange(t);
    if (!next) return;
    const auto delay = mClock.delay(*next - kLead, now);
    // Without a delay no timer is armed, and the line stays until the next update().
    if (!delay) return;
    // The 20 ms floor keeps a timer that fires slightly early from re-arming in a tight loop.
    mTimer = mLoop->scheduleTimer(
        std::max(*delay, 0.02), false,
        [weak = weak_from_this()](Timer&) {
            if (auto self = weak.lock()) self->sync();
        },
        0.03);
}

void LyricsStore::cancelTimer() {
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
}

void LyricsStore::reset() {
    if (mLookup) mLookup->cancel();
    mLookup.reset();
    cancelTimer();
    mKey.reset();
    if (!std::holds_alternative<Idle>(state.get())) setState(Idle{});
    if (lineIndex.get()) lineIndex = std::nullopt;
}

void LyricsStore::setState(const State& next) {
    state = next;
}

} // namespace tessaly
