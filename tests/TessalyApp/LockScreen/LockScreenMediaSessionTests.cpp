/*
 * Checks that a started session turns each new track in the playing model into one lyrics query,
 * and that stopping it ends this. Reports go into the model by hand, the session passes them to
 * the lyrics store, and the store asks a provider that only writes the queries down.
 */
#include "TessalyApp/LockScreen/LockScreenMediaSession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "TessalyApp/LockScreen/LyricsStore.hpp"
#include "TessalyApp/LockScreen/NowPlayingModel.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

// Never answers, but hands back a real lookup whose cancel has nothing to stop.
class RecordingProvider final : public LyricsProviding {
public:
    struct Lookup final : LyricsLookup {
        void cancel() override {}
    };
    std::vector<LyricsQuery> queries;
    std::shared_ptr<LyricsLookup> lyrics(const LyricsQuery& query,
                                         std::function<void(LyricsAnswer)>) override {
        queries.push_back(query);
        return std::make_shared<Lookup>();
    }
};

NowPlayingReport report(std::string title, double duration) {
    return {
        .track = {.title = std::move(title)},
        .clock = {.elapsed = 1, .anchor = 0, .rate = 1, .isPlaying = true, .duration = duration}};
}

TEST(LockScreenMediaSession, FeedsEachNewTrackWithItsOwnLengthAndStopsClean) {
    platform::ManualMainLoopScope scope;
    auto provider = std::make_shared<RecordingProvider>();
    auto playing = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), [] { return std::nullopt; }), tessaly::testing::pictureDecoder());
    auto session = LockScreenMediaSession::make(playing, LyricsStore::make(provider, scope.loop()));
    session->start(true);
    playing->apply(report("One", 200), std::nullopt, std::nullopt);
    playing->apply(report("Two", 95), std::nullopt, std::nullopt);
    // Stops the test here if a query is missing, as the lines below index both entries.
    ASSERT_EQ(provider->queries.size(), 2u);
    EXPECT_EQ(provider->queries[0], (LyricsQuery{.title = "One", .duration = 200}));
    // Were the title passed on before the new clock, this query would still carry 200 from track
    // One.
    EXPECT_EQ(provider->queries[1], (LyricsQuery{.title = "Two", .duration = 95}))
        << "the query takes the length of the same report";
    session->stop();
    EXPECT_TRUE(std::holds_alternative<LyricsStore::Idle>(session->lyrics()->state.get()));
    // A new title set directly on the model would bring a third query if the session still
    // listened.
    playing->show({.title = "Three"}, {}, nullptr);
    EXPECT_EQ(provider->queries.size(), 2u) << "no feed after stop";
}

} // namespace
} // namespace tessaly
