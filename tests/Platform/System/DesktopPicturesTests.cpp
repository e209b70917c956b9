#include "Platform/System/DesktopPictures.hpp"

#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tessaly::platform {
namespace {

TEST(WindowServerDesktopPictures, ReadsAndSetsEachScreensPicture) {
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    AtomicFile::write(folder / "a.png", "a");
    const auto server = VirtualWindowServer::make();
    auto screen = VirtualWindowServer::defaultScreen();
    screen.uuid = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    auto nameless = screen;
    nameless.displayID = 2;
    nameless.uuid.clear();
    server->setScreens({screen, nameless});

    WindowServerDesktopPictures desktop(server);
    EXPECT_EQ(desktop.screenKeys(), std::vector<std::string>{screen.uuid}) << "screens without a UUID are not seen";
    const DesktopPictureOptions fill{{"scaling", 3}, {"allowClipping", true}};
    desktop.set(folder / "a.png", fill, screen.uuid);
    EXPECT_EQ(desktop.picture(screen.uuid), folder / "a.png");
    EXPECT_EQ(desktop.options(screen.uuid), fill);
    EXPECT_THROW(desktop.set(folder / "missing.png", {}, screen.uuid), DesktopPictureError);
    desktop.set(folder / "a.png", {}, "unknown"); // nothing, no error
    EXPECT_FALSE(desktop.picture("unknown"));
    EXPECT_TRUE(desktop.options("unknown").empty());
}

TEST(SystemWallpaperHost, TheEnvironmentOverridesTheUsualPlaces) {
    setenv("TESSALY_WALLPAPER_STORE", "/tmp/store.plist", 1);
    setenv("TESSALY_WALLPAPER_AGENT_RESTART", "/tmp/restart", 1);
    auto host = SystemWallpaperHost::standard();
    EXPECT_EQ(host.storeFile, "/tmp/store.plist");
    EXPECT_EQ(host.agentRestartProgram, "/tmp/restart");
    EXPECT_TRUE(host.agentRestartArguments.empty());
    unsetenv("TESSALY_WALLPAPER_STORE");
    unsetenv("TESSALY_WALLPAPER_AGENT_RESTART");
    host = SystemWallpaperHost::standard();
    EXPECT_TRUE(host.storeFile.string().ends_with("Library/Application Support/com.apple.wallpaper/Store/Index.plist"));
    EXPECT_EQ(host.agentRestartArguments, std::vector<std::string>{"WallpaperAgent"});
}

} // namespace
} // namespace tessaly::platform
