#include "TessalyApp/LockScreen/WallpaperAgentRestarter.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tessaly {
namespace {

TEST(WallpaperAgentRestarter, RestartsAreSpacedOutWithGrowingBackOff) {
    platform::ManualMainLoopScope scope;
    int launches = 0;
    const auto restarter = WallpaperAgentRestarter::make([&] { ++launches; }, scope.loop());
    restarter->restart();
    EXPECT_EQ(launches, 1);
    for (int i = 0; i < 10; ++i)
        restarter->restart();
    EXPECT_EQ(launches, 1) << "requests inside the back-off join one";
    scope.loop().advance(5);
    EXPECT_EQ(launches, 2);
    // The launch at 5 doubled the wait to 10, so this request is due at 15: nothing at 14.9, a
    // launch at 15.
    restarter->restart();
    scope.loop().advance(9.9);
    EXPECT_EQ(launches, 2) << "the back-off doubled";
    scope.loop().advance(0.1);
    EXPECT_EQ(launches, 3);
    scope.loop().advance(200);
    restarter->restart();
    EXPECT_EQ(launches, 4) << "after a quiet while, at once again";
}

TEST(WallpaperAgentRestarter, RunsTheAgentProgram) {
    platform::ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    // Set before the restart, because the child process takes its environment from this one at
    // launch.
    setenv("TESSALY_FAKE_AGENT_LOG", (folder / "log").c_str(), 1);
    const auto restarter = WallpaperAgentRestarter::make(WallpaperAgentRestarter::program(
        std::filesystem::path(TESSALY_TOOLS_DIR) / "tessaly-fake-wallpaper-agent",
        {"WallpaperAgent"}), scope.loop());
    restarter->restart();
    // Compares the whole log, so a half-written line is simply tried again, and a second launch
    // would not match.
    auto logged = [&] {
        std::error_code error;
        return std::filesystem::exists(folder / "log", error) &&
               platform::AtomicFile::read(folder / "log") == "restarted WallpaperAgent\n";
    };
    // The agent program runs on its own; give it a moment of real time.
    for (int i = 0; i < 200 && !logged(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(logged());
    // A missing program is no error.
    WallpaperAgentRestarter::make(WallpaperAgentRestarter::program(folder / "missing", {}), scope.loop())
        ->restart();
}

} // namespace
} // namespace tessaly
