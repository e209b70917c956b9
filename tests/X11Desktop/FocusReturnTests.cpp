// The keyboard goes back where it was when a panel of tessaly's that took it closes: the built
// program on Xvfb under a stacking window manager with an Xfce panel's tray (Openbox) and under a
// tiling one with its bar's XEmbed tray (i3), the settings window open and holding the keyboard,
// the status panel opened by a click on the tray icon and closed by Escape or by a second click
// on the icon; and, closed by a click on another application's window, it leaves the keyboard to
// that window. Driven through XTEST and read from outside: the keyboard's window (the X server's
// input focus) and the settings window's pixels as a section key reaches it.
#include "tests/X11Desktop/ClickTarget.hpp"
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"
#include "tests/X11Desktop/XfcePanel.hpp"

#include "Platform/Foundation/Process.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <csignal>
#include <fstream>
#include <map>
#include <optional>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches, and others have helpers of
// these names.
namespace focusreturn {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

constexpr int kWidth = kSidebarScreenWidth, kHeight = kSidebarScreenHeight;

enum class Tray { xfcePanel, i3bar };

struct Desktop {
    const char* windowManager;
    Tray tray;
};

// Past the first launch, no weather and no sound: the screen changes only where tessaly answers.
constexpr const char* kSettings = "<key>onboardingCompleted</key><true/>"
                                  "<key>askedAccessibilityOnce</key><true/>"
                                  "<key>weather.rainOn</key><false/>"
                                  "<key>sound.ambientOn</key><false/>";

// The top of the screen the panel or bar takes, from the work area the window manager gives.
int reservedTop(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int top = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4)
        top = int(reinterpret_cast<const unsigned long*>(data)[1]);
    if (data) XFree(data);
    return top;
}

// Xvfb with the window manager and its tray, and tessaly started with its settings window.
class FocusDesktop {
public:
    static std::string missing(const Desktop& desktop) {
        std::vector<const char*> programs{"Xvfb", "dbus-daemon", desktop.windowManager};
        programs.push_back(desktop.tray == Tray::xfcePanel ? "xfce4-panel" : "i3bar");
        for (const char* program : programs)
            if (!onPath(program)) return program;
        return {};
    }

    explicit FocusDesktop(const Desktop& desktop) : mDesktop(desktop) {
        XvfbSession::Options options{.width = kWidth, .height = kHeight, .compositor = false, .sessionBus = true,
                                     .windowManager = desktop.windowManager};
        if (std::string(desktop.windowManager) == "i3") {
            // i3's defaults and a bar at the top, whose tray takes XEmbed icons.
            std::ofstream(mHome / "i3.config")
                << "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n    position top\n}\n";
            options.windowManagerArguments = {"-c", (mHome / "i3.config").string()};
        }
        // xfwm4 composites by itself unless told not to.
        if (std::string(desktop.windowManager) == "xfwm4") options.windowManagerArguments = {"--compositor=off"};
        if (desktop.tray == Tray::xfcePanel) writeXfcePanelConfiguration(std::getenv("XDG_CONFIG_HOME"), true, false);
        x = std::make_unique<XvfbSession>(options);
        if (!x->isRunning()) return;
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
        if (desktop.tray == Tray::xfcePanel) {
            auto environment = inheritedEnvironment();
            environment["DISPLAY"] = x->display();
            environment["DBUS_SESSION_BUS_ADDRESS"] = x->busAddress();
            environment["GTK_THEME"] = "Adwaita";
            environment.erase("SESSION_MANAGER");
            mPanel = Process::launch({.executable = programPath("xfce4-panel"),
                                      .arguments = {"--disable-wm-check"},
                                      .environment = environment,
                                      .standardOutput = ProcessStream::null,
                                      .standardError = ProcessStream::null});
        }
        // The tray is up once it holds the tray's selection, and the Xfce panel once it has
        // reserved its strip of the screen too (i3 says nothing of a work area).
        trayReady = waitFor(
            [&] {
                return (desktop.tray != Tray::xfcePanel || reservedTop(display()) > 0) &&
                       XGetSelectionOwner(display(), XInternAtom(display(), "_NET_SYSTEM_TRAY_S0", False)) != None;
            },
            30);
        if (!trayReady) return;
        mApp = std::make_unique<DesktopApp>(*x, DesktopApp::Options{.arguments = {"--settings"}, .settings = kSettings});
    }
    ~FocusDesktop() {
        mApp.reset();
        if (mPanel && !mPanel->termination()) mPanel->kill();
        if (mPanel) mPanel->waitFor(3);
    }

    Display* display() const { return screen->get(); }
    int pid() const { return mApp->pid(); }
    std::string log() { return mApp->log(); }
    std::optional<ClientWindow> settings() const { return shownWindow(display(), pid(), kSettingsWindowTitle); }

    // The status panel: a large viewable window of tessaly's other than the settings window.
    std::optional<ClientWindow> panel() const {
        for (const auto& window : clientWindowsOf(display(), pid()))
            if (window.viewable && window.name != kSettingsWindowTitle && window.width >= 200 && window.width < kWidth &&
                window.height >= 200)
                return window;
        return std::nullopt;
    }

    // The middle of the tray's icon, once it shows: tessaly's small window inside the bar's tray
    // (XEmbed), or the pixels the Xfce panel draws for the item at its start, away from its
    // background, the same in three pictures half a second apart.
    std::optional<std::pair<int, int>> icon() const {
        std::optional<std::pair<int, int>> found, last;
        waitFor(
            [&] {
                found = mDesktop.tray == Tray::i3bar ? embeddedIcon() : drawnIcon();
                const bool settled = found && last && *found == *last;
                last = found;
                if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return settled;
            },
            30);
        return found;
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    bool trayReady = false;

private:
    std::optional<std::pair<int, int>> embeddedIcon() const {
        for (const auto& window : clientWindowsOf(display(), pid())) {
            if (!window.viewable || window.width > 64 || window.height > 64) continue;
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display(), window.id, &root, &parent, &children, &count)) continue;
            if (children) XFree(children);
            if (parent != root) return std::pair{window.x + window.width / 2, window.y + window.height / 2};
        }
        return std::nullopt;
    }
    std::optional<std::pair<int, int>> drawnIcon() const {
        const Bitmap shot = screen->screenshot();
        const int band = reservedTop(display());
        if (band <= 0) return std::nullopt;
        const auto background = shot.pixel(kWidth - 2, band / 2);
        int left = kWidth, right = -1, top = band, bottom = -1;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < 160; ++x) {
                const auto p = shot.pixel(x, y);
                if (std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) < 60)
                    continue;
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
            }
        if (right < 0) return std::nullopt;
        return std::pair{(left + right) / 2, (top + bottom) / 2};
    }

    Desktop mDesktop;
    TemporaryDirectory mHome; // the window manager's configuration
    std::shared_ptr<Process> mPanel;
    std::unique_ptr<DesktopApp> mApp;
};

#define TESSALY_START_FOCUS_DESKTOP(session, desktop)                                               \
    if (const auto absent = FocusDesktop::missing(desktop); !absent.empty())                        \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";                 \
    FocusDesktop session(desktop);                                                                  \
    if (!session.x->isRunning()) GTEST_SKIP() << "no X server: " << session.x->failure();          \
    ASSERT_TRUE(session.trayReady) << "the tray did not come up"

// The settings window holds the keyboard; the status panel, opened from the tray icon, takes it;
// closed by Escape, and again by a second click on the icon, it gives it back: the next section
// key, with no click between, changes the settings window's section.
TEST(FocusReturn, ClosingTheStatusPanelGivesTheKeyboardBackToTheSettingsWindow) {
    for (const Desktop& desktop : {Desktop{"openbox", Tray::xfcePanel}, Desktop{"i3", Tray::i3bar}}) {
        SCOPED_TRACE(desktop.windowManager);
        TESSALY_START_FOCUS_DESKTOP(session, desktop);
        std::optional<ClientWindow> settings;
        ASSERT_TRUE(waitFor([&] { return bool(settings = session.settings()); }, 30))
            << "the settings window did not show; tessaly said:\n" << session.log();
        ASSERT_TRUE(activateAndWait(session.display(), settings->id)) << "the settings window never had the keyboard";
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // placed, its first frame drawn
        settings = session.settings();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(sidebarAnswers(*session.screen, *session.input, *settings, XK_2))
            << "the settings window does not answer its section keys to begin with";
        const auto icon = session.icon();
        ASSERT_TRUE(icon) << "no icon in the tray; tessaly said:\n" << session.log();

        struct Closing {
            const char* how;
            KeySym section; // the key pressed after it
        };
        for (const Closing closing : {Closing{"Escape", XK_3}, Closing{"a second click on the icon", XK_5}}) {
            SCOPED_TRACE(closing.how);
            session.input->click(icon->first, icon->second);
            std::optional<ClientWindow> panel;
            ASSERT_TRUE(waitFor([&] { return bool(panel = session.panel()); }, 10))
                << "the status panel did not open; tessaly said:\n" << session.log();
            EXPECT_TRUE(waitFor([&] { return hasKeyboard(session.display(), panel->id); }, 5))
                << "the status panel did not take the keyboard";
            keep(session.screen->screenshot(), std::string("focus-return-panel-") + desktop.windowManager);
            if (closing.section == XK_3) session.input->tap(XK_Escape);
            else session.input->click(icon->first, icon->second);
            ASSERT_TRUE(waitFor([&] { return !session.panel(); }, 10)) << "the status panel stayed open";
            EXPECT_TRUE(waitFor([&] { return hasKeyboard(session.display(), settings->id); }, 5))
                << "the keyboard did not go back to the settings window";
            EXPECT_TRUE(sidebarAnswers(*session.screen, *session.input, *settings, closing.section))
                << "the section key after the panel closed went unanswered";
        }
    }
}

// The settings window holds the keyboard and another application's window, kept above, shows over
// it; the status panel, opened from the tray icon, takes the keyboard, and a click on that other
// window closes it and leaves the keyboard to the window clicked, under xfwm4 as under Openbox.
// The window manager is held still while tessaly closes the panel, so that it gives the keyboard
// to the window clicked after that, with the click's time, as a busy one does.
TEST(FocusReturn, AClickOnAnotherWindowClosesTheStatusPanelAndThatWindowHasTheKeyboard) {
    for (const Desktop& desktop : {Desktop{"xfwm4", Tray::xfcePanel}, Desktop{"openbox", Tray::xfcePanel}}) {
        SCOPED_TRACE(desktop.windowManager);
        TESSALY_START_FOCUS_DESKTOP(session, desktop);
        std::optional<ClientWindow> settings;
        ASSERT_TRUE(waitFor([&] { return bool(settings = session.settings()); }, 30))
            << "the settings window did not show; tessaly said:\n" << session.log();
        std::this_thread::sleep_for(std::chrono::milliseconds(800)); // placed
        settings = session.settings();
        ASSERT_TRUE(settings);
        // The other window at the screen's right, away from the tray and the panel it opens.
        ClickTarget other(session.x->display(), {.x = kWidth - 400, .y = 450, .width = 300, .height = 250, .above = true});
        ASSERT_TRUE(waitFor([&] { return other.isViewable(); }, 10)) << "the other window did not show";
        ASSERT_TRUE(activateAndWait(session.display(), settings->id)) << "the settings window never had the keyboard";
        const auto icon = session.icon();
        ASSERT_TRUE(icon) << "no icon in the tray; tessaly said:\n" << session.log();

        session.input->click(icon->first, icon->second);
        std::optional<ClientWindow> panel;
        ASSERT_TRUE(waitFor([&] { return bool(panel = session.panel()); }, 10))
            << "the status panel did not open; tessaly said:\n" << session.log();
        ASSERT_TRUE(waitFor([&] { return hasKeyboard(session.display(), panel->id); }, 5))
            << "the status panel did not take the keyboard";
        const auto [x, y] = other.centre();
        const pid_t manager = session.x->windowManagerProcess();
        ASSERT_GT(manager, 0);
        ::kill(manager, SIGSTOP);
        session.input->click(x, y);
        const bool closed = waitFor([&] { return !session.panel(); }, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(manager, SIGCONT);
        ASSERT_TRUE(closed) << "the status panel stayed open";
        EXPECT_TRUE(waitFor([&] { return hasKeyboard(session.display(), other.window()); }, 5))
            << "the keyboard did not go to the window clicked";
        // And it stays there: nothing hands it back later.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_TRUE(hasKeyboard(session.display(), other.window())) << "the keyboard left the window clicked";
        EXPECT_FALSE(hasKeyboard(session.display(), settings->id));
    }
}

} // namespace focusreturn
} // namespace tessaly::testing
