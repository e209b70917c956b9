// A GNOME session whose settings tools never answer in time: gsettings and xfconf-query, found on
// PATH, are stand-ins that sleep half a minute. The built tessaly runs on Xvfb with Openbox and
// xcompmgr, driven by XTEST and watched from outside (its window's mapping, box and pixels, its
// exit status, and the stand-ins' processes): nothing the user does waits for the tools, and no
// tool outlives tessaly.
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace slowtool {

// Past the first launch, with no weather, sound or wallpaper to start: the window is what runs.
constexpr const char* kQuietSettings = "<key>onboardingCompleted</key><true/>"
                                       "<key>askedAccessibilityOnce</key><true/>"
                                       "<key>weather.rainOn</key><false/>"
                                       "<key>sound.ambientOn</key><false/>"
                                       "<key>wallpaper.on</key><false/>";

// Whether the process `pid` still runs (a zombie counts as ended).
bool runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The settings window under a GNOME session whose tools sleep 30 s: it maps within 3 s; the
// Weather page (whose sample Dock asks the tool for its icons) and then the others answer their
// keys within 2 s each; a double click on the title strip zooms the window within half a second
// (the tool's answer about it has not come: zoom, the default); SIGTERM ends tessaly with status 0
// within 2 s, and every stand-in it started has ended by then.
TEST(SlowSettingsTool, NothingWaitsForTheToolAndNoToolOutlivesTessaly) {
    for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    TESSALY_START_X(x, {.width = kSidebarScreenWidth, .height = kSidebarScreenHeight, .compositor = true,
                        .sessionBus = true, .windowManager = "openbox"});
    TestConnection screen(x.display());
    Display* display = screen.get();
    XTestInput input(display);

    TemporaryDirectory tools;
    const auto pids = tools / "pids";
    for (const char* name : {"gsettings", "xfconf-query"}) {
        std::ofstream(tools / name) << "#!/bin/sh\necho $$ >> '" << pids.string() << "'\nexec sleep 30\n";
        std::filesystem::permissions(tools / name, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    DesktopApp app(x, {.arguments = {"--settings"},
                       .environment = {{"PATH", tools.path().string() + ":" + (path ? path : "/usr/bin:/bin")},
                                       {"XDG_CURRENT_DESKTOP", "GNOME"}},
                       .settings = kQuietSettings});

    std::optional<ClientWindow> window;
    ASSERT_TRUE(waitFor([&] { return bool(window = shownWindow(display, app.pid(), kSettingsWindowTitle)); }, 3))
        << "the settings window did not map within 3 s; tessaly said:\n" << app.log();
    ASSERT_TRUE(activateAndWait(display, window->id)) << "the settings window never had the keyboard";
    window = shownWindow(display, app.pid(), kSettingsWindowTitle);
    ASSERT_TRUE(window);
    // The Weather page first, its Dock's icons still loading, then away and back.
    for (const KeySym key : {XK_3, XK_2, XK_3, XK_1})
        EXPECT_TRUE(sidebarAnswers(screen, input, *window, key))
            << "Control+" << char('0' + (key - XK_0)) << " went unanswered; tessaly said:\n" << app.log();
    EXPECT_TRUE(std::filesystem::exists(pids)) << "the settings tool was never asked";

    // The title strip, clear of the buttons and the panel's tab, double-clicked as a hand does.
    window = shownWindow(display, app.pid(), kSettingsWindowTitle);
    ASSERT_TRUE(window);
    const ClientWindow before = *window;
    const int px = before.x + before.width / 2, py = before.y + 6;
    input.movePointer(px, py);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    input.click(px, py);
    EXPECT_TRUE(waitFor(
        [&] {
            const auto now = shownWindow(display, app.pid(), kSettingsWindowTitle);
            return now && (now->width != before.width || now->height != before.height);
        },
        0.5))
        << "the title double-click did not zoom the window within 0.5 s; tessaly said:\n" << app.log();

    ASSERT_TRUE(app.process().sendSignal(SIGTERM));
    const auto end = waitForEnd(app.process(), 2);
    ASSERT_TRUE(end) << "tessaly did not end within 2 s of SIGTERM; it said:\n" << app.log();
    EXPECT_EQ(*end, (platform::ProcessTermination{.status = 0})) << app.log();
    std::vector<int> outliving;
    std::ifstream started(pids);
    for (int pid = 0; started >> pid;)
        if (runs(pid)) outliving.push_back(pid);
    EXPECT_TRUE(outliving.empty()) << outliving.size() << " settings tools outlived tessaly, the first "
                                   << (outliving.empty() ? 0 : outliving.front());
    for (const int pid : outliving) ::kill(pid, SIGKILL);
}

} // namespace slowtool
} // namespace tessaly::testing
