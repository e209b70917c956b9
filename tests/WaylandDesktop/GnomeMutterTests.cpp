// tessaly in a GNOME session: GNOME's compositor (mutter, headless, with its XWayland and a
// session bus) offers no layer-shell. Checked from outside as a user would see it: clicks routed
// by mutter itself to a native window and to an X window, tessaly's windows on the X server's
// tree, and GNOME's background setting read back with the gsettings tool through dconf.

// GoogleTest before the X headers, whose macros (None, Bool) its own names would meet.
#include <gtest/gtest.h>

#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/MutterSession.hpp"
#include "tests/X11Desktop/ClickTarget.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

namespace tessaly::testing {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 900;
const std::string kCannotShow = "weather over windows and live wallpapers need a desktop with layer-shell";

// New windows centred on the monitor, so the test knows where a native window lies (mutter tells
// no other program where its Wayland windows are).
MutterSession::Options gnomeSession() {
    return {.width = kWidth,
            .height = kHeight,
            .settings = {{"org.gnome.mutter", "center-new-windows", "true"}}};
}

// The test's own X connections need the key of mutter's XWayland.
#define TESSALY_START_MUTTER(session)                                                               \
    MutterSession session(gnomeSession());                                                          \
    if (!session.isRunning()) GTEST_SKIP() << "no GNOME compositor: " << session.failure();        \
    ::setenv("XAUTHORITY", session.environment().at("XAUTHORITY").c_str(), 1)

// A native window that counts the presses it receives.
class NativeWindow {
public:
    NativeWindow(MutterSession& session, const std::string& appId) {
        // The process, which the session ends, may outlive this object.
        session.startClient(appId, "cc3366", [state = mState](const std::string& line) {
            if (line == "press") ++state->presses;
            if (line == "started") state->started = true;
        });
    }
    bool hasStarted() const { return mState->started; }
    // Clicks the monitor's centre, where the window lies, and waits for its press.
    bool receivesAClick(MutterSession& session) {
        const int before = mState->presses;
        return session.click(kWidth / 2, kHeight / 2) && waitFor([&] { return mState->presses > before; }, 10);
    }

private:
    struct State {
        std::atomic<int> presses = 0;
        std::atomic<bool> started = false;
    };
    std::shared_ptr<State> mState = std::make_shared<State>();
};

// A viewable window of tessaly's on the X server whose title is `title`.
std::optional<ClientWindow> windowTitled(Display* display, int pid, const std::string& title) {
    XSync(display, False);
    for (const auto& window : clientWindowsOf(display, pid))
        if (window.viewable && window.name == title) return window;
    return std::nullopt;
}

// How many different colours a window shows, up to `enough`, read from the X server.
int coloursIn(Display* display, ::Window window, int width, int height, int enough) {
    XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return 0;
    std::vector<unsigned long> seen;
    for (int y = 0; y < height && int(seen.size()) < enough; y += 7)
        for (int x = 0; x < width && int(seen.size()) < enough; x += 7)
            if (const auto pixel = XGetPixel(image, x, y); std::find(seen.begin(), seen.end(), pixel) == seen.end())
                seen.push_back(pixel);
    XDestroyImage(image);
    return int(seen.size());
}

// With every kind of weather on and the sky on, tessaly on GNOME chooses the X11 server through
// XWayland, says once what this desktop cannot show, maps nothing over the screen, and every
// window stays clickable: mutter itself still routes a click to a native Wayland window and to an
// X window.
TEST(GnomeMutter, TessalyLeavesNativeAndXWindowsClickable) {
    TESSALY_START_MUTTER(gnome);
    NativeWindow native(gnome, "tessaly-test-native");
    ASSERT_TRUE(waitFor([&] { return native.hasStarted(); }, 20)) << "the native window did not start";
    ClickTarget target(gnome.xDisplay(), {.x = 20, .y = 20, .width = 300, .height = 200});
    ASSERT_TRUE(target.isOpen()) << "no connection to mutter's XWayland at " << gnome.xDisplay();
    ASSERT_TRUE(waitFor([&] { return target.isViewable(); }, 20)) << gnome.failure();
    std::this_thread::sleep_for(std::chrono::seconds(1)); // mutter has placed both
    const auto centre = target.centre();
    ASSERT_TRUE(native.receivesAClick(gnome)) << "no click reached the native window even without tessaly";
    ASSERT_TRUE(gnome.click(centre.first, centre.second) && target.pressArrives(10))
        << "no click reached the X window even without tessaly";
    const auto coveringBefore = target.windowsCoveringTheScreen();

    App app(gnome.environment(), gnome.home(),
            "<key>weather.rainOn</key><true/><key>weather.snowOn</key><true/><key>sky.on</key><true/>");
    ASSERT_TRUE(waitFor([&] { return app.log().find(kCannotShow) != std::string::npos; }, 30))
        << "tessaly did not say what it cannot show:\n" << app.log();
    // The weather and the sky start right after; give them time to have mapped anything they would.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_FALSE(app.process().termination()) << app.log();
    EXPECT_EQ(target.windowsCoveringTheScreen(), coveringBefore) << "a new window covers the screen";
    EXPECT_TRUE(native.receivesAClick(gnome)) << "the click did not reach the native window:\n" << app.log();
    target.forgetPresses();
    EXPECT_TRUE(gnome.click(centre.first, centre.second) && target.pressArrives(10))
        << "the click did not reach the X window:\n" << app.log();
    const auto log = app.log();
    EXPECT_NE(log.find("without layer-shell"), std::string::npos) << log;
    EXPECT_EQ(log.find(kCannotShow, log.find(kCannotShow) + 1), std::string::npos) << "said once:\n" << log;
}

// The settings window, asked for from the launcher (`tessaly --settings` beside the running
// one), opens through XWayland as a window mutter manages and shows, and a click on it makes it
// the active window; the live sky meanwhile is GNOME's background, in dconf, until tessaly quits
// and gives the user's own back.
TEST(GnomeMutter, SettingsOpenThroughXWaylandAndTheSkyIsTheBackgroundUntilQuit) {
    TESSALY_START_MUTTER(gnome);
    const std::string own = "'file:///pictures/own.png'";
    for (const char* key : {"picture-uri", "picture-uri-dark"})
        if (!gnome.gsettings({"set", "org.gnome.desktop.background", key, own}))
            GTEST_SKIP() << "no GNOME desktop schemas or no dconf";
    const auto picture = [&](const char* key) {
        return gnome.gsettings({"get", "org.gnome.desktop.background", key}).value_or("");
    };

    App app(gnome.environment(), gnome.home(), "<key>sky.on</key><true/><key>weather.rainOn</key><false/>");
    const auto folder = "file://" + (gnome.home() / "data/tessaly/Background/").string();
    ASSERT_TRUE(waitFor([&] { return picture("picture-uri").find(folder) != std::string::npos; }, 30))
        << "the sky did not reach the background: " << picture("picture-uri") << "\n" << app.log();
    const auto shown = picture("picture-uri");
    EXPECT_EQ(picture("picture-uri-dark"), shown);
    const auto file = std::filesystem::path(shown.substr(std::string("'file://").size(), shown.size() - 9));
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;

    const auto opener = platform::Process::run({.executable = TESSALY_APP_PATH,
                                                .arguments = {"--settings"},
                                                .environment = gnome.environment(),
                                                .standardError = platform::ProcessStream::null});
    EXPECT_TRUE(opener.termination.succeeded()) << "the second tessaly did not hand the request over";
    const std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(gnome.xDisplay().c_str()), XCloseDisplay);
    ASSERT_TRUE(x) << "no connection to mutter's XWayland at " << gnome.xDisplay();
    std::optional<ClientWindow> settings;
    ASSERT_TRUE(waitFor([&] { return (settings = windowTitled(x.get(), app.process().processIdentifier(),
                                                                "tessaly Settings")).has_value(); },
                          30))
        << "no settings window on mutter's XWayland:\n" << app.log();
    EXPECT_GT(settings->width, 200);
    EXPECT_GT(settings->height, 200);
    EXPECT_TRUE(waitFor([&] { return coloursIn(x.get(), settings->id, settings->width, settings->height, 8) >= 8; },
                          20))
        << "the settings window shows no picture";
    const auto active = [&] {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window window = 0;
        XSync(x.get(), False);
        if (XGetWindowProperty(x.get(), DefaultRootWindow(x.get()),
                               XInternAtom(x.get(), "_NET_ACTIVE_WINDOW", False), 0, 1, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data && count == 1)
            window = ::Window(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return window;
    };
    // A native window over the settings window's middle takes the focus with a click; a click on
    // the settings window's sidebar, beside it, gives it back.
    NativeWindow native(gnome, "tessaly-test-native");
    ASSERT_TRUE(waitFor([&] { return native.hasStarted(); }, 20)) << "the native window did not start";
    std::this_thread::sleep_for(std::chrono::seconds(1)); // mutter has placed it
    ASSERT_TRUE(native.receivesAClick(gnome));
    EXPECT_TRUE(waitFor([&] { return active() != settings->id; }, 10)) << "the native window did not take the focus";
    ASSERT_TRUE(gnome.click(settings->x + 130, settings->y + 370));
    EXPECT_TRUE(waitFor([&] { return active() == settings->id; }, 10))
        << "a click did not make the settings window active (active: " << active() << ")";

    app.process().sendSignal(SIGTERM);
    ASSERT_TRUE(app.process().waitFor(20)) << app.log();
    EXPECT_EQ(picture("picture-uri"), own);
    EXPECT_EQ(picture("picture-uri-dark"), own);
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace tessaly::testing
