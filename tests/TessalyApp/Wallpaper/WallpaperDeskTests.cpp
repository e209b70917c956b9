#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/HangingShare.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Wallpaper/GalleryServer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace tessaly {
namespace {

class WallpaperDeskTest : public ::testing::Test {
protected:
    WallpaperDeskTest() {
        std::ofstream(folder / "own.jpg") << "own";
        own = {.id = "own", .title = "Own", .collection = "c", .source = {.url = folder / "own.jpg"}};
        server.set("/catalog.json",
                   {.body = R"({"collections": [], "wallpapers": [
                        {"id": "a", "file": "a.jpg", "title": "A", "collection": "c", "light": "day"},
                        {"id": "b", "file": "b.jpg", "title": "B", "collection": "c", "light": "day"}]})"});
        server.set("/a.jpg", {.body = "a", .held = true});
        server.set("/b.jpg", {.body = "b"});
        library = WallpaperLibrary::make({.baseURL = server.base(), .folder = folder / "cache", .bundled = {own},
                                          .loop = &loop, .http = {.certificateAuthorities = server.certificate()},
                                          .presence = presence});
        bool done = false;
        library->refresh(false, 60, [&](auto) { done = true; });
        loop.runUntil([&] { return done; }, 20);
        wallpaper = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
        desk = std::make_shared<WallpaperDesk>(wallpaper, library, [this] { return displays; });
    }
    Wallpaper listed(const std::string& id) { return *library->wallpaper(id); }
    void finishDownloads() {
        server.release();
        loop.runUntil([&] { return library->progress().empty(); }, 20);
    }

    platform::MainLoop loop;
    std::shared_ptr<FilePresence> presence = FilePresence::make(loop);
    testing::GalleryServer server;
    testing::TemporaryDirectory folder;
    platform::UserDefaults defaults{"desk-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    WeatherSettings weather{defaults};
    Wallpaper own;
    std::shared_ptr<WallpaperLibrary> library;
    std::shared_ptr<WallpaperSettings> wallpaper;
    std::shared_ptr<WallpaperDesk> desk;
    std::vector<std::string> displays = {"main"};
};

TEST_F(WallpaperDeskTest, AFileOnDiskGoesOnAtOnceAndTheSkyComesBackWhenSwitchedOff) {
    weather.setSkyOn(true);
    desk->setPending("a");
    desk->apply(own, weather);
    EXPECT_EQ(desk->pending(), std::nullopt);
    EXPECT_EQ(wallpaper->selectedID(), "own");
    EXPECT_TRUE(wallpaper->isOn());
    EXPECT_FALSE(weather.skyOn());
    EXPECT_TRUE(desk->isOnDesktop(own));
    desk->setOn(true, weather); // already on: the sky to come back is still remembered
    desk->setOn(false, weather);
    EXPECT_TRUE(weather.skyOn());
    EXPECT_FALSE(desk->isOnDesktop(own));
    desk->setOn(false, weather);
    EXPECT_TRUE(weather.skyOn());
}

TEST_F(WallpaperDeskTest, OnlyTheLastPickGoesOnWhenDownloadsEnd) {
    desk->apply(listed("a"), weather);
    EXPECT_EQ(desk->pending(), "a");
    EXPECT_FALSE(wallpaper->isOn());
    desk->apply(listed("b"), weather);
    EXPECT_EQ(desk->pending(), "b");
    loop.runUntil([&] { return !desk->pending(); }, 20);
    EXPECT_EQ(wallpaper->selectedID(), "b");
    finishDownloads();
    EXPECT_EQ(wallpaper->selectedID(), "b");

    // A turn-off while a pick downloads keeps it off the desktop.
    std::filesystem::remove(listed("a").source.url);
    desk->apply(listed("a"), weather);
    desk->setPending(std::nullopt);
    desk->setOn(false, weather);
    finishDownloads();
    EXPECT_FALSE(wallpaper->isOn());
    EXPECT_EQ(wallpaper->selectedID(), "b");
}

TEST_F(WallpaperDeskTest, ATargetDisplayGetsThePickAlone) {
    displays = {"main", "side"};
    desk->apply(own, weather);
    wallpaper->setTarget("side");
    finishDownloads();
    desk->apply(listed("a"), weather);
    loop.runUntil([&] { return !desk->pending(); }, 20);
    EXPECT_EQ(wallpaper->selectedID(), "own");
    EXPECT_EQ(wallpaper->byDisplay(), (WallpaperSettings::ByDisplay{{"side", "a"}}));
    EXPECT_TRUE(desk->isOnDesktop(listed("a")));
    EXPECT_FALSE(desk->isOnDesktop(own));
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

// A pick whose file is on a share that hangs waits, pending, without holding the caller, and
// once its file counts as missing (FilePresence's limit) it goes the way of a missing file: not
// chosen, and no longer pending.
TEST(WallpaperDeskOnAShareThatHangs, APickWaitsForItsFileWithoutHoldingTheCaller) {
    platform::ManualMainLoopScope scope;
    testing::HangingShare share({.hangGetattr = {"hung.jpg"}});
    if (!share.isMounted()) GTEST_SKIP() << "FUSE cannot be mounted here: " << share.failure();
    std::ofstream(share.source() / "hung.jpg") << "picture";
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "own.jpg") << "own";
    const Wallpaper own{.id = "own", .title = "Own", .collection = "c", .source = {.url = folder / "own.jpg"}};
    const Wallpaper hung{.id = "hung", .title = "Hung", .collection = "c", .source = {.url = share.mount() / "hung.jpg"}};
    const auto presence = FilePresence::make(scope.loop());
    auto library = WallpaperLibrary::make({.folder = folder / "cache", .bundled = {own, hung}, .presence = presence});
    platform::UserDefaults defaults{"desk-share-test-" +
                                    std::to_string(::testing::UnitTest::GetInstance()->random_seed())};
    WeatherSettings weather{defaults};
    auto wallpaper = std::make_shared<WallpaperSettings>(defaults, library->wallpapers(), WallpaperSettings::whenFileExists(presence));
    auto desk = std::make_shared<WallpaperDesk>(wallpaper, library, [] { return std::vector<std::string>{"main"}; });
    desk->apply(own, weather);
    ASSERT_EQ(wallpaper->selectedID(), "own");

    const auto before = std::chrono::steady_clock::now();
    desk->apply(hung, weather);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "the pick waited for the share";
    EXPECT_EQ(desk->pending(), "hung");
    EXPECT_EQ(wallpaper->selectedID(), "own");

    scope.loop().advance(FilePresence::kLimit);
    scope.loop().runPending();
    EXPECT_EQ(desk->pending(), std::nullopt) << "a file that never answered counts as missing";
    EXPECT_EQ(wallpaper->selectedID(), "own");
}

} // namespace
} // namespace tessaly
