#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/LockScreen/LyricsProviding.hpp"
#include "TessalyApp/LockScreen/NowPlayingTrack.hpp"
#include "TessalyApp/LockScreen/PlaybackClock.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tessaly {

namespace platform {
class MainLoop;
class Timer;
}

// The lyrics shown over the lock screen: looked up once per track (every answer is kept for the
// store's life), with `lineIndex` on the line being sung, moved by a one-shot timer set for the
// next line change (a quarter of a second early) instead of polling. Main thread only.
class LyricsStore final : public platform::ObservableObject,
                          public std::enable_shared_from_this<LyricsStore> {
public:
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    struct Loading {
        bool operator==(const Loading&) const = default;
    };
    struct Instrumental {
        bool operator==(const Instrumental&) const = default;
    };
    struct NotFound {
        bool operator==(const NotFound&) const = default;
    };
    struct Failed {
        bool operator==(const Failed&) const = default;
    };
    using State = std::variant<Idle, Loading, SyncedLyrics, Instrumental, NotFound, Failed>;

    static constexpr double kLead = 0.25;

    // Lines move on `loop`'s date.
    [[nodiscard]] static std::shared_ptr<LyricsStore>
    make(std::shared_ptr<LyricsProviding> provider, platform::MainLoop& loop);
    ~LyricsStore();

    // Views read them; previews and snapshots may assign them.
    platform::Published<State> state{*this, Idle{}};
    platform::Published<std::optional<std::size_t>> lineIndex{*this};

    // The current track and clock; a new track (by title, artist and album, in any letter case)
    // starts a lookup, the same track only moves the line.
    void update(const std::optional<NowPlayingTrack>& track, const PlaybackClock& clock);
    // Back to idle; the answers already received are kept.
    void reset();

    // The timer that moves the line, if one is armed.
    std::shared_ptr<platform::Timer> timer() const { return mTimer; }

    static std::string key(const NowPlayingTrack& track);

private:
    LyricsStore(std::shared_ptr<LyricsProviding> provider, platform::MainLoop& loop);
    void load(const LyricsQuery& query, const std::string& key);
    void sync();
    void cancelTimer();
    void setState(const State& next);

    std::shared_ptr<LyricsProviding> mProvider;
    platform::MainLoop* mLoop;
    std::optional<std::string> mKey;
    std::map<std::string, LyricsLookupResult> mCache;
    std::shared_ptr<LyricsLookup> mLookup;
    PlaybackClock mClock = PlaybackClock::stopped();
    std::shared_ptr<platform::Timer> mTimer;
};

} // namespace tessaly
