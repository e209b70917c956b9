#include "TessalyApp/LockScreen/NowPlayingModel.hpp"

#include "Platform/Foundation/Hashing.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "tests/TessalyApp/LockScreen/NowPlayingFakeHelper.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tessaly {
namespace {

using platform::ManualMainLoopScope;

TEST(PlaybackClock, PositionFractionAndDelay) {
    // The position is elapsed plus the time since the anchor times the rate: at 110 it is 10 + 10
    // * 2 = 30, half of 60. At 200 it would be 210, so the fraction stops at 1. From 30 to 40 at
    // double speed takes 5 s, while 20 has already passed and gives no delay.
    const PlaybackClock playing{
        .elapsed = 10, .anchor = 100, .rate = 2, .isPlaying = true, .duration = 60};
    EXPECT_DOUBLE_EQ(playing.fraction(110), 0.5);
    EXPECT_DOUBLE_EQ(playing.fraction(200), 1);
    EXPECT_DOUBLE_EQ(playing.position(90), 10) << "before the anchor the position stands";
    EXPECT_EQ(playing.delay(40, 110), 5);
    EXPECT_FALSE(playing.delay(20, 110));
    // A paused clock stands at its elapsed value however late it is asked, and no later position
    // will be reached, so there is no delay either.
    PlaybackClock paused = playing;
    paused.isPlaying = false;
    EXPECT_DOUBLE_EQ(paused.position(500), 10);
    EXPECT_FALSE(paused.delay(40, 110));
    PlaybackClock stalled = playing;
    stalled.rate = 0;
    EXPECT_DOUBLE_EQ(stalled.position(105), 15) << "a rate of 0 while playing counts as 1";
    EXPECT_DOUBLE_EQ(PlaybackClock{.elapsed = 5}.fraction(0), 0) << "no duration";
}

// Wraps bare fields in the payload object that the parser expects, so tests only spell out the
// fields they are about.
std::string line(const std::string& payload) {
    return R"({"payload":{)" + payload + "}}";
}

TEST(NowPlayingReport, ReadsEachFieldOnItsOwn) {
    const double arrival = 1'000'000;
    // A field of the wrong type or out of range falls back alone and does not spoil the rest: the
    // numeric artist is left out, the negative elapsed time becomes 0, the rate "fast" becomes 1
    // and a zero duration means none. The stamp of 999998000000 microseconds is 999,998 s, 2 s
    // before the arrival, and becomes the anchor.
    const auto report = NowPlayingReport::parse(
        line(R"("title":"T","artist":7,"album":null,"isPlaying":1,"durationMicros":0,)"
             R"("elapsedTimeMicros":-5000000,"playbackRate":"fast","bundleIdentifier":"b",)"
             R"("timestampEpochMicros":999998000000,"artworkDataBase64":"QUJD")"),
        arrival);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->track, (NowPlayingTrack{.title = "T", .bundleIdentifier = "b"}));
    EXPECT_EQ(report->clock, (PlaybackClock{.elapsed = 0,
                                            .anchor = 999'998,
                                            .rate = 1,
                                            .isPlaying = true,
                                            .duration = std::nullopt}));
    EXPECT_EQ(report->artworkBase64, "QUJD");
    // A report needs a payload object with a title that is not empty; an artist alone is not
    // enough.
    for (const char* unreadable : {"", "NIL", "[]", R"({"payload":[]})", R"({"other":{}})",
                                   R"({"payload":{"title":""}})", R"({"payload":{"artist":"A"}})"})
        EXPECT_FALSE(NowPlayingReport::parse(unreadable, arrival)) << unreadable;
}

TEST(NowPlayingReport, AnchorTrustsOnlyRecentPastStampsWhilePlaying) {
    const double arrival = 1'000'000;
    struct Case {
        const char* name;
        bool playing;
        double stampSeconds;
        double anchor;
    };
    // The stamp is used only if the track plays and the stamp lies shortly before the arrival. In
    // the other rows the anchor is the arrival itself: a stamp a day old would move the position
    // by 86,400 s, and one in the future would hold it still until that time came.
    const Case cases[] = {
        {"2 s before arrival", true, arrival - 2, arrival - 2},
        {"a day before", true, arrival - 86'400, arrival},
        {"later than arrival", true, arrival + 1, arrival},
        {"paused", false, arrival - 2, arrival},
    };
    for (const auto& c : cases) {
        // The stamp is rounded to whole microseconds so that the JSON carries an integer, not a
        // decimal fraction.
        const auto report = NowPlayingReport::parse(
            line(std::string(R"("title":"T","isPlaying":)") + (c.playing ? "true" : "false") +
                 R"(,"timestampEpochMicros":)" +
                 std::to_string(std::llround(c.stampSeconds * 1e6))),
            arrival);
        ASSERT_TRUE(report) << c.name;
        EXPECT_DOUBLE_EQ(report->clock.anchor, c.anchor) << c.name;
    }
}

// The anchor of 0 is a placeholder; a test that checks positions sets its own.
NowPlayingReport report(bool playing, double elapsed = 30) {
    return {.track = {.title = "Song", .artist = "Artist"},
            .clock = {
                .elapsed = elapsed, .anchor = 0, .rate = 1, .isPlaying = playing, .duration = 200}};
}

TEST(NowPlayingModel, PlayPauseHoldsAgainstStaleReportsForASecondAndAHalf) {
    ManualMainLoopScope scope;
    scope.loop().setDate(1000);
    // The locator returns no program, so no output can interfere with the reports applied by hand.
    auto model = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), [] { return std::nullopt; }), tessaly::testing::pictureDecoder());
    model->apply(report(true), std::nullopt, std::nullopt);
    model->togglePlayPause();
    EXPECT_FALSE(model->clock->isPlaying) << "the key flips at once";
    scope.loop().advance(0.5);
    // Still says playing, as a report sent before the key press took effect would. The model takes
    // its position of 31 but keeps its own paused flag; otherwise the position at 1010 would be 31
    // + 9.5 = 40.5.
    auto stale = report(true, 31);
    stale.clock.anchor = 1000.5;
    model->apply(stale, std::nullopt, std::nullopt);
    EXPECT_FALSE(model->clock->isPlaying);
    EXPECT_DOUBLE_EQ(model->clock->elapsed, 31);
    EXPECT_DOUBLE_EQ(model->clock->position(1010), 31) << "held paused at the report's position";
    // Together with the 0.5 s above this is 2 s after the key press, beyond the hold of 1.5 s, so
    // the same report now counts in full.
    scope.loop().advance(1.5);
    model->apply(stale, std::nullopt, std::nullopt);
    EXPECT_TRUE(model->clock->isPlaying) << "after 1.5 s the report wins";
}

TEST(NowPlayingModel, SeekClampsAndSendsThePosition) {
    ManualMainLoopScope scope;
    scope.loop().setDate(50);
    // The helper has to run here, because the test also checks that a seek reaches the program.
    auto model = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), testing::fakeNowPlaying({"--echo"})), tessaly::testing::pictureDecoder());
    model->start();
    ASSERT_TRUE(model->isWanted());
    model->apply(report(true), std::nullopt, std::nullopt);
    // The report's duration of 200 is the upper limit. The anchor moves to the loop's date of 50,
    // so that the position counts on from the moment of the seek.
    model->seek(500);
    EXPECT_DOUBLE_EQ(model->clock->elapsed, 200);
    EXPECT_DOUBLE_EQ(model->clock->anchor, 50);
    model->seek(-3);
    EXPECT_DOUBLE_EQ(model->clock->elapsed, 0);
    // The fake helper echoes commands as lines, which read as nothing playing.
    ASSERT_TRUE(scope.loop().runUntil([&] { return !model->track.get().has_value(); }));
    model->stop();
}

TEST(NowPlayingModel, ArtworkIsDecodedOnceOffTheMainThreadAndClearedWithoutText) {
    ManualMainLoopScope scope;
    auto model = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(), [] { return std::nullopt; }), tessaly::testing::pictureDecoder());
    // Twice as wide as high and larger than the limit, so that the decoded cover has to be scaled
    // down to a width of 640.
    platform::Bitmap picture(1200, 600);
    const auto png = platform::encodeImage(picture, platform::ImageFormat::png);
    const auto base64 = platform::Hashing::base64Encode(png);
    const auto key = NowPlayingModel::artworkKey(base64);
    const auto sample = std::make_shared<const platform::Bitmap>(4, 4);
    // Puts a known cover in place first. Its pointer tells whether the model still shows the old
    // picture or has swapped it.
    model->show(NowPlayingTrack{}, PlaybackClock::stopped(), sample);
    int assignments = 0;
    auto subscription = model->artwork.publisher().sink([&](const auto&) { ++assignments; });
    // Leaves out whatever the subscription itself delivered; from here one new cover must count as
    // exactly one assignment.
    assignments = 0;
    model->apply(report(true), key, base64);
    EXPECT_EQ(model->artwork.get(), sample) << "the cover shown stays until the new one is decoded";
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->artwork.get() != sample; }));
    ASSERT_TRUE(model->artwork.get());
    EXPECT_EQ(model->artwork.get()->width(), 640) << "longest side bounded";
    // The pointer is kept because a second decode would make an equal picture in a new object,
    // which comparing pixels would not reveal.
    const auto first = model->artwork.get();
    model->apply(report(true), key, base64);
    scope.loop().runUntil([] { return false; }, 0.2);
    EXPECT_EQ(model->artwork.get(), first) << "same text: not decoded again";
    EXPECT_EQ(assignments, 1);
    // Without a key there is nothing to decode, so the cover goes at once, with no turn of the
    // loop.
    model->apply(report(true), std::nullopt, std::nullopt);
    EXPECT_FALSE(model->artwork.get());
    model->apply(report(true), 7, std::string("not base64 !"));
    scope.loop().runUntil([] { return false; }, 0.2);
    EXPECT_FALSE(model->artwork.get());
    EXPECT_TRUE(model->track.get()) << "bad artwork still applies the track";
    // A cover superseded before its decode ends never shows.
    model->apply(report(true), key, base64);
    // Takes the cover back before the loop has run, so the decode started just above finishes for
    // a picture that is no longer current.
    model->apply(report(true), std::nullopt, std::nullopt);
    scope.loop().runUntil([] { return false; }, 0.5);
    EXPECT_FALSE(model->artwork.get()) << "a late decode of a cover no longer wanted is dropped";
}

// Both limits have to act before the costly step. The text is one base64 group of four characters
// over the limit. The second picture is tiny as a file, but 60000 x 60000 pixels at four bytes
// each would need 14.4 GB.
TEST(NowPlayingModel, UntrustedArtworkIsBounded) {
    EXPECT_FALSE(
        NowPlayingModel::decodeArtwork(*tessaly::testing::pictureDecoder(), std::string(NowPlayingModel::kMaxArtworkBase64 + 4, 'A')));
    // A PNG header that claims 60000 x 60000 pixels is refused before pixels are allocated.
    std::vector<std::uint8_t> header = {0x89, 'P',  'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0,    0, 0,
                                        13,   'I',  'H', 'D', 'R',  0,    0,    0xEA, 0x60, 0, 0,
                                        0xEA, 0x60, 8,   6,   0,    0,    0,    0,    0,    0, 0};
    EXPECT_FALSE(NowPlayingModel::decodeArtwork(*tessaly::testing::pictureDecoder(), platform::Hashing::base64Encode(header)));
}

TEST(NowPlayingModel, RestartsWithBackOffThenGivesUp) {
    ManualMainLoopScope scope;
    int launches = 0;
    // The locator is asked at each start, so counting its calls counts the launches. The program
    // exits with status 1 each time and never sends a report that would reset the count.
    auto helper = NowPlayingHelper::make(scope.loop(), [&]() -> std::optional<NowPlayingHelper::Program> {
        ++launches;
        return testing::fakeNowPlaying({"--status", "1"})();
    });
    auto model = NowPlayingModel::make(scope.loop(), helper, tessaly::testing::pictureDecoder());
    model->start();
    ASSERT_EQ(launches, 1);
    // The wait doubles with each exit in a row. Five restarts after the first start make six
    // launches, and the sixth exit finds no delay left.
    const double delays[] = {1, 2, 4, 8, 16};
    for (int exit = 1; exit <= 5; ++exit) {
        ASSERT_TRUE(scope.loop().runUntil([&] { return model->restarts() == exit; }))
            << "exit " << exit;
        // Stops just short of the delay and then steps over it, which pins the restart down to
        // within 0.01 s.
        scope.loop().advance(delays[exit - 1] - 0.01);
        EXPECT_EQ(launches, exit) << "not before " << delays[exit - 1] << " s";
        scope.loop().advance(0.01);
        EXPECT_EQ(launches, exit + 1) << "after " << delays[exit - 1] << " s";
    }
    ASSERT_TRUE(scope.loop().runUntil([&] { return !model->isWanted(); }));
    scope.loop().advance(60);
    EXPECT_EQ(launches, 6) << "the sixth exit in a row stops the model";
}

TEST(NowPlayingModel, AGoodLineStartsTheBackOffAgain) {
    ManualMainLoopScope scope;
    int launches = 0;
    auto helper = NowPlayingHelper::make(scope.loop(), [&]() -> std::optional<NowPlayingHelper::Program> {
        ++launches;
        // Only the third launch prints a valid report before it exits, so the count stands at 2
        // when the report arrives.
        if (launches == 3)
            return testing::fakeNowPlaying({"--status", "1", line(R"("title":"T")") + "\\n"})();
        return testing::fakeNowPlaying({"--status", "1"})();
    });
    auto model = NowPlayingModel::make(scope.loop(), helper, tessaly::testing::pictureDecoder());
    model->start();
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->restarts() == 1; }));
    scope.loop().advance(1);
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->restarts() == 2; }));
    scope.loop().advance(2);
    ASSERT_EQ(launches, 3);
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->track.get().has_value(); }));
    // Exit three would raise the count to 3 without the reset. With it the count goes 2, 0, 1 and
    // the next delay is 1 s again instead of 4 s, as the fourth launch below confirms.
    ASSERT_TRUE(scope.loop().runUntil([&] { return model->restarts() == 1; }))
        << "the report reset the count, the exit made it 1";
    scope.loop().advance(1);
    EXPECT_EQ(launches, 4);
    model->stop();
    EXPECT_FALSE(model->track.get());
}

TEST(NowPlayingModel, LinesAfterStopChangeNothing) {
    ManualMainLoopScope scope;
    auto model = NowPlayingModel::make(scope.loop(), NowPlayingHelper::make(scope.loop(),
        testing::fakeNowPlaying({"--stay", line(R"("title":"T")") + "\\n"})), tessaly::testing::pictureDecoder());
    model->start();
    // Stops before the loop has run, so a line the program has already written could still be on
    // its way to the model.
    model->stop();
    scope.loop().runUntil([] { return false; }, 0.3);
    EXPECT_FALSE(model->track.get());
}

} // namespace
} // namespace tessaly
