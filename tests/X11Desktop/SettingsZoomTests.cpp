// The settings window's zoom and its fit on small screens, as a user meets them: the built
// program on Xvfb under a real window manager, its title strip double-clicked and its sidebar
// clicked through XTEST, and only what shows from outside read back (the window's place and size,
// the screen's pixels).
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsLayout.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <optional>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches, and others have helpers of
// these names.
namespace zoom {

using platform::Bitmap;

using namespace settingslayout;

// A desktop: a window manager on a screen of a size.
struct Desktop {
    const char* windowManager;
    int width, height;
};

std::string nameOf(const Desktop& desktop) {
    return std::string(desktop.windowManager) + " " + std::to_string(desktop.width) + "x" +
           std::to_string(desktop.height);
}

// The screen's usable area as the window manager says it (_NET_WORKAREA of the first desktop);
// the whole screen where it says nothing.
Box workArea(Display* display, int width, int height) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    Box area{0, 0, width, height};
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32 && count >= 4) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        area = {int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    if (data) XFree(data);
    return area;
}

// Xvfb with the window manager, and tessaly started with its settings window, from a scratch home.
class ZoomDesktop {
public:
    static std::string missing(const Desktop& desktop) {
        for (const char* program : {"Xvfb", "dbus-daemon", desktop.windowManager})
            if (!onPath(program)) return program;
        return {};
    }

    explicit ZoomDesktop(const Desktop& desktop) : mDesktop(desktop) {
        XvfbSession::Options options{.width = desktop.width, .height = desktop.height, .compositor = false,
                                     .sessionBus = true, .windowManager = desktop.windowManager};
        const std::string manager = desktop.windowManager;
        // xfwm4 composites by itself unless told not to; i3 reads a configuration of its defaults
        // (no bar: the window floats on the whole screen).
        if (manager == "xfwm4") options.windowManagerArguments = {"--compositor=off"};
        if (manager == "i3") {
            std::ofstream(mHome / "i3.config") << "# i3 config file (v4)\nfont pango:monospace 8\n";
            options.windowManagerArguments = {"-c", (mHome / "i3.config").string()};
        }
        x = std::make_unique<XvfbSession>(options);
        if (!x->isRunning()) return;
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
        // Past the first launch (no tour over the window), and no rain over it.
        mApp = std::make_unique<DesktopApp>(
            *x, DesktopApp::Options{.arguments = {"--settings"},
                                    .settings = "<key>onboardingCompleted</key><true/><key>weather.rainOn</key><false/>"
                                                "<key>sound.ambientOn</key><false/>",
                                    .home = mAppHome.path()});
    }

    // `tessaly --settings` run again, as from a launcher: it hands the request to the running
    // tessaly and ends. Whether it ended so.
    bool askForSettings() {
        DesktopApp second(*x, {.arguments = {"--settings"}, .home = mAppHome.path()});
        return waitForEnd(second.process(), 30) == platform::ProcessTermination{.status = 0};
    }
    // tessaly ended as a user ends it and started again with its settings window, on the same
    // settings; whether the first one ended with status 0.
    bool restart() {
        mApp->process().sendSignal(SIGTERM);
        const bool ended = waitForEnd(mApp->process(), 30) == platform::ProcessTermination{.status = 0};
        mApp = std::make_unique<DesktopApp>(*x, DesktopApp::Options{.arguments = {"--settings"}, .home = mAppHome.path()});
        return ended;
    }

    Display* display() const { return screen->get(); }
    std::string log() { return mApp->log(); }
    // The settings window's box in root pixels, when it is on show.
    std::optional<Box> window() const {
        const auto shown = shownWindow(display(), mApp->pid(), kSettingsWindowTitle);
        if (!shown) return std::nullopt;
        return Box{shown->x, shown->y, shown->width, shown->height};
    }
    // Waits until the window shows and its box has stood still for half a second (the window
    // manager has placed it); none when that never comes.
    std::optional<Box> settledWindow(double seconds = 30) const {
        std::optional<Box> last;
        auto since = std::chrono::steady_clock::now();
        waitFor(
            [&] {
                const auto now = window();
                if (now != last) {
                    last = now;
                    since = std::chrono::steady_clock::now();
                    return false;
                }
                return now && std::chrono::steady_clock::now() - since > std::chrono::milliseconds(500);
            },
            seconds);
        return last;
    }
    Box area() const { return workArea(display(), mDesktop.width, mDesktop.height); }
    // Asks the window manager to maximise the settings window, as its keys, its window menu or a
    // taskbar do; false without the window.
    bool maximiseByWindowManager() const {
        const auto shown = shownWindow(display(), mApp->pid(), kSettingsWindowTitle);
        if (!shown) return false;
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = shown->id;
        message.xclient.message_type = XInternAtom(display(), "_NET_WM_STATE", False);
        message.xclient.format = 32;
        message.xclient.data.l[0] = 1; // add
        message.xclient.data.l[1] = long(XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_VERT", False));
        message.xclient.data.l[2] = long(XInternAtom(display(), "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        message.xclient.data.l[3] = 2; // from a pager or taskbar: the user's own request
        XSendEvent(display(), DefaultRootWindow(display()), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &message);
        XSync(display(), False);
        return true;
    }

    // A double click as a hand makes it: the pointer goes to the place and rests, then two clicks
    // a moment apart; with a `wobble`, the pointer slips that many pixels to the right while the
    // first click is down (within the distance a double click may stray).
    void doubleClick(int px, int py, int wobble = 0) const {
        input->movePointer(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        XTestFakeButtonEvent(display(), 1, True, CurrentTime);
        if (wobble) XTestFakeMotionEvent(display(), -1, px + wobble, py, CurrentTime);
        XTestFakeButtonEvent(display(), 1, False, CurrentTime);
        XSync(display(), False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        input->click(px + wobble, py);
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;

private:
    Desktop mDesktop;
    TemporaryDirectory mHome;    // the window manager's configuration
    TemporaryDirectory mAppHome; // tessaly's, kept from one run to the next
    std::unique_ptr<DesktopApp> mApp;
};

#define TESSALY_START_ZOOM_DESKTOP(session, desktop)                                              \
    if (const auto absent = ZoomDesktop::missing(desktop); !absent.empty())                       \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";               \
    ZoomDesktop session(desktop);                                                                 \
    if (!session.x->isRunning()) GTEST_SKIP() << "no X server: " << session.x->failure()

// Double-clicks on the title strip at `(px, py)` (root pixels) and waits for the window to take
// `expected`; the box it has then.
std::optional<Box> doubleClickUntil(ZoomDesktop& desktop, int px, int py, const std::function<bool(const Box&)>& expected,
                                    int wobble = 0) {
    desktop.doubleClick(px, py, wobble);
    std::optional<Box> box;
    waitFor([&] { return (box = desktop.window()) && expected(*box); }, 5);
    return box;
}

// On laptop screens, under a stacking and a compositing-free xfwm4: the window opens inside the
// screen with every sidebar section in reach by the mouse; four double-clicks on its title strip
// zoom it to the usable area and put it back where it was, in turn.
TEST(SettingsZoom, OnLaptopScreensTheWindowFitsAndItsTitleDoubleClickZoomsAndRestores) {
    for (const Desktop& desktop : {Desktop{"openbox", 1366, 768}, Desktop{"openbox", 1280, 800},
                                   Desktop{"xfwm4", 1366, 768}, Desktop{"xfwm4", 1280, 800}}) {
        SCOPED_TRACE(nameOf(desktop));
        TESSALY_START_ZOOM_DESKTOP(session, desktop);
        const auto opened = session.settledWindow();
        ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
        const Box area = session.area();
        const double scale = layoutScale(area);
        // Inside the usable area, the bottom edge too.
        EXPECT_GE(opened->x, area.x);
        EXPECT_GE(opened->y, area.y);
        EXPECT_LE(opened->x + opened->width, area.x + area.width) << *opened;
        EXPECT_LE(opened->y + opened->height, area.y + area.height) << *opened;

        // Every section by its sidebar row, the lowest ones (General, Info) too.
        for (int row = int(std::size(kRowsY)) - 1; row >= 0; --row) {
            session.input->click(opened->x + int(60 * scale), opened->y + int(kRowsY[row] * scale));
            int chosen = -1;
            waitFor([&] { return (chosen = chosenRow(session.screen->screenshot(), *opened, scale)) == row; }, 5);
            EXPECT_EQ(chosen, row) << "the click on row " << row << " did not show its section";
        }
        keep(session.screen->screenshot(), "zoom-" + std::string(desktop.windowManager) + "-" +
                                               std::to_string(desktop.width) + "x" + std::to_string(desktop.height));

        // Zoomed, restored, zoomed, restored.
        const Box before = *session.window();
        const int stripY = int(6 * scale);
        for (int click = 0; click < 4; ++click) {
            const bool zooms = click % 2 == 0;
            const Box now = *session.window();
            const auto box = doubleClickUntil(session, now.x + now.width / 2, now.y + stripY, [&](const Box& b) {
                return zooms ? b == area : b == before;
            });
            ASSERT_TRUE(box);
            if (zooms) EXPECT_EQ(*box, area) << "double-click " << click + 1 << " did not zoom";
            else EXPECT_EQ(*box, before) << "double-click " << click + 1 << " did not put the window back";
        }
    }
}

// A double-click at any place of the title strip, the pointer having just come there and
// rested, zooms or puts back the window, every time, on stacking and tiling window managers; so
// does one whose first click slips a few pixels, and one after a quick flick of the strip (a
// move read only once the click is over: a window manager asked to move the window then would
// keep the pointer until the next click, and swallow it).
TEST(SettingsZoom, TheTitleStripAnswersEveryDoubleClick) {
    for (const Desktop& desktop : {Desktop{"openbox", 1512, 982}, Desktop{"xfwm4", 1512, 982},
                                   Desktop{"i3", 1512, 982}}) {
        SCOPED_TRACE(nameOf(desktop));
        TESSALY_START_ZOOM_DESKTOP(session, desktop);
        const auto opened = session.settledWindow();
        ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
        Box now = *opened;
        for (int place = 0; place < 10; ++place) {
            const Box was = now;
            // Along the strip, clear of the window's buttons and the panel's tab, switch and the
            // sidebar's toggle under it, a little lower each time (from the window's top edge).
            const int px = was.x + 440 + place * (was.width - 700) / 9;
            const int py = was.y + 2 + place * 4;
            const int wobble = place % 2 ? 4 : 0;
            if (place == 6) {
                // A quick flick of the strip: pressed, 12 pixels, released, read only once over.
                session.input->movePointer(px, py);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                XTestFakeButtonEvent(session.display(), 1, True, CurrentTime);
                XTestFakeMotionEvent(session.display(), -1, px + 12, py, CurrentTime);
                XTestFakeButtonEvent(session.display(), 1, False, CurrentTime);
                XSync(session.display(), False);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            const auto box = doubleClickUntil(
                session, px, py, [&](const Box& b) { return b.width != was.width || b.height != was.height; }, wobble);
            ASSERT_TRUE(box);
            EXPECT_TRUE(box->width != was.width || box->height != was.height)
                << "the double-click at place " << place << (wobble ? ", slipping," : "") << " changed nothing: " << was;
            now = *session.settledWindow(5);
        }
    }
}

// Whether two boxes are the same within `pixels` on each side.
bool closeTo(const Box& a, const Box& b, int pixels = 4) {
    return std::abs(a.x - b.x) <= pixels && std::abs(a.y - b.y) <= pixels && std::abs(a.width - b.width) <= pixels &&
           std::abs(a.height - b.height) <= pixels;
}

// A zoomed window keeps the frame it had before the zoom: closed (Control+W) and opened again
// (`tessaly --settings`), and after tessaly ended and started again, a double-click on its strip
// puts it back there. Dragged by its strip, a zoomed window takes back that size under the
// pointer, which keeps its place across the strip, and the next double-click zooms it again.
TEST(SettingsZoom, AZoomedWindowGoesBackAfterItIsOpenedAgainAndTakesItsSizeBackWhenDragged) {
    for (const Desktop& desktop : {Desktop{"openbox", 1512, 982}, Desktop{"xfwm4", 1512, 982}}) {
        SCOPED_TRACE(nameOf(desktop));
        TESSALY_START_ZOOM_DESKTOP(session, desktop);
        const auto opened = session.settledWindow();
        ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
        const Box before = *opened;
        const Box area = session.area();
        ASSERT_FALSE(closeTo(before, area)) << "the window opened as large as the screen's area";
        const auto zoom = [&](const char* what) {
            const Box now = *session.window();
            const auto box = doubleClickUntil(session, now.x + now.width / 2, now.y + 6,
                                              [&](const Box& b) { return closeTo(b, area); });
            EXPECT_TRUE(box && closeTo(*box, area)) << what << " did not zoom: " << (box ? *box : Box{});
            session.settledWindow(5);
            return box && closeTo(*box, area);
        };
        const auto unzoom = [&](const char* what) {
            const Box now = *session.window();
            const auto box = doubleClickUntil(session, now.x + now.width / 2, now.y + 6,
                                              [&](const Box& b) { return closeTo(b, before); });
            EXPECT_TRUE(box && closeTo(*box, before))
                << what << ": the double-click did not put back " << before << ", the window is "
                << (box ? *box : Box{});
            session.settledWindow(5);
        };

        // Closed by its key and opened again by the launcher's request.
        ASSERT_TRUE(zoom("the first double-click"));
        session.input->shortcut(XK_w);
        ASSERT_TRUE(waitFor([&] { return !session.window(); }, 10)) << "Control+W did not close the window";
        ASSERT_TRUE(session.askForSettings()) << "tessaly --settings did not hand over";
        ASSERT_TRUE(session.settledWindow()) << "the window did not open again; tessaly said:\n" << session.log();
        unzoom("opened again");

        // Ended and started again.
        ASSERT_TRUE(zoom("the double-click before the restart"));
        ASSERT_TRUE(session.restart()) << session.log();
        const auto restarted = session.settledWindow();
        ASSERT_TRUE(restarted) << "the window did not open after the restart; tessaly said:\n" << session.log();
        EXPECT_TRUE(closeTo(*restarted, area)) << "not zoomed after the restart: " << *restarted;
        unzoom("after a restart");

        // Dragged by its strip, three tenths of the way from its right end.
        ASSERT_TRUE(zoom("the double-click before the drag"));
        const Box zoomed = *session.window();
        const int fromX = zoomed.x + zoomed.width * 7 / 10, fromY = zoomed.y + 10;
        const double across = double(fromX - zoomed.x) / zoomed.width;
        const int toX = fromX - 150, toY = fromY + 120;
        session.input->movePointer(fromX, fromY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XTestFakeButtonEvent(session.display(), 1, True, CurrentTime);
        XSync(session.display(), False);
        for (int step = 1; step <= 12; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            XTestFakeMotionEvent(session.display(), -1, fromX + (toX - fromX) * step / 12, fromY + (toY - fromY) * step / 12,
                                 CurrentTime);
            XSync(session.display(), False);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XTestFakeButtonEvent(session.display(), 1, False, CurrentTime);
        XSync(session.display(), False);
        const auto dragged = session.settledWindow(10);
        ASSERT_TRUE(dragged);
        EXPECT_NEAR(dragged->width, before.width, 4) << *dragged;
        EXPECT_NEAR(dragged->height, before.height, 4) << *dragged;
        // The pointer at the same fraction of the width, as far below the top edge as it was.
        EXPECT_NEAR(toX - dragged->x, across * dragged->width, 12) << *dragged;
        EXPECT_NEAR(toY - dragged->y, fromY - zoomed.y, 12) << *dragged;
        zoom("the double-click after the drag");
    }
}

// A window the window manager maximised keeps its own frame apart: closed (Control+W) and opened
// again, it is maximised again, and a double-click on its strip gives back its own frame, which it
// then opens at.
TEST(SettingsZoom, AWindowMaximisedByTheWindowManagerOpensSoAgainAndItsStripGivesBackItsOwnFrame) {
    for (const Desktop& desktop : {Desktop{"xfwm4", 1512, 982}, Desktop{"openbox", 1512, 982}}) {
        SCOPED_TRACE(nameOf(desktop));
        TESSALY_START_ZOOM_DESKTOP(session, desktop);
        const auto opened = session.settledWindow();
        ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
        const Box own = *opened;
        const Box area = session.area();
        ASSERT_FALSE(closeTo(own, area)) << "the window opened as large as the screen's area";
        const auto reopen = [&] {
            session.input->shortcut(XK_w);
            EXPECT_TRUE(waitFor([&] { return !session.window(); }, 10)) << "Control+W did not close the window";
            EXPECT_TRUE(session.askForSettings()) << "tessaly --settings did not hand over";
            return session.settledWindow();
        };

        ASSERT_TRUE(session.maximiseByWindowManager());
        EXPECT_TRUE(waitFor([&] { return session.window() && closeTo(*session.window(), area); }, 10))
            << "the window manager did not maximise the window: " << *session.window();
        session.settledWindow(5);
        const auto again = reopen();
        ASSERT_TRUE(again) << "the window did not open again; tessaly said:\n" << session.log();
        EXPECT_TRUE(closeTo(*again, area)) << "not maximised when opened again: " << *again;

        const auto box = doubleClickUntil(session, again->x + again->width / 2, again->y + 6,
                                          [&](const Box& b) { return closeTo(b, own); });
        EXPECT_TRUE(box && closeTo(*box, own))
            << "the double-click did not give back " << own << ", the window is " << (box ? *box : Box{});
        session.settledWindow(5);
        const auto last = reopen();
        ASSERT_TRUE(last);
        EXPECT_TRUE(closeTo(*last, own)) << "opened again at " << *last << ", not at its own frame " << own;
    }
}

} // namespace zoom
} // namespace tessaly::testing
