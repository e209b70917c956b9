#include "TessalyApp/Wallpaper/FilePresence.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/HangingShare.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace tessaly {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// On the main thread, a file whose disk answers is known at once; one on a share that hangs is
// waited for a moment once, then asked about again and again without waiting or asking the share
// again; a file in another folder is answered meanwhile, and after the limit the hung one counts
// as missing, announced.
TEST(FilePresence, AFileOnAShareThatHangsHoldsOneWorkerAndNeverTheMainThread) {
    platform::ManualMainLoopScope scope;
    const auto presence = FilePresence::make(scope.loop());
    testing::TemporaryDirectory local;
    std::ofstream(local / "here.jpg") << "picture";
    EXPECT_EQ(presence->exists(local / "here.jpg"), true);
    EXPECT_EQ(presence->exists(local / "gone.jpg"), false);
    EXPECT_EQ(presence->status(local / "here.jpg")->size, 7);

    testing::HangingShare share({.hangGetattr = {"hung.jpg"}});
    if (!share.isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share.failure();
    std::ofstream(share.source() / "hung.jpg") << "picture";
    const auto hung = share.mount() / "hung.jpg";
    int announced = 0;
    auto subscription = presence->changes.sink([&] { ++announced; });

    const auto asked = Clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(presence->exists(hung).has_value()) << "no answer yet, asked " << i;
    EXPECT_LT(secondsSince(asked), 1.0) << "ten questions waited " << secondsSince(asked) << " s";
    ASSERT_TRUE(share.holdsWithin(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(share.holds(), 1) << "one look-up of the share however often it is asked about";

    // Another folder has a worker of its own: answered while the share hangs.
    std::ofstream(local / "later.jpg") << "picture";
    EXPECT_TRUE(scope.loop().runUntil([&] { return presence->exists(local / "later.jpg") == true; }, 2));

    scope.loop().advance(FilePresence::kLimit);
    scope.loop().runPending();
    EXPECT_EQ(presence->exists(hung), false) << "past the limit it counts as missing";
    EXPECT_GE(announced, 1);
    EXPECT_EQ(share.holds(), 1);
}

// What a caller told of a file it changed is its own news: the answer that agrees with it (and
// brings the size and time) is not announced to every follower; one that contradicts it is.
TEST(FilePresence, AnAnswerThatAgreesWithWhatTheCallerToldIsNoNews) {
    platform::ManualMainLoopScope scope;
    const auto presence = FilePresence::make(scope.loop());
    testing::TemporaryDirectory local;
    const auto file = local / "written.jpg";
    EXPECT_EQ(presence->exists(file), false);
    int announced = 0;
    auto subscription = presence->changes.sink([&] { ++announced; });

    std::ofstream(file) << "picture";
    presence->changed(file, true);
    EXPECT_EQ(presence->status(file)->size, 7);
    scope.loop().runPending();
    EXPECT_EQ(announced, 0) << "the answer only brought the size and time";

    presence->changed(file, true);
    std::filesystem::remove(file);
    EXPECT_EQ(presence->exists(file), false);
    scope.loop().runPending();
    EXPECT_EQ(announced, 1) << "the answer contradicted what was told";
}

// Two presences know nothing of each other: what one was told, asked or announced is not the
// other's. Dropping one while a share that hangs holds its worker returns at once, and the
// worker's answer, once the share lets go, finds nothing to tell; the other goes on answering.
TEST(FilePresence, EachKeepsItsOwnKnowledgeAndIsDroppedWhileItsWorkerHangs) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory local;
    std::ofstream(local / "here.jpg") << "picture";
    auto first = FilePresence::make(scope.loop());
    const auto second = FilePresence::make(scope.loop());
    EXPECT_EQ(first->exists(local / "here.jpg"), true);
    EXPECT_EQ(second->known(local / "here.jpg"), std::nullopt) << "asked of the first only";
    second->changed(local / "written.jpg", true);
    EXPECT_EQ(second->known(local / "written.jpg"), true);
    EXPECT_EQ(first->known(local / "written.jpg"), std::nullopt) << "told to the second only";

    std::optional<testing::HangingShare> share(std::in_place, testing::HangingShare::Options{.hangGetattr = {"hung.jpg"}});
    if (!share->isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share->failure();
    std::ofstream(share->source() / "hung.jpg") << "picture";
    const auto hung = share->mount() / "hung.jpg";
    int announcedByFirst = 0, announcedBySecond = 0;
    auto firstChanges = first->changes.sink([&] { ++announcedByFirst; });
    auto secondChanges = second->changes.sink([&] { ++announcedBySecond; });
    EXPECT_FALSE(first->exists(hung).has_value());
    ASSERT_TRUE(share->holdsWithin(2));
    scope.loop().advance(FilePresence::kLimit);
    scope.loop().runPending();
    EXPECT_EQ(first->known(hung), false) << "past the limit it counts as missing";
    EXPECT_GE(announcedByFirst, 1);
    EXPECT_EQ(second->known(hung), std::nullopt);
    EXPECT_EQ(announcedBySecond, 0);

    // The worker is still held in the share's look-up.
    const auto dropped = Clock::now();
    first.reset();
    EXPECT_LT(secondsSince(dropped), 0.5) << "dropping it waited " << secondsSince(dropped) << " s";
    share.reset();
    // The worker's late answer comes through the loop, and finds the presence gone.
    int ran = 0;
    for (const auto start = Clock::now(); ran == 0 && secondsSince(start) < 5;) {
        ran += scope.loop().runPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(ran, 1) << "the held look-up answered once the share let go";
    EXPECT_EQ(second->exists(local / "here.jpg"), true);
    EXPECT_EQ(announcedBySecond, 0);
}

} // namespace
} // namespace tessaly
