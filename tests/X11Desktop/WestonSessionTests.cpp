// tessaly on a Wayland desktop without layer-shell: a headless weston with its XWayland, the
// built program run there as a user would, checked from outside (clicks an X client receives
// through the compositor's X server, and what tessaly says).
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <csignal>
#include <fstream>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches.
namespace weston {

using platform::Process;
using platform::ProcessStream;

// A process whose standard error is kept, line by line.
class Logged {
public:
    Logged(const std::string& program, std::vector<std::string> arguments, std::map<std::string, std::string> environment) {
        mProcess = Process::launch({.executable = program,
                                    .arguments = std::move(arguments),
                                    .environment = std::move(environment),
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::pipe,
                                    .onErrorLine = [this](std::string line) {
                                        std::lock_guard lock(mMutex);
                                        mLog += line + "\n";
                                    }});
    }
    ~Logged() {
        if (!mProcess->termination()) {
            mProcess->sendSignal(SIGTERM);
            if (!mProcess->waitFor(10)) mProcess->kill();
        }
    }
    std::string log() {
        std::lock_guard lock(mMutex);
        return mLog;
    }
    Process& process() { return *mProcess; }

private:
    std::shared_ptr<Process> mProcess;
    std::mutex mMutex;
    std::string mLog;
};

// An X window of the test's own that counts the button presses it receives.
class ClickTarget {
public:
    explicit ClickTarget(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        if (!mDisplay) return;
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 100, 100, 400, 300, 0, 0, 0x3366cc);
        XSelectInput(mDisplay, mWindow, ButtonPressMask | ExposureMask | StructureNotifyMask);
        XStoreName(mDisplay, mWindow, "click target");
        XMapWindow(mDisplay, mWindow);
        XSync(mDisplay, False);
    }
    ~ClickTarget() {
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    bool isOpen() const { return mDisplay != nullptr; }
    bool isViewable() {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(mDisplay, mWindow, &attributes) && attributes.map_state == IsViewable;
    }
    // The window's centre on the root.
    std::pair<int, int> centre() {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(mDisplay, mWindow, DefaultRootWindow(mDisplay), 200, 150, &x, &y, &child);
        return {x, y};
    }
    // Clicks the window's centre through XTEST and waits for its press; false when none comes.
    bool receivesAClick(double seconds) {
        const auto [x, y] = centre();
        XTestInput(mDisplay).click(x, y);
        return waitFor([&] {
            while (XPending(mDisplay)) {
                XEvent event{};
                XNextEvent(mDisplay, &event);
                if (event.type == ButtonPress && event.xbutton.window == mWindow) return true;
            }
            return false;
        }, seconds);
    }
    // Whether any viewable top-level window of the X server covers the whole screen.
    bool somethingCoversTheScreen() {
        const ::Window root = DefaultRootWindow(mDisplay);
        const int width = DisplayWidth(mDisplay, DefaultScreen(mDisplay));
        const int height = DisplayHeight(mDisplay, DefaultScreen(mDisplay));
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        bool covered = false;
        if (XQueryTree(mDisplay, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes attributes{};
                if (XGetWindowAttributes(mDisplay, children[i], &attributes) && attributes.map_state == IsViewable &&
                    attributes.c_class == InputOutput && attributes.x <= 0 && attributes.y <= 0 &&
                    attributes.x + attributes.width >= width && attributes.y + attributes.height >= height)
                    covered = true;
            }
            XFree(children);
        }
        return covered;
    }

private:
    Display* mDisplay = nullptr;
    ::Window mWindow = 0;
};

// Weston offers no layer-shell: with the weather on, tessaly leaves every window clickable (an X
// client behind where the weather would fall still gets its click), covers nothing, and says
// once what it cannot show. The click is faked with XTEST inside XWayland, which weston's own
// routing of the pointer never sees; what that routing needs is that no window of tessaly's lies
// over the screen, checked on the X server's window tree.
TEST(WaylandWithoutLayerShell, WestonKeepsEveryWindowClickable) {
    const auto program = programPath("weston");
    if (program.empty()) GTEST_SKIP() << "no weston";
    TemporaryDirectory runtime;
    ::chmod(runtime.path().c_str(), 0700);
    auto environment = inheritedEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP"})
        environment.erase(name);
    environment["XDG_RUNTIME_DIR"] = runtime.path().string();
    Logged compositor(program,
                      {"--backend=headless-backend.so", "--socket=wayland-tessaly", "--xwayland", "--idle-time=0",
                       "--width=1024", "--height=640"},
                      environment);
    // Weston names the X display it listens on once its XWayland is ready to start.
    std::string display;
    ASSERT_TRUE(waitFor([&] {
        const auto log = compositor.log();
        const std::string said = "xserver listening on display ";
        const auto at = log.find(said);
        if (at == std::string::npos) return false;
        const auto end = log.find('\n', at);
        display = log.substr(at + said.size(), end - at - said.size());
        return true;
    }, 30)) << "weston did not start its XWayland:\n" << compositor.log();

    ClickTarget target(display);
    ASSERT_TRUE(target.isOpen()) << "no connection to weston's XWayland at " << display << ":\n" << compositor.log();
    ASSERT_TRUE(waitFor([&] { return target.isViewable(); }, 20)) << compositor.log();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the window manager has placed it
    ASSERT_TRUE(target.receivesAClick(10)) << "no click reached the window even without tessaly";

    TemporaryDirectory home;
    std::filesystem::create_directories(home.path() / "config/tessaly");
    std::ofstream(home.path() / "config/tessaly/tessaly.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>onboardingCompleted</key><true/><key>weather.rainOn</key><true/>"
           "<key>weather.snowOn</key><true/></dict></plist>\n";
    auto appEnvironment = environment;
    appEnvironment["DISPLAY"] = display;
    appEnvironment["WAYLAND_DISPLAY"] = "wayland-tessaly";
    appEnvironment["XDG_SESSION_TYPE"] = "wayland";
    appEnvironment["HOME"] = home.path().string();
    appEnvironment["XDG_CONFIG_HOME"] = (home.path() / "config").string();
    appEnvironment["XDG_DATA_HOME"] = (home.path() / "data").string();
    appEnvironment["XDG_CACHE_HOME"] = (home.path() / "cache").string();
    appEnvironment.erase("DBUS_SESSION_BUS_ADDRESS");
    Logged app(TESSALY_APP_PATH, {}, appEnvironment);
    const std::string needs = "weather over windows and live wallpapers need a desktop with layer-shell";
    ASSERT_TRUE(waitFor([&] { return app.log().find(needs) != std::string::npos; }, 30))
        << "tessaly did not say what it cannot show:\n" << app.log();
    // The weather starts right after; give it time to have mapped anything it would.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(app.process().termination()) << app.log();
    EXPECT_FALSE(target.somethingCoversTheScreen());
    EXPECT_TRUE(target.receivesAClick(10)) << "the click did not reach the window with tessaly running:\n" << app.log();
    const auto log = app.log();
    EXPECT_NE(log.find("without layer-shell"), std::string::npos) << log;
    EXPECT_EQ(log.find(needs, log.find(needs) + 1), std::string::npos) << "said once:\n" << log;
}

} // namespace weston
} // namespace tessaly::testing
