/*
 * Drives the lyrics store through track and clock updates and checks its state, its current line
 * and the timer for the next line. A fake provider keeps each lookup open, so a test decides when
 * an answer comes, also after the store has lost interest in it. Time comes from a manual loop set
 * to 1000, which is why most clocks are anchored there and the line changes can be checked without
 * waiting.
 */
#include "TessalyApp/LockScreen/LyricsStore.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace tessaly {
namespace {

using platform::ManualMainLoopScope;

// A provider whose lookups wait until the test answers them.
class FakeProvider final : public LyricsProviding {
public:
    // cancel() only sets a flag and keeps the completion, so a test can still deliver an answer
    // after the cancel and see whether the store ignores it.
    struct Pending final : LyricsLookup {
        LyricsQuery query;
        std::function<void(LyricsAnswer)> completion;
        bool cancelled = false;
        void cancel() override { cancelled = true; }
    };
    std::vector<std::shared_ptr<Pending>> lookups;

    std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery& query,
                                         std::function<void(LyricsAnswer)> completion) override {
        auto lookup = std::make_shared<Pending>();
        lookup->query = query;
        lookup->completion = std::move(completion);
        lookups.push_back(lookup);
        return lookup;
    }
    // at() throws when the store never made that lookup, so a wrong index fails the test instead
    // of reading past the end.
    void answer(std::size_t index, LyricsAnswer answer) {
        lookups.at(index)->completion(std::move(answer));
    }
};

const SyncedLyrics kLines{{{10, "ten"}, {20, "twenty"}}};

NowPlayingTrack track(std::string title) {
    return {.title = std::move(title), .artist = "Artist"};
}

PlaybackClock playingAt(double elapsed, double anchor, bool playing = true) {
    return {.elapsed = elapsed, .anchor = anchor, .rate = 1, .isPlaying = playing, .duration = 180};
}

// Members are destroyed in reverse order, so the store and the provider go before the scope that
// owns their loop.
struct Fixture {
    ManualMainLoopScope scope;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::shared_ptr<LyricsStore> store = LyricsStore::make(provider, scope.loop());
    Fixture() { scope.loop().setDate(1000); }
};

TEST(LyricsStore, OneLookupPerTrackInAnyLetterCase) {
    Fixture f;
    f.store->update(track("Song"), playingAt(0, 1000));
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Loading>(f.store->state.get()));
    // Only the letter case and the clock differ from the first update. The query checked below
    // keeps the first spelling and takes its duration from the clock.
    f.store->update(NowPlayingTrack{.title = "SONG", .artist = "artist"}, playingAt(5, 1000));
    ASSERT_EQ(f.provider->lookups.size(), 1u);
    EXPECT_EQ(f.provider->lookups[0]->query,
              (LyricsQuery{.title = "Song", .artist = "Artist", .duration = 180}));
}

TEST(LyricsStore, LinesFollowTheClockWithAQuarterSecondLead) {
    Fixture f;
    f.store->update(track("Song"), playingAt(9.8, 1000));
    f.provider->answer(0, {.result = LyricsLookupResult::synced(kLines)});
    EXPECT_EQ(f.store->state.get(), LyricsStore::State(kLines));
    EXPECT_EQ(f.store->lineIndex.get(), 0u) << "9.8 s + 0.25 s lead is past 10 s";
    // The next line is at 20 s and the lead is 0.25 s, so from 9.8 s the timer has to wait 20 -
    // 0.25 - 9.8 = 9.95 s.
    ASSERT_TRUE(f.store->timer());
    EXPECT_NEAR(f.store->timer()->fireDate() - f.scope.loop().now(), 9.95, 1e-9);
    f.scope.loop().advance(9.95);
    EXPECT_EQ(f.store->lineIndex.get(), 1u);
    EXPECT_FALSE(f.store->timer()) << "no line after the last";

    // The loop now stands at 1009.95, so the clock is anchored at its current date. 5 s plus the
    // lead is 5.25 s, before the first line at 10 s, hence no index.
    f.store->update(track("Song"), playingAt(5, f.scope.loop().date(), false));
    EXPECT_EQ(f.store->lineIndex.get(), std::nullopt);
    EXPECT_FALSE(f.store->timer()) << "paused: no timer";
    EXPECT_EQ(f.provider->lookups.size(), 1u) << "a new clock is no new lookup";
}

TEST(LyricsStore, ANewTrackCancelsTheLookupAndDropsItsLateAnswer) {
    Fixture f;
    f.store->update(track("Old"), playingAt(0, 1000));
    f.store->update(track("New"), playingAt(0, 1000));
    ASSERT_EQ(f.provider->lookups.size(), 2u);
    EXPECT_TRUE(f.provider->lookups[0]->cancelled);
    // The first lookup is answered although it was cancelled; its lines must not replace the
    // loading state of the new track.
    f.provider->answer(0, {.result = LyricsLookupResult::synced(kLines)});
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Loading>(f.store->state.get()));
    f.provider->answer(1, {.result = LyricsLookupResult::instrumental()});
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Instrumental>(f.store->state.get()));
    f.store->update(track("Old"), playingAt(0, 1000));
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Loading>(f.store->state.get()))
        << "the dropped answer was not cached";
}

TEST(LyricsStore, CachedAnswersSkipLoadingAndSurviveReset) {
    Fixture f;
    f.store->update(track("Song"), playingAt(0, 1000));
    f.provider->answer(0, {.result = LyricsLookupResult::notFound()});
    f.store->reset();
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Idle>(f.store->state.get()));
    std::vector<std::size_t> states;
    auto subscription = f.store->state.publisher().sink(
        [&](const LyricsStore::State& s) { states.push_back(s.index()); });
    // Drops whatever the subscription itself delivered, so that only changes made by the next
    // update are compared.
    states.clear();
    f.store->update(track("Song"), playingAt(0, 1000));
    // The number is the position of the alternative in the State variant, so reordering the
    // variant changes it. A loading state in between would show up as a second entry.
    EXPECT_EQ(states, std::vector<std::size_t>{4}) << "straight to notFound";
    EXPECT_EQ(f.provider->lookups.size(), 1u);
}

TEST(LyricsStore, FailuresAreRetriedAndAbsentTracksGoIdle) {
    Fixture f;
    f.store->update(track("Song"), playingAt(0, 1000));
    f.provider->answer(0, {.failure = LyricsLookupFailure{.message = "offline"}});
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Failed>(f.store->state.get()));
    f.store->update(track("Song"), playingAt(1, 1000));
    ASSERT_EQ(f.provider->lookups.size(), 2u) << "a failed lookup is retried";
    f.provider->answer(1, {.result = LyricsLookupResult::synced(kLines)});
    f.scope.loop().advance(20);
    // A missing track and one with an empty title must behave alike. The second round brings the
    // song back from the cache, as no new answer is given, and 15.25 s lies between the lines at
    // 10 s and 20 s, so index 0 is current before each drop.
    for (const auto& absent : {std::optional<NowPlayingTrack>(), std::optional(track(""))}) {
        f.store->update(track("Song"), playingAt(15, f.scope.loop().date()));
        EXPECT_EQ(f.store->lineIndex.get(), 0u);
        f.store->update(absent, playingAt(0, 0));
        EXPECT_TRUE(std::holds_alternative<LyricsStore::Idle>(f.store->state.get()));
        EXPECT_EQ(f.store->lineIndex.get(), std::nullopt);
        EXPECT_FALSE(f.store->timer());
    }
}

TEST(LyricsStore, AnswerAfterResetIsDropped) {
    Fixture f;
    f.store->update(track("Song"), playingAt(0, 1000));
    f.store->reset();
    EXPECT_TRUE(f.provider->lookups[0]->cancelled);
    // After a reset there is no newer lookup to compare with, so the late answer has to be refused
    // on its own account.
    f.provider->answer(0, {.result = LyricsLookupResult::synced(kLines)});
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Idle>(f.store->state.get()));
}

} // namespace
} // namespace tessaly
