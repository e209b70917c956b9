// The desktop weather through the settings window's life on a real desktop: the built program
// under Xvfb, openbox and xcompmgr, driven by XTEST clicks and the window manager's own requests,
// with the weather overlay's frames counted through XDamage.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tessaly::testing {
namespace settings_weather {
namespace {

using platform::Process;
using platform::ProcessStream;

constexpr int kWidth = 1512, kHeight = 982;

long cardinal(Display* display, ::Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1)
        value = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

std::string nameOf(Display* display, ::Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
}

// The top-level windows and the clients inside the window manager's frames, in stacking order.
std::vector<::Window> windowsTwoDeep(Display* display) {
    std::vector<::Window> found;
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        found.push_back(children[i]);
        ::Window* inner = nullptr;
        unsigned innerCount = 0;
        if (XQueryTree(display, children[i], &rootReturn, &parent, &inner, &innerCount))
            for (unsigned j = 0; j < innerCount; ++j) found.push_back(inner[j]);
        if (inner) XFree(inner);
    }
    if (children) XFree(children);
    return found;
}

// The weather overlay of `pid`: its mapped, override-redirect window as large as the screen that
// stands highest (the sky and the wallpaper lie below the windows).
::Window weatherOverlay(Display* display, int pid) {
    XSync(display, False);
    ::Window overlay = 0;
    for (const ::Window window : windowsTwoDeep(display)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
            !attributes.override_redirect || attributes.width != kWidth || attributes.height != kHeight)
            continue;
        if (cardinal(display, window, "_NET_WM_PID") == pid) overlay = window;
    }
    return overlay;
}

::Window settingsWindow(Display* display, int pid) {
    XSync(display, False);
    for (const ::Window window : windowsTwoDeep(display))
        if (cardinal(display, window, "_NET_WM_PID") == pid && nameOf(display, window) == "tessaly Settings")
            return window;
    return 0;
}

bool isViewable(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    return window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Counts the frames a window receives: each time its contents change after the count last looked
// (XDamage's "non-empty" reports, taken as they come).
class FrameCounter {
public:
    FrameCounter(const std::string& displayName, ::Window window) : mDisplay(XOpenDisplay(displayName.c_str())) {
        int error = 0;
        if (!mDisplay || !XDamageQueryExtension(mDisplay, &mEventBase, &error)) return;
        mDamage = XDamageCreate(mDisplay, window, XDamageReportNonEmpty);
        XSync(mDisplay, False);
    }
    ~FrameCounter() {
        if (mDisplay && mDamage) XDamageDestroy(mDisplay, mDamage);
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    bool isValid() const { return mDamage != 0; }
    // The frames drawn during the next `seconds`.
    int framesIn(double seconds) {
        take();
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int frames = 0;
        while (std::chrono::steady_clock::now() < until) {
            frames += take();
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
        return frames;
    }
    // Waits up to `seconds` for a second in which at least `wanted` frames come; the most seen.
    int busiestSecond(int wanted, double seconds) {
        int most = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (most < wanted && std::chrono::steady_clock::now() < until) most = std::max(most, framesIn(1));
        return most;
    }
    // Waits up to `seconds` for a second in which fewer than `wanted` frames come; the fewest seen.
    int quietestSecond(int wanted, double seconds) {
        int fewest = framesIn(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (fewest >= wanted && std::chrono::steady_clock::now() < until) fewest = std::min(fewest, framesIn(1));
        return fewest;
    }

private:
    int take() {
        int count = 0;
        XSync(mDisplay, False);
        while (XPending(mDisplay)) {
            XEvent event;
            XNextEvent(mDisplay, &event);
            if (event.type == mEventBase + XDamageNotify) {
                ++count;
                XDamageSubtract(mDisplay, mDamage, None, None);
            }
        }
        return count;
    }

    Display* mDisplay;
    int mEventBase = 0;
    Damage mDamage = 0;
};

// Rain streaks over the compositing manager's plain grey, in a strip no window covers.
int rainPixels(const platform::Bitmap& shot, int left, int width) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = left; x < left + width; ++x) {
            const auto p = shot.pixel(x, y);
            count += std::abs(p.r - 128) + std::abs(p.g - 128) + std::abs(p.b - 128) > 24;
        }
    return count;
}

class Desktop {
public:
    Desktop() {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = kWidth, .height = kHeight, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
    }
    ~Desktop() {
        for (auto& app : apps)
            if (!app->termination()) app->kill();
        for (auto& app : apps) app->waitFor(3);
        // Dropped before the log: a program's watcher thread may still hand over lines until
        // its Process is gone.
        apps.clear();
    }

    // Writes the settings file the program starts from (no file when `keys` is empty).
    void settings(const std::string& keys) {
        if (keys.empty()) return;
        const auto folder = home.path() / "config" / "tessaly";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" << keys
            << "</dict>\n</plist>\n";
    }

    std::shared_ptr<Process> launch(std::vector<std::string> arguments = {}) {
        auto environment = inheritedEnvironment();
        environment["DISPLAY"] = x->display();
        environment["DBUS_SESSION_BUS_ADDRESS"] = x->busAddress();
        environment["HOME"] = home.path().string();
        environment["XDG_CONFIG_HOME"] = (home.path() / "config").string();
        environment["XDG_DATA_HOME"] = (home.path() / "data").string();
        environment["XDG_CACHE_HOME"] = (home.path() / "cache").string();
        environment.erase("SESSION_MANAGER");
        auto app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = environment}, mLog);
        apps.push_back(app);
        return app;
    }

    std::string log() {
        return mLog.text();
    }

    // Rain shows in the left strip of the screen (outside the settings window) in one of a few
    // screenshots.
    // The most rain pixels seen on the screen, looking for up to ten seconds until more than
    // `enough` show: rain that falls shows soon, however loaded the machine; rain that does not
    // never shows.
    int rainShowing(int enough = 30) const {
        int most = 0;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (most <= enough && std::chrono::steady_clock::now() < until) {
            most = std::max(most, rainPixels(screen->screenshot(), 0, 180));
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        return most;
    }

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::vector<std::shared_ptr<Process>> apps;

private:
    KeptOutput mLog;
};

#define TESSALY_START_OPENBOX_DESKTOP(desktop)                                                              \
    for (const char* program : {"openbox", "dbus-daemon", "xcompmgr"})                                      \
        if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";   \
    Desktop desktop;                                                                                         \
    if (!desktop.x->isRunning()) GTEST_SKIP() << "no X server: " << desktop.x->failure()

// A frame rate the weather keeps while it runs, even on a loaded machine with the CPU drawing it;
// a stopped or suspended overlay draws none.
constexpr int kRunning = 3;

// A click as a hand makes it: the pointer comes to rest over the place first, and the button is
// held for a moment.
void click(const TestConnection& screen, int x, int y) {
    screen.movePointer(x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(screen.get(), 1, True, CurrentTime);
    XSync(screen.get(), False);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    XTestFakeButtonEvent(screen.get(), 1, False, CurrentTime);
    XSync(screen.get(), False);
}

// Rain falls; the settings window opens on Now (whose preview stands in for the desktop weather),
// goes to Sound, is minimised, restored and closed by clicks and the window manager: after each
// step that leaves no preview on screen the desktop overlay draws again within a second or so.
TEST(SettingsWeatherOnDesktop, TheDesktopWeatherComesBackWhenNoPreviewShows) {
    TESSALY_START_OPENBOX_DESKTOP(desktop);
    desktop.settings("<key>onboardingCompleted</key><true/>\n<key>askedAccessibilityOnce</key><true/>\n"
                     "<key>weather.rainOn</key><true/>\n<key>weather.rainAmount</key><real>0.8</real>\n");
    Display* display = desktop.screen->get();
    const auto app = desktop.launch();
    const int pid = app->processIdentifier();
    ::Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = weatherOverlay(display, pid)) != 0; }, 30))
        << "no weather overlay; tessaly said:\n" << desktop.log();
    FrameCounter frames(desktop.x->display(), overlay);
    ASSERT_TRUE(frames.isValid()) << "no XDamage";
    ASSERT_GE(frames.busiestSecond(kRunning, 15), kRunning) << "the rain does not fall at all";

    // A second launch asks the running tessaly for its settings window, which opens on Now.
    const auto second = desktop.launch({"--settings"});
    EXPECT_TRUE(waitForEnd(*second, 20));
    ::Window client = 0;
    ASSERT_TRUE(waitFor([&] { return isViewable(display, client = settingsWindow(display, pid)); }, 20))
        << "the settings window did not open; tessaly said:\n" << desktop.log();
    // The desktop weather fades out, which takes longer on a loaded machine.
    EXPECT_LT(frames.quietestSecond(kRunning, 10), kRunning) << "Now shows its own preview: the desktop weather rests";

    int x0 = 0, y0 = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);
    keep(desktop.screen->screenshot(), "settings-on-now");
    // The sidebar's Sound row.
    click(*desktop.screen, x0 + 70, y0 + 305);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    keep(desktop.screen->screenshot(), "settings-on-sound");
    EXPECT_GE(frames.busiestSecond(kRunning, 10), kRunning) << "on Sound (no preview) the weather runs again";

    // Minimised through the window manager (as a taskbar or its keys do), restored by a taskbar's
    // request.
    XIconifyWindow(display, client, DefaultScreen(display));
    XSync(display, False);
    ASSERT_TRUE(waitFor([&] { return !isViewable(display, client); }, 10));
    EXPECT_GE(frames.busiestSecond(kRunning, 10), kRunning) << "minimised";
    activate(display, client);
    ASSERT_TRUE(waitFor([&] { return isViewable(display, client); }, 10));
    EXPECT_GE(frames.busiestSecond(kRunning, 10), kRunning) << "restored on Sound";

    // Closed by the window manager's close (what Alt+F4 and a taskbar's close send).
    requestClose(display, client);
    ASSERT_TRUE(waitFor([&] { return !isViewable(display, client); }, 10));
    EXPECT_GE(frames.busiestSecond(kRunning, 10), kRunning) << "closed";
    EXPECT_GT(desktop.rainShowing(), 30);
    keep(desktop.screen->screenshot(), "settings-closed-rain");

    app->sendSignal(SIGTERM);
    EXPECT_EQ(app->waitFor(30), (platform::ProcessTermination{.status = 0}));
}

// A first launch, with no settings file: the default rain falls on the desktop (beside the
// welcome tour), and once the tour is closed.
TEST(SettingsWeatherOnDesktop, TheDefaultRainFallsOnAFirstLaunch) {
    TESSALY_START_OPENBOX_DESKTOP(desktop);
    Display* display = desktop.screen->get();
    const auto app = desktop.launch();
    const int pid = app->processIdentifier();
    ::Window overlay = 0;
    ASSERT_TRUE(waitFor([&] { return (overlay = weatherOverlay(display, pid)) != 0; }, 30))
        << "no weather overlay; tessaly said:\n" << desktop.log();
    FrameCounter frames(desktop.x->display(), overlay);
    ASSERT_TRUE(frames.isValid()) << "no XDamage";
    EXPECT_GE(frames.busiestSecond(kRunning, 15), kRunning) << "tessaly said:\n" << desktop.log();
    EXPECT_GT(desktop.rainShowing(), 30);
    keep(desktop.screen->screenshot(), "first-launch-rain");
    app->sendSignal(SIGTERM);
    EXPECT_EQ(app->waitFor(30), (platform::ProcessTermination{.status = 0}));
}

} // namespace
} // namespace settings_weather
} // namespace tessaly::testing
