#pragma once

// A wallpaper whose file never gives its bytes (a FIFO nobody writes stands for a file on a
// network share that hangs) holds nothing of tessaly back: the built tessaly runs on Xvfb with
// Openbox, driven by XTEST and watched from outside (the settings window's mapping, its answers to
// the keyboard, the exit status, and the stall watchdog's reports).
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace tessaly::testing::stuckwallpaper {

// A gallery catalogue cached from a server that no longer answers, whose one wallpaper was
// "downloaded": its file is a FIFO that nobody writes.
inline constexpr const char* kGalleryBase = "http://127.0.0.1:9/";

struct StuckWallpaper {
    const char* id;
    const char* file;  // as the catalogue names it; its ending is the kind of wallpaper
    const char* title;
    // A line tessaly logs when it refuses the file; none where the refusal says nothing.
    bool refusalLogged = false;
};

// Past the first launch, with no weather or sound; the wallpaper chosen.
inline std::string settingsChoosing(const char* id) {
    return std::string("<key>onboardingCompleted</key><true/>"
                       "<key>askedAccessibilityOnce</key><true/>"
                       "<key>weather.rainOn</key><false/>"
                       "<key>weather.snowOn</key><false/>"
                       "<key>sound.ambientOn</key><false/>"
                       "<key>wallpaper.on</key><true/>"
                       "<key>wallpaper.selected</key><string>") +
           id +
           "</string>"
           "<key>wallpaper.followsPreset</key><false/>"
           "<key>wallpaper.followsTime</key><false/>"
           "<key>wallpaper.lockScreen</key><false/>"
           "<key>wallpaper.remoteBaseURL</key><string>" +
           kGalleryBase + "</string>";
}

// tessaly --settings with the wallpaper: the window maps within 3 s, answers Control+2,
// Control+3 and Control+1 within 2 s each, and SIGTERM ends tessaly with status 0 within 2 s.
inline void expectNothingHeldBackBy(const StuckWallpaper& wallpaper) {
    for (const char* program : {"Xvfb", "openbox", "dbus-daemon"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    XvfbSession x({.width = kSidebarScreenWidth,
                   .height = kSidebarScreenHeight,
                   .sessionBus = true,
                   .busStartsServices = false,
                   .windowManager = "openbox"});
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    TestConnection screen(x.display());
    XTestInput input(screen.get());

    TemporaryDirectory data;
    const auto gallery = data / "tessaly/Wallpapers";
    std::filesystem::create_directories(gallery / "files");
    std::ofstream(gallery / "catalog.base") << kGalleryBase;
    std::ofstream(gallery / "catalog.json")
        << R"({"collections": [{"id": "kept", "title": "Kept", "blurb": "Downloaded earlier."}],
              "wallpapers": [{"id": ")"
        << wallpaper.id << R"(", "file": ")" << wallpaper.file << R"(", "title": ")" << wallpaper.title
        << R"(", "collection": "kept", "light": "dusk"}]})";
    const auto file =
        gallery / "files" / (std::string(wallpaper.id) + std::filesystem::path(wallpaper.file).extension().string());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);

    DesktopApp app(x, {.arguments = {"--settings"},
                       .environment = {{"XDG_DATA_HOME", data.path().string()}},
                       .settings = settingsChoosing(wallpaper.id)});
    std::optional<ClientWindow> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = shownWindow(screen.get(), app.pid(), kSettingsWindowTitle)); }, 3))
        << "the settings window did not map within 3 s; tessaly said:\n"
        << app.log();
    ASSERT_TRUE(activateAndWait(screen.get(), window->id)) << "the settings window never had the keyboard";
    window = shownWindow(screen.get(), app.pid(), kSettingsWindowTitle);
    ASSERT_TRUE(window);
    EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_2)) << "Control+2 went unanswered";
    EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_3)) << "Control+3 went unanswered";
    EXPECT_TRUE(sidebarAnswers(screen, input, *window, XK_1)) << "Control+1 went unanswered";
    if (wallpaper.refusalLogged) {
        EXPECT_TRUE(
            waitFor([&] { return app.log().find(file.string() + " is not a regular file") != std::string::npos; }, 2))
            << "no word of the refused file; tessaly said:\n"
            << app.log();
    }

    app.process().sendSignal(SIGTERM);
    const auto ended = waitForEnd(app.process(), 2);
    ASSERT_TRUE(ended) << "SIGTERM did not end tessaly within 2 s";
    EXPECT_TRUE(ended->succeeded()) << "status " << ended->status;
}

} // namespace tessaly::testing::stuckwallpaper
