#include "TessalyApp/Wallpaper/FilePresence.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "tests/Support/HangingShare.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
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
    auto& presence = FilePresence::shared();
    testing::TemporaryDirectory local;
    std::ofstream(local / "here.jpg") << "picture";
    EXPECT_EQ(presence.exists(local / "here.jpg"), true);
    EXPECT_EQ(presence.exists(local / "gone.jpg"), false);
    EXPECT_EQ(presence.status(local / "here.jpg")->size, 7);

    testing::HangingShare share({.hangGetattr = {"hung.jpg"}});
    if (!share.isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share.failure();
    std::ofstream(share.source() / "hung.jpg") << "picture";
    const auto hung = share.mount() / "hung.jpg";
    int announced = 0;
    auto subscription = presence.changes.sink([&] { ++announced; });

    const auto asked = Clock::now();
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(presence.exists(hung).has_value()) << "no answer yet, asked " << i;
    EXPECT_LT(secondsSince(asked), 1.0) << "ten questions waited " << secondsSince(asked) << " s";
    ASSERT_TRUE(share.holdsWithin(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(share.holds(), 1) << "one look-up of the share however often it is asked about";

    // Another folder has a worker of its own: answered while the share hangs.
    std::ofstream(local / "later.jpg") << "picture";
    EXPECT_TRUE(scope.loop().runUntil([&] { return presence.exists(local / "later.jpg") == true; }, 2));

    scope.loop().advance(FilePresence::kLimit);
    scope.loop().runPending();
    EXPECT_EQ(presence.exists(hung), false) << "past the limit it counts as missing";
    EXPECT_GE(announced, 1);
    EXPECT_EQ(share.holds(), 1);
}

} // namespace
} // namespace tessaly
