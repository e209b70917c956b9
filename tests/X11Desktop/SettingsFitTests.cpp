// The settings window's fit to the screen it is moved to, and its title strip over the content
// panel's tabs, as a user meets them: the built program on Xvfb under a real window manager, its
// strip dragged and double-clicked and its sidebar clicked through XTEST, and only what shows from
// outside read back (the window's place and size, the screen's pixels).
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/SettingsLayout.hpp"
#include "tests/X11Desktop/SettingsSidebar.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <optional>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches, and others have helpers of
// these names.
namespace fit {

using platform::Bitmap;

using namespace settingslayout;

// A RandR monitor over root pixels; the first takes the server's output (whose own monitor over
// the whole root then goes away) and is the primary one.
struct Monitor {
    const char* name;
    Box area;
};

void setMonitors(const std::string& displayName, const std::vector<Monitor>& monitors) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return;
    const ::Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const bool withOutput = i == 0 && resources && resources->noutput > 0;
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, withOutput ? 1 : 0);
        if (withOutput) monitor->outputs[0] = resources->outputs[0];
        monitor->name = XInternAtom(display, monitors[i].name, False);
        monitor->primary = i == 0;
        monitor->x = monitors[i].area.x, monitor->y = monitors[i].area.y;
        monitor->width = monitors[i].area.width, monitor->height = monitors[i].area.height;
        monitor->mwidth = monitor->width / 4, monitor->mheight = monitor->height / 4;
        XRRSetMonitor(display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    if (resources) XRRFreeScreenResources(resources);
    XSync(display, False);
    XCloseDisplay(display);
}

// Where tessaly starts: a frame saved by an earlier run ("x y width height", from the bottom left
// of the primary monitor, y up), and the pointer's place in root pixels.
struct Start {
    std::string savedFrame;
    std::optional<std::pair<int, int>> pointer;
};

// Xvfb with a window manager (and the monitors, when given, set before it starts), and tessaly
// started with its settings window, from a scratch home.
class FitDesktop {
public:
    static std::string missing(const char* windowManager) {
        for (const char* program : {"Xvfb", "dbus-daemon", windowManager})
            if (!onPath(program)) return program;
        return {};
    }

    FitDesktop(const char* windowManager, int width, int height, std::vector<Monitor> monitors = {},
               const Start& start = {}) {
        XvfbSession::Options options{.width = width, .height = height, .compositor = false, .sessionBus = true,
                                     .windowManager = windowManager};
        // xfwm4 composites by itself unless told not to.
        if (std::string(windowManager) == "xfwm4") options.windowManagerArguments = {"--compositor=off"};
        if (!monitors.empty())
            options.beforeWindowManager = [monitors](const std::string& display) { setMonitors(display, monitors); };
        x = std::make_unique<XvfbSession>(options);
        if (!x->isRunning()) return;
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
        if (start.pointer) input->movePointer(start.pointer->first, start.pointer->second);
        // Past the first launch (no tour over the window), and no rain over it.
        std::string settings = "<key>onboardingCompleted</key><true/><key>weather.rainOn</key><false/>"
                               "<key>sound.ambientOn</key><false/>";
        if (!start.savedFrame.empty())
            settings += "<key>windowFrame.TessalySettings</key><string>" + start.savedFrame + "</string>";
        mApp = std::make_unique<DesktopApp>(*x, DesktopApp::Options{.arguments = {"--settings"}, .settings = settings});
    }

    Display* display() const { return screen->get(); }
    std::string log() { return mApp->log(); }
    std::optional<Box> window() const {
        const auto shown = shownWindow(display(), mApp->pid(), kSettingsWindowTitle);
        if (!shown) return std::nullopt;
        return Box{shown->x, shown->y, shown->width, shown->height};
    }
    // Waits until the window shows and its box has stood still for `still` seconds; none when that
    // never comes.
    std::optional<Box> settledWindow(double seconds = 30, double still = 0.5) const {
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
                return now && std::chrono::steady_clock::now() - since > std::chrono::duration<double>(still);
            },
            seconds);
        return last;
    }
    // A drag as a hand makes it: pressed, moved in small steps, held a moment, let go.
    void drag(int fromX, int fromY, int toX, int toY) const {
        input->movePointer(fromX, fromY);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XTestFakeButtonEvent(display(), 1, True, CurrentTime);
        XSync(display(), False);
        for (int step = 1; step <= 24; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            input->movePointer(fromX + (toX - fromX) * step / 24, fromY + (toY - fromY) * step / 24);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        XTestFakeButtonEvent(display(), 1, False, CurrentTime);
        XSync(display(), False);
    }
    // A double click as a hand makes it: the pointer goes to the place and rests, then two clicks
    // a moment apart.
    void doubleClick(int px, int py) const {
        input->movePointer(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        input->click(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        input->click(px, py);
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;

private:
    std::unique_ptr<DesktopApp> mApp;
};

#define TESSALY_START_FIT_DESKTOP(session, ...)                                                   \
    FitDesktop session(__VA_ARGS__);                                                              \
    if (!session.x->isRunning()) GTEST_SKIP() << "no X server: " << session.x->failure()

// Clicks every sidebar row of the window, the lowest first, and says which did not show its
// section.
std::vector<int> rowsThatDoNotAnswer(FitDesktop& session, const Box& window, double scale) {
    std::vector<int> missed;
    for (int row = int(std::size(kRowsY)) - 1; row >= 0; --row) {
        session.input->click(window.x + int(60 * scale), window.y + int(kRowsY[row] * scale));
        if (!waitFor([&] { return chosenRow(session.screen->screenshot(), window, scale) == row; }, 10))
        {
            missed.push_back(row);
            keep(session.screen->screenshot(), "fit-missed-row-" + std::to_string(row));
        }
    }
    return missed;
}

// Two monitors side by side, tops level: a large one and a laptop's to its right. The window,
// dragged by its strip onto the laptop's screen, comes to rest inside it, every sidebar row in
// reach at the scale that fits there; dragged back, it is the whole layout again, at its full
// size and scale.
TEST(SettingsFit, AWindowDraggedToASmallerScreenFitsItAndComesBackWhole) {
    const Box large{0, 0, 1920, 1080}, small{1920, 0, 1366, 768};
    for (const char* manager : {"openbox"}) {
        SCOPED_TRACE(manager);
        if (const auto absent = FitDesktop::missing(manager); !absent.empty())
            GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
        TESSALY_START_FIT_DESKTOP(session, manager, large.width + small.width, large.height,
                                  {{"LARGE", large}, {"LAPTOP", small}});
        const auto opened = session.settledWindow();
        ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
        ASSERT_TRUE(large.contains(*opened)) << "it opened at " << *opened;

        // Onto the laptop's screen by the strip, its top a little below that screen's top.
        const int gripX = opened->x + opened->width / 2, gripY = opened->y + 20;
        session.drag(gripX, gripY, small.x + 80 + opened->width / 2, small.y + 30 + 20);
        auto moved = session.settledWindow(10, 1.0);
        ASSERT_TRUE(moved);
        EXPECT_TRUE(small.contains(*moved)) << "on the laptop's screen the window is at " << *moved;
        const double scale = layoutScale(small);
        keep(session.screen->screenshot(), std::string("fit-") + manager + "-laptop");
        if (small.contains(*moved)) {
            const auto missed = rowsThatDoNotAnswer(session, *moved, scale);
            EXPECT_TRUE(missed.empty()) << missed.size() << " sidebar rows did not answer, the first row "
                                        << (missed.empty() ? -1 : missed.front());
        }

        // And back onto the large screen.
        const Box there = *session.window();
        session.drag(there.x + there.width / 2, there.y + int(20 * scale), 300 + there.width / 2, 100 + int(20 * scale));
        const auto back = session.settledWindow(10, 1.0);
        ASSERT_TRUE(back);
        EXPECT_TRUE(large.contains(*back)) << "back on the large screen the window is at " << *back;
        EXPECT_GE(back->width, int(kLayoutWidth)) << *back;
        EXPECT_GE(back->height, int(kLayoutHeight)) << *back;
        const auto missed = rowsThatDoNotAnswer(session, *back, 1.0);
        EXPECT_TRUE(missed.empty()) << missed.size() << " sidebar rows did not answer at the full scale, the first row "
                                    << (missed.empty() ? -1 : missed.front());
        keep(session.screen->screenshot(), std::string("fit-") + manager + "-back");
    }
}

// A window the user made larger than a screen's area and dragged onto that screen comes to rest
// inside it (at the full scale: the screen is larger than the layout); and a frame saved on a
// monitor since unplugged opens centred on the screen with the pointer, at its saved size, which
// fits there.
TEST(SettingsFit, TheWindowLiesWithinTheScreenItComesToRestOnOrOpensOn) {
    const Box large{0, 0, 1920, 1080}, small{1920, 0, 1600, 900};
    // Not xfwm4: it does not see a monitor that has no output of the X server's (the second one
    // here), and keeps windows on the first.
    for (const char* manager : {"openbox"}) {
        SCOPED_TRACE(manager);
        if (const auto absent = FitDesktop::missing(manager); !absent.empty())
            GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
        {
            SCOPED_TRACE("an enlarged window dragged to the smaller screen");
            // 1500 × 1000 at root (100, 40) on the large monitor.
            TESSALY_START_FIT_DESKTOP(session, manager, large.width + small.width, large.height,
                                      {{"LARGE", large}, {"SMALL", small}}, {.savedFrame = "100 40 1500 1000"});
            const auto opened = session.settledWindow();
            ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
            ASSERT_TRUE(large.contains(*opened)) << "it opened at " << *opened;
            ASSERT_GT(opened->height, small.height) << *opened;
            session.drag(opened->x + opened->width / 2, opened->y + 20, small.x + 60 + opened->width / 2,
                         small.y + 40 + 20);
            const auto moved = session.settledWindow(10, 1.0);
            ASSERT_TRUE(moved);
            EXPECT_TRUE(small.contains(*moved)) << "on the smaller screen the window is at " << *moved;
            EXPECT_GE(moved->width, int(kLayoutWidth)) << *moved;
            EXPECT_GE(moved->height, int(kLayoutHeight)) << *moved;
        }
        {
            SCOPED_TRACE("a frame saved on a monitor that is gone");
            // Saved far right of both monitors, 1130 × 830; the pointer on the smaller screen.
            TESSALY_START_FIT_DESKTOP(session, manager, large.width + small.width, large.height,
                                      {{"LARGE", large}, {"SMALL", small}},
                                      {.savedFrame = "4200 100 1130 830", .pointer = std::pair{small.x + 300, 300}});
            const auto opened = session.settledWindow();
            ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
            EXPECT_TRUE(small.contains(*opened)) << "it opened at " << *opened;
            EXPECT_NEAR(opened->width, 1130, 2) << *opened;
            EXPECT_NEAR(opened->height, 830, 2) << *opened;
            EXPECT_NEAR(opened->x + opened->width / 2, small.x + small.width / 2, 8) << *opened;
            EXPECT_NEAR(opened->y + opened->height / 2, small.y + small.height / 2, 8) << *opened;
        }
    }
}

// A window the window manager moved by its strip follows the next drag of the strip as far as the
// pointer goes, after clicks in it between the two: the press that began the first move is over
// for the window once the window manager has taken it (its release goes to the window manager),
// so the pointer moving on does not drag the window from the last click.
TEST(SettingsFit, AfterAMoveByTheWindowManagerTheNextDragMovesTheWindowWithThePointer) {
    if (const auto absent = FitDesktop::missing("openbox"); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    TESSALY_START_FIT_DESKTOP(session, "openbox", 1512, 982);
    const auto opened = session.settledWindow();
    ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
    Box now = *opened;
    for (int move = 0; move < 3; ++move) {
        SCOPED_TRACE("move " + std::to_string(move + 1));
        const int dx = move % 2 ? -90 : 120, dy = move % 2 ? -40 : 60;
        // Along the strip right of the tabs of any page.
        const int fromX = now.x + 800, fromY = now.y + 20;
        session.drag(fromX, fromY, fromX + dx, fromY + dy);
        const auto moved = session.settledWindow(10);
        ASSERT_TRUE(moved);
        // The window manager starts the move a few pixels in, once the strip knows it is a drag.
        EXPECT_NEAR(moved->x - now.x, dx, 12) << *moved;
        EXPECT_NEAR(moved->y - now.y, dy, 12) << *moved;
        EXPECT_EQ(moved->width, now.width);
        now = *moved;
        // Two sections by their sidebar rows, as a hand goes from one to the other.
        for (const int row : {7, 1}) {
            session.input->click(now.x + 60, now.y + kRowsY[row]);
            EXPECT_TRUE(waitFor([&] { return chosenRow(session.screen->screenshot(), now, 1.0) == row; }, 10))
                << "the click on row " << row << " did not show its section";
        }
        const auto still = session.settledWindow(5);
        ASSERT_TRUE(still);
        EXPECT_EQ(*still, now) << "the clicks moved the window";
        now = *still;
    }
}

// A double-click on the title strip just above the content panel's tabs zooms the window, on every
// page: above each tab that is not chosen (drawn lower than the chosen one) and above a page's
// only tab. The next one puts the window back.
TEST(SettingsFit, TheStripAboveEveryPagesTabsZoomsTheWindow) {
    if (const auto absent = FitDesktop::missing("openbox"); !absent.empty())
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";
    TESSALY_START_FIT_DESKTOP(session, "openbox", 1512, 982);
    const auto opened = session.settledWindow();
    ASSERT_TRUE(opened) << "the settings window did not show; tessaly said:\n" << session.log();
    // The pages by their keys, with their tabs' count; the first tab is the chosen one.
    struct Page {
        KeySym key;
        const char* name;
        int tabs;
    };
    for (const Page& page : {Page{XK_1, "Now", 1}, Page{XK_2, "Weather", 2}, Page{XK_3, "Sky", 1},
                             Page{XK_4, "Wallpaper", 3}, Page{XK_5, "Lock Screen", 1}, Page{XK_6, "Sound", 1},
                             Page{XK_7, "General", 1}, Page{XK_8, "Info", 1}}) {
        session.input->shortcut(page.key);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        for (int tab = page.tabs == 1 ? 0 : 1; tab < page.tabs; ++tab) {
            SCOPED_TRACE(std::string(page.name) + ", above tab " + std::to_string(tab + 1));
            const Box before = *session.settledWindow(5);
            // The content panel starts 264 pixels in, its tabs 150 apart; 14 pixels down the strip.
            const int px = before.x + 264 + tab * 150 + 75, py = before.y + 14;
            session.doubleClick(px, py);
            std::optional<Box> zoomed;
            EXPECT_TRUE(waitFor([&] { return (zoomed = session.window()) && zoomed->width != before.width; }, 5))
                << "the double-click above the tab did not zoom the window";
            const Box now = *session.settledWindow(5);
            session.doubleClick(now.x + 264 + tab * 150 + 75, now.y + 14);
            EXPECT_TRUE(waitFor([&] { return session.window() == before; }, 5)) << "the next one did not put it back";
        }
    }
}

} // namespace fit
} // namespace tessaly::testing
