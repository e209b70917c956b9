// The settings window keeps answering when the Info section, which names the GPU, is the first
// thing in a run to reach for the GPU and a scene starts on the desktop afterwards: from the
// scene customiser with Return, with Shuffle, and from a favourite. tessaly runs on Xvfb with
// Openbox and xcompmgr, driven by XTEST alone and watched from outside (the screen, the
// desktop's windows, the process's end), each path in a tessaly of its own.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>
#include <mutex>
#include <string>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace infofirst {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::ProcessTermination;

constexpr int kScreenWidth = kSidebarScreenWidth, kScreenHeight = kSidebarScreenHeight;
const std::string& kSettingsTitle = kSettingsWindowTitle;

// Past the first launch, no weather, no sound and no wallpaper yet: nothing reaches for the GPU
// before the Info section does. Two scenes are favourites, for Shuffle and the favourites' strip.
constexpr const char* kSettings = "<key>onboardingCompleted</key><true/>"
                                  "<key>askedAccessibilityOnce</key><true/>"
                                  "<key>weather.rainOn</key><false/>"
                                  "<key>weather.snowOn</key><false/>"
                                  "<key>weather.firefliesOn</key><false/>"
                                  "<key>weather.glassDropsOn</key><false/>"
                                  "<key>sound.ambientOn</key><false/>"
                                  "<key>wallpaper.on</key><false/>"
                                  "<key>wallpaper.lockScreen</key><false/>"
                                  "<key>wallpaper.favorites</key><array><string>neon-ink</string>"
                                  "<string>watercolour</string></array>";

// tessaly with a home of its own, its settings window asked for, its standard error kept.
class App {
public:
    App(const XvfbSession& x, const TemporaryDirectory& home) {
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << kSettings
            << "</dict></plist>\n";
        const std::map<std::string, std::string> environment = {
            {"DISPLAY", x.display()},
            {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
            {"HOME", home.path().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
        };
        mProcess = Process::launch(sanitized({.executable = TESSALY_APP_PATH,
                                              .arguments = {"--settings"},
                                              .environment = environment,
                                              .standardOutput = ProcessStream::null,
                                              .standardError = ProcessStream::pipe,
                                              .onErrorLine = [this](std::string line) {
                                                  std::lock_guard lock(mMutex);
                                                  mLog += line + "\n";
                                              }}));
    }
    ~App() {
        if (!mProcess->termination()) {
            mProcess->kill();
            mProcess->waitFor(5);
        }
    }
    Process& process() { return *mProcess; }
    int pid() const { return mProcess->processIdentifier(); }
    std::string log() {
        std::lock_guard lock(mMutex);
        return mLog;
    }

private:
    std::mutex mMutex;
    std::string mLog;
    std::shared_ptr<Process> mProcess;
};

// Where the settings window shows things, in window pixels.
using Box = WindowBox;
// The GPU's line on the Info page: "…" until the name is known.
constexpr Box kGpuName{560, 180, 1085, 199};
// The Wallpaper section's Interactive tab, the Dice scene's tile on it, and the first tile of the
// Now section's favourites (clear of its star).
constexpr int kInteractiveTab[] = {489, 36};
constexpr int kDiceTile[] = {953, 220};
constexpr int kFirstFavourite[] = {360, 704};

bool isInk(platform::Rgba8 pixel) { return pixel.r < 110 && pixel.g < 110 && pixel.b < 110; }

enum class SceneStart { customiserReturn, shuffle, favourite };

std::string describe(SceneStart start) {
    switch (start) {
    case SceneStart::customiserReturn: return "the customiser's Return";
    case SceneStart::shuffle: return "Shuffle";
    case SceneStart::favourite: return "a favourite";
    }
    return {};
}

class InfoFirst : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "openbox", "xcompmgr", "dbus-daemon"})
            if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        x = std::make_unique<XvfbSession>(XvfbSession::Options{.width = kScreenWidth,
                                                                .height = kScreenHeight,
                                                                .compositor = true,
                                                                .sessionBus = true,
                                                                .windowManager = "openbox"});
        if (!x->isRunning()) GTEST_SKIP() << "no X server: " << x->failure();
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
    }

    Bitmap pictureOf(const ClientWindow& window) const { return windowPicture(screen->screenshot(), window); }

    // Whether the picture of a box of the window changes within `seconds` of `act`.
    bool changes(const ClientWindow& window, Box box, const std::function<void()>& act, double seconds = 2) {
        const auto before = pictureOf(window);
        act();
        return waitFor([&] { return changedPixels(before, pictureOf(window), box) > 100; }, seconds);
    }

    // Whether Control+`key` moves the sidebar's choice within two seconds: the window answers.
    bool answers(const ClientWindow& window, KeySym key) { return sidebarAnswers(*screen, *input, window, key); }

    void click(const ClientWindow& window, const int (&point)[2]) { input->click(window.x + point[0], window.y + point[1]); }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
};

// Each way of starting a scene, in a tessaly whose first reach for the GPU is the Info section's
// GPU line: the scene reaches the desktop, the settings window still answers its section keys,
// and tessaly ends as asked.
TEST_F(InfoFirst, ScenesStartedAfterTheInfoSectionLeaveTheSettingsWindowAnswering) {
    for (const auto start : {SceneStart::customiserReturn, SceneStart::shuffle, SceneStart::favourite}) {
        SCOPED_TRACE(describe(start));
        TemporaryDirectory home;
        App app(*x, home);
        std::optional<ClientWindow> settings;
        ASSERT_TRUE(waitFor([&] { return bool(settings = shownWindow(screen->get(), app.pid(), kSettingsTitle)); }, 30))
            << "the settings window did not show; tessaly said:\n" << app.log();
        ASSERT_TRUE(activateAndWait(screen->get(), settings->id)) << "the settings window never had the keyboard";
        settings = shownWindow(screen->get(), app.pid(), kSettingsTitle);
        ASSERT_TRUE(settings);
        ASSERT_EQ(desktopWindowOf(screen->get(), app.pid(), kScreenWidth, kScreenHeight), 0u)
            << "tessaly covers the desktop before any scene started";

        ASSERT_TRUE(answers(*settings, XK_8)) << "Control+8 did not show the Info section";
        ASSERT_TRUE(waitFor(
            [&] {
                const auto picture = pictureOf(*settings);
                int ink = 0;
                for (int y = kGpuName.top; y < kGpuName.bottom; ++y)
                    for (int x = kGpuName.left; x < kGpuName.right; ++x) ink += isInk(picture.pixel(x, y));
                return ink > 80;
            },
            30))
            << "the Info section never named the GPU";
        keep(screen->screenshot(), "info-first-gpu-named");

        switch (start) {
        case SceneStart::customiserReturn:
            ASSERT_TRUE(answers(*settings, XK_4)) << "Control+4 did not show the Wallpaper section";
            ASSERT_TRUE(changes(*settings, {340, 100, 1120, 800}, [&] { click(*settings, kInteractiveTab); }, 5))
                << "the Interactive tab did not open";
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the tab's entrance
            ASSERT_TRUE(changes(*settings, kSidebarUpperRows, [&] { click(*settings, kDiceTile); }, 10))
                << "the customiser did not cover the window: tessaly stopped answering";
            keep(screen->screenshot(), "info-first-customiser");
            input->tap(XK_Return);
            break;
        case SceneStart::shuffle:
            ASSERT_TRUE(answers(*settings, XK_1)) << "Control+1 did not show the Now section";
            input->shortcut(XK_r);
            break;
        case SceneStart::favourite:
            ASSERT_TRUE(answers(*settings, XK_1)) << "Control+1 did not show the Now section";
            std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the page's entrance
            click(*settings, kFirstFavourite);
            break;
        }
        EXPECT_TRUE(waitFor([&] { return desktopWindowOf(screen->get(), app.pid(), kScreenWidth, kScreenHeight) != 0; }, 30))
            << "the scene did not reach the desktop";
        keep(screen->screenshot(), "info-first-scene-" + std::to_string(int(start)));
        EXPECT_TRUE(answers(*settings, XK_7)) << "the settings window stopped answering: Control+7 changed nothing";
        EXPECT_TRUE(answers(*settings, XK_8)) << "the settings window stopped answering: Control+8 changed nothing";

        app.process().terminate();
        EXPECT_EQ(waitForEnd(app.process(), 30), (ProcessTermination{.status = 0})) << app.log();
        if (::testing::Test::HasFailure()) break;
    }
}

} // namespace infofirst
} // namespace tessaly::testing
