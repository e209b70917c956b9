// tessaly's windows as a desktop sees them, the built program run as a user would on Xvfb (with
// Openbox and a compositing manager where the journey needs them), checked only from outside:
// X properties, the stacking order, screenshots and what the process says.
#include "tests/X11Desktop/DesktopApp.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>

#include <csignal>
#include <ctime>
#include <fstream>
#include <optional>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches, and others have helpers of
// these names.
namespace journey {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;

// ---- Reading the desktop ---------------------------------------------------------------------

std::vector<unsigned long> cardinals(Display* display, ::Window window, const char* name, Atom type = AnyPropertyType) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1 << 20, False, type, &actual,
                           &format, &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return values;
}

std::optional<std::string> text(Display* display, ::Window window, const char* name, const char* type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> value;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 65536, False,
                           XInternAtom(display, type, False), &actual, &format, &count, &after, &data) == Success &&
        data && format == 8)
        value = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return value;
}

std::vector<std::string> atomNames(Display* display, ::Window window, const char* name) {
    std::vector<std::string> names;
    for (const auto atom : cardinals(display, window, name, XA_ATOM))
        if (char* atomName = XGetAtomName(display, Atom(atom))) {
            names.emplace_back(atomName);
            XFree(atomName);
        }
    return names;
}

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};

// A window's box in root pixels, when it is on show.
std::optional<Box> viewableBox(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return Box{x, y, attributes.width, attributes.height};
}

// The windows of a process, managed ones (inside a window manager's frame) too: the root's
// children and theirs, with the process's _NET_WM_PID.
std::vector<::Window> windowsOf(Display* display, int pid) {
    std::vector<::Window> found;
    XSync(display, False);
    const auto visit = [&](::Window parentWindow, int depth, const auto& self) -> void {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, parentWindow, &rootReturn, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            const auto pids = cardinals(display, children[i], "_NET_WM_PID", XA_CARDINAL);
            if (!pids.empty() && int(pids.front()) == pid) found.push_back(children[i]);
            else if (depth < 2) self(children[i], depth + 1, self);
        }
        if (children) XFree(children);
    };
    visit(DefaultRootWindow(display), 0, visit);
    return found;
}

std::optional<::Window> windowTitled(Display* display, int pid, const std::string& title) {
    for (const auto window : windowsOf(display, pid))
        if (text(display, window, "_NET_WM_NAME", "UTF8_STRING") == title) return window;
    return std::nullopt;
}

// Whether a viewable window of the process covers a whole screen of `width` x `height`.
bool coversTheScreen(Display* display, int pid, int width, int height) {
    for (const auto window : windowsOf(display, pid))
        if (const auto box = viewableBox(display, window); box && box->width >= width && box->height >= height)
            return true;
    return false;
}

// The root's children, bottom to top.
std::vector<::Window> stackingOrder(Display* display) {
    XSync(display, False);
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> stack;
    if (XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count))
        stack.assign(children, children + count);
    if (children) XFree(children);
    return stack;
}

// The root's child that holds `window` (a window manager's frame around a managed one).
::Window topLevelOf(Display* display, ::Window window) {
    for (;;) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == rootReturn || parent == 0) return window;
        window = parent;
    }
}

// Whether every window of the process covering a whole `width` x `height` screen stands under
// every managed window on show (the window manager's frames and other clients' windows: the
// root's viewable children that are not override-redirect); true when none covers it.
bool screenCoversStayUnderManagedWindows(Display* display, int pid, int width, int height) {
    const auto stack = stackingOrder(display);
    std::optional<std::size_t> lowestManaged;
    for (std::size_t i = 0; i < stack.size() && !lowestManaged; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, stack[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput && !attributes.override_redirect)
            lowestManaged = i;
    }
    for (const auto window : windowsOf(display, pid)) {
        const auto box = viewableBox(display, window);
        if (!box || box->width < width || box->height < height) continue;
        const auto at = std::find(stack.begin(), stack.end(), topLevelOf(display, window));
        if (at == stack.end() || (lowestManaged && std::size_t(at - stack.begin()) > *lowestManaged)) return false;
    }
    return true;
}

// The light page colour of the tour, as the screen shows it.
bool looksLikeThePage(const Bitmap& shot, int x, int y) {
    const auto pixel = shot.pixel(x, y);
    return pixel.r > 230 && pixel.g > 230 && pixel.b > 230;
}

// ---- Running tessaly ------------------------------------------------------------------------

using App = DesktopApp;

constexpr const char* kSkipTourAndRain = "<key>onboardingCompleted</key><true/><key>weather.rainOn</key><false/>";

// xcompmgr started and stopped by the test itself.
class Compositor {
public:
    explicit Compositor(const std::string& display) : mDisplay(display) { start(); }
    ~Compositor() { stop(); }
    void start() {
        mProcess = Process::launch({.executable = programPath("xcompmgr"),
                                    .environment = std::map<std::string, std::string>{{"DISPLAY", mDisplay}},
                                    .standardOutput = ProcessStream::null,
                                    .standardError = ProcessStream::null});
        Display* connection = XOpenDisplay(mDisplay.c_str());
        const Atom selection = XInternAtom(connection, "_NET_WM_CM_S0", False);
        waitFor([&] { return XGetSelectionOwner(connection, selection) != None; }, 10);
        XCloseDisplay(connection);
    }
    void stop() {
        if (!mProcess || mProcess->termination()) return;
        mProcess->kill();
        mProcess->waitFor(5);
    }

private:
    std::string mDisplay;
    std::shared_ptr<Process> mProcess;
};

#define TESSALY_NEEDS(program)                                                                       \
    if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)"

// ---- Window manners -------------------------------------------------------------------------

// The settings window and the tour are ordinary managed windows: not kept above the others, on
// the workspace where they open, with the application's class (the launcher entry's
// StartupWMClass), icon and UTF-8 title; the launch's startup notification is completed. The tour
// keeps its size when asked to maximise, and moves by its top band.
TEST(JourneyWindows, SettingsAndTourAreOrdinaryWindowsOfTheApplication) {
    TESSALY_NEEDS("openbox");
    TESSALY_START_X(x, {.compositor = true, .sessionBus = true, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();
    // A launcher's end of startup notification: it hears the messages sent to the root.
    TestConnection listener(x.display());
    XSelectInput(listener.get(), listener.root(), PropertyChangeMask);
    XSync(listener.get(), False);

    const std::string startupId = "journey-launcher-42_TIME1000";
    App app(x, {.arguments = {"--settings"}, .environment = {{"DESKTOP_STARTUP_ID", startupId}}});
    std::optional<::Window> settings, tour;
    ASSERT_TRUE(waitFor([&] {
        settings = windowTitled(display, app.pid(), "tessaly Settings");
        tour = windowTitled(display, app.pid(), "Welcome to tessaly");
        return settings && tour && viewableBox(display, *settings) && viewableBox(display, *tour);
    }, 30)) << "the settings window and the tour did not show; tessaly said:\n" << app.log();

    // The launcher hears "remove" for its id.
    std::map<::Window, std::string> messages;
    const Atom begin = XInternAtom(listener.get(), "_NET_STARTUP_INFO_BEGIN", False);
    const Atom more = XInternAtom(listener.get(), "_NET_STARTUP_INFO", False);
    std::string removal;
    waitFor([&] {
        while (XPending(listener.get())) {
            XEvent event;
            XNextEvent(listener.get(), &event);
            if (event.type != ClientMessage || event.xclient.format != 8) continue;
            auto& message = messages[event.xclient.window];
            if (event.xclient.message_type == begin) message.clear();
            else if (event.xclient.message_type != more) continue;
            message.append(event.xclient.data.b, 20);
            if (const auto end = message.find('\0'); end != std::string::npos) removal = message.substr(0, end);
        }
        return !removal.empty();
    }, 10);
    EXPECT_EQ(removal, "remove: ID=\"" + startupId + "\"");

    std::string launcherClass;
    std::ifstream entry(std::string(TESSALY_PACKAGING_DIR) + "/app.tessaly.Tessaly.desktop");
    for (std::string line; std::getline(entry, line);)
        if (line.rfind("StartupWMClass=", 0) == 0) launcherClass = line.substr(15);
    ASSERT_FALSE(launcherClass.empty()) << "the launcher entry names no StartupWMClass";

    for (const auto& [window, title] : {std::pair{*settings, "tessaly Settings"}, std::pair{*tour, "Welcome to tessaly"}}) {
        SCOPED_TRACE(title);
        const auto state = atomNames(display, window, "_NET_WM_STATE");
        EXPECT_FALSE(contains(state, "_NET_WM_STATE_ABOVE"));
        EXPECT_FALSE(contains(state, "_NET_WM_STATE_STICKY"));
        const auto desktop = cardinals(display, window, "_NET_WM_DESKTOP", XA_CARDINAL);
        ASSERT_EQ(desktop.size(), 1u);
        EXPECT_NE(desktop.front(), 0xFFFFFFFFul) << "on every workspace";
        XClassHint hint{};
        ASSERT_TRUE(XGetClassHint(display, window, &hint));
        EXPECT_STREQ(hint.res_name, "tessaly");
        EXPECT_EQ(std::string(hint.res_class), launcherClass);
        XFree(hint.res_name);
        XFree(hint.res_class);
        EXPECT_EQ(text(display, window, "_NET_WM_NAME", "UTF8_STRING"), title);
        EXPECT_EQ(text(display, window, "_NET_STARTUP_ID", "UTF8_STRING"), startupId);
        // The icon: pictures of width x height pixels, each after its size.
        const auto icon = cardinals(display, window, "_NET_WM_ICON", XA_CARDINAL);
        std::size_t at = 0, pictures = 0;
        while (at + 2 <= icon.size() && icon[at] > 0 && icon[at + 1] > 0) {
            at += 2 + icon[at] * icon[at + 1];
            ++pictures;
        }
        EXPECT_GE(pictures, 1u);
        EXPECT_EQ(at, icon.size());
    }

    // The tour's size is fixed for the window manager (smallest = largest), so a request to
    // maximise it leaves it as it is.
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(display, *tour, &hints, &supplied));
    const auto before = *viewableBox(display, *tour);
    EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
    EXPECT_EQ(hints.max_width, before.width);
    EXPECT_EQ(hints.max_height, before.height);
    XEvent maximise{};
    maximise.xclient.type = ClientMessage;
    maximise.xclient.window = *tour;
    maximise.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    maximise.xclient.format = 32;
    maximise.xclient.data.l[0] = 1;
    maximise.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    maximise.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    maximise.xclient.data.l[3] = 1;
    XSendEvent(display, connection.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &maximise);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto maximised = *viewableBox(display, *tour);
    EXPECT_EQ(maximised.width, before.width);
    EXPECT_EQ(maximised.height, before.height);

    // A drag on the band above the page moves the tour with the pointer.
    // The settings window may stand over the tour's band: the tour is brought up as a task list
    // does (raising the client alone leaves its frame where it stands).
    activate(display, *tour);
    ASSERT_TRUE(waitFor([&] { return hasKeyboard(display, *tour); }, 10)) << "the tour was not brought up";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = *viewableBox(display, *tour);
    connection.movePointer(start.x + start.width / 2, start.y + 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 1; i <= 8; ++i) {
        connection.movePointer(start.x + start.width / 2 + 10 * i, start.y + 20 + 6 * i);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    std::optional<Box> moved;
    waitFor([&] {
        moved = viewableBox(display, *tour);
        return moved && moved->x - start.x >= 60;
    }, 10);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->x - start.x, 80, 12);
    EXPECT_NEAR(moved->y - start.y, 48, 12);
    EXPECT_EQ(moved->width, start.width);
}

// ---- Without a compositing manager ----------------------------------------------------------

// The compositing manager stops mid-run: the weather, which would turn the whole screen black
// over the windows, moves behind them and draws itself over the desktop's own picture (the root
// pixmap a desktop-picture setter publishes), so the tour stays in sight and on top while the
// snow falls on the bare desktop; tessaly says why once. When one runs again, the weather comes
// back over the windows.
TEST(JourneyWindows, WithoutACompositorTheWeatherFallsBehindWindows) {
    TESSALY_NEEDS("openbox");
    TESSALY_NEEDS("xcompmgr");
    constexpr int kWidth = 1280, kHeight = 800;
    TESSALY_START_X(x, {.width = kWidth, .height = kHeight, .compositor = false, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();

    // A plain desktop picture, published as xsetroot -solid or feh would: the root's background
    // pixmap, named by _XROOTPMAP_ID.
    const platform::Rgba8 desk{40, 70, 110, 255};
    const auto pixmap = XCreatePixmap(display, connection.root(), kWidth, kHeight,
                                      unsigned(DefaultDepth(display, DefaultScreen(display))));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, (unsigned long)(desk.r) << 16 | (unsigned long)(desk.g) << 8 | desk.b);
    XFillRectangle(display, pixmap, gc, 0, 0, kWidth, kHeight);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, connection.root(), pixmap);
    XClearWindow(display, connection.root());
    const unsigned long id = pixmap;
    XChangeProperty(display, connection.root(), XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display, False);

    Compositor compositor(x.display());
    App app(x, {.arguments = {"--tour"}, .settings = "<key>weather.snowOn</key><true/>"});
    std::optional<::Window> tour;
    ASSERT_TRUE(waitFor([&] {
        tour = windowTitled(display, app.pid(), "Welcome to tessaly");
        return tour && viewableBox(display, *tour) && coversTheScreen(display, app.pid(), kWidth, kHeight) &&
               !screenCoversStayUnderManagedWindows(display, app.pid(), kWidth, kHeight);
    }, 30)) << "the tour and the weather over it did not show; tessaly said:\n" << app.log();

    compositor.stop();
    EXPECT_TRUE(waitFor([&] { return screenCoversStayUnderManagedWindows(display, app.pid(), kWidth, kHeight); }, 10))
        << "a window of tessaly's covering the screen stands over a managed window";
    const auto box = *viewableBox(display, *tour);
    // The bare desktop: the band left of the tour and the one under it (the tour opens centred).
    const auto onDesk = [&](int px, int py) {
        return (px < box.x - 10 || py > box.y + box.height + 10) && py < kHeight - 40;
    };
    const auto sameColour = [](platform::Rgba8 a, platform::Rgba8 b) {
        return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
    };
    // What the desk shows: mostly the desktop picture (not black), and some snow over it.
    int deskPixels = 0, pictured = 0, snowy = 0;
    const auto look = [&](const Bitmap& picture) {
        deskPixels = pictured = snowy = 0;
        for (int py = 0; py < kHeight; py += 2)
            for (int px = 0; px < kWidth; px += 2) {
                if (!onDesk(px, py)) continue;
                ++deskPixels;
                const auto pixel = picture.pixel(px, py);
                if (sameColour(pixel, desk)) ++pictured;
                else if (pixel.r > desk.r + 40 && pixel.g > desk.g + 40) ++snowy;
            }
    };
    const auto shot = connection.screenshotWhen(
        [&](const Bitmap& picture) {
            look(picture);
            return looksLikeThePage(picture, box.x + 60, box.y + box.height - 60) &&
                   looksLikeThePage(picture, box.x + box.width - 60, box.y + 60) && snowy >= 10 &&
                   pictured * 10 >= deskPixels * 8;
        },
        5);
    keep(shot, "journey-no-compositor");
    // The tour shows (its page colour, at both ends of it) ...
    EXPECT_TRUE(looksLikeThePage(shot, box.x + 60, box.y + box.height - 60));
    EXPECT_TRUE(looksLikeThePage(shot, box.x + box.width - 60, box.y + 60));
    // ... and the desk its picture with snow falling over it.
    look(shot);
    EXPECT_GE(snowy, 10) << "no weather on the bare desktop";
    EXPECT_GE(pictured * 10, deskPixels * 8) << "the desktop picture does not show under the weather";
    EXPECT_TRUE(screenCoversStayUnderManagedWindows(display, app.pid(), kWidth, kHeight));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto log = app.log();
    const std::string says = "the weather falls behind windows";
    const auto first = log.find(says);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(says, first + 1), std::string::npos) << "said once:\n" << log;

    // With a compositing manager again the weather stands over the windows once more.
    compositor.start();
    EXPECT_TRUE(waitFor([&] { return !screenCoversStayUnderManagedWindows(display, app.pid(), kWidth, kHeight); }, 10))
        << "the weather did not come back over the windows with the compositing manager";
    EXPECT_FALSE(app.process().termination());
    XFreePixmap(display, pixmap);
}

// A time zone whose clock says about noon now: tessaly's sky there is a day sky, with no stars
// twinkling, whatever the hour the test runs at.
std::string noonTimeZone() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int east = 12 - utc.tm_hour; // hours east of Greenwich, -11 ... 12
    // The zone names count the other way: "Etc/GMT-3" is three hours east.
    return east >= 0 ? "Etc/GMT-" + std::to_string(east) : "Etc/GMT+" + std::to_string(-east);
}

// Without a compositing manager, tessaly's own sky is the desktop: the weather that goes with
// the sky (fireflies: rain and snow switch the sky off) shows over it, not under it where nobody
// sees it, nor over the desktop picture the sky hides; it stays behind the other program's
// window, and goes on showing.
TEST(JourneyWindows, WithoutACompositorTheWeatherShowsOverOurOwnSky) {
    TESSALY_NEEDS("openbox");
    constexpr int kWidth = 1280, kHeight = 800;
    TESSALY_START_X(x, {.width = kWidth, .height = kHeight, .compositor = false, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();
    // A plain desktop picture, which the sky hides, and another program's window in the middle.
    const platform::Rgba8 desk{40, 70, 110, 255};
    const auto pixmap = publishDesktopPicture(display, desk, kWidth, kHeight);
    const platform::Rgba8 otherColour{0x20, 0x30, 0x60, 255};
    PlainWindows plain(x.display(), {"440,250,400,300,203060"});
    ASSERT_EQ(plain.ids().size(), 1u);
    std::optional<Box> other;
    ASSERT_TRUE(waitFor([&] { return (other = viewableBox(display, ::Window(plain.ids().front()))).has_value(); }, 10));

    App app(x, {.environment = {{"TZ", noonTimeZone()}},
                .settings = "<key>onboardingCompleted</key><true/><key>sky.on</key><true/>"
                            "<key>weather.rainOn</key><false/><key>weather.firefliesOn</key><true/>"
                            "<key>weather.firefliesAmount</key><real>1</real>"});
    ASSERT_TRUE(waitFor([&] { return coversTheScreen(display, app.pid(), kWidth, kHeight); }, 30))
        << "neither the sky nor the weather showed; tessaly said:\n" << app.log();

    // The desk: everything but the other program's window and a margin round it (the window
    // manager's frame).
    const auto onDesk = [&](int px, int py) {
        return px < other->x - 20 || px > other->x + other->width + 20 || py < other->y - 40 ||
               py > other->y + other->height + 20;
    };
    const auto sameColour = [](platform::Rgba8 a, platform::Rgba8 b) {
        return std::abs(a.r - b.r) <= 6 && std::abs(a.g - b.g) <= 6 && std::abs(a.b - b.b) <= 6;
    };
    // Fireflies glow yellow, which the day sky (blue, white clouds, a white sun) never is; they
    // fly and blink, so the lit pixels change from one picture to one a moment later. The
    // desktop picture must not show (the sky is there), nor fireflies on the other window.
    const auto lit = [](platform::Rgba8 pixel) { return pixel.r > pixel.b + 24 && pixel.g > pixel.b + 24; };
    int deskPixels = 0, pictured = 0, moving = 0, onOther = 0;
    Bitmap shot;
    const auto look = [&] {
        const auto first = connection.screenshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        shot = connection.screenshot();
        deskPixels = pictured = moving = onOther = 0;
        for (int py = 0; py < kHeight; py += 2)
            for (int px = 0; px < kWidth; px += 2) {
                if (!onDesk(px, py)) continue;
                ++deskPixels;
                pictured += sameColour(shot.pixel(px, py), desk);
                moving += lit(shot.pixel(px, py)) != lit(first.pixel(px, py));
            }
        for (int py = other->y + 4; py < other->y + other->height - 4; py += 2)
            for (int px = other->x + 4; px < other->x + other->width - 4; px += 2)
                onOther += !sameColour(shot.pixel(px, py), otherColour);
        return moving >= 10 && pictured * 10 < deskPixels && onOther == 0;
    };
    for (const char* when : {"at first", "a while later"}) {
        // Generous: the weather rests while the machine is short of memory.
        const bool seen = waitFor(look, 60);
        keep(shot, "journey-no-compositor-sky");
        EXPECT_TRUE(seen) << when;
        EXPECT_GE(moving, 10) << "no fireflies over the sky " << when << "; tessaly said:\n" << app.log();
        EXPECT_LT(pictured * 10, deskPixels) << "the desktop picture shows where the sky should, " << when;
        EXPECT_EQ(onOther, 0) << "the weather covers the other program's window " << when;
        if (!seen) break;
        // Long enough for anything that would take the weather off the screen again.
        std::this_thread::sleep_for(std::chrono::seconds(10));
    }
    EXPECT_FALSE(app.process().termination());
    XFreePixmap(display, pixmap);
}

// ---- Stacking ---------------------------------------------------------------------------------

// The weather over windows stands above ordinary windows but under another program's popup
// menus and tooltips (override-redirect windows it did not make), and under our own menus.
TEST(JourneyWindows, WeatherStandsUnderOtherProgramsPopupsAndOurMenus) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    Display* display = connection.get();
    platform::MainLoop& loop = platform::MainLoop::shared();
    platform::NotificationCenter centre;
    PlainWindows plain(x.display(), {"100,100,400,300,203060"});
    ASSERT_EQ(plain.ids().size(), 1u);
    const auto server = platform::X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    // Another program's tooltip, shown before the weather starts.
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const ::Window tooltip = XCreateWindow(display, connection.root(), 150, 150, 120, 30, 0, CopyFromParent,
                                           InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, tooltip);
    XSync(display, False);

    using namespace platform;
    auto weather = std::make_shared<Window>(server, server->mainScreen()->frame, WindowStyle::kNonactivatingPanel,
                                            WindowKind::panel);
    weather->setLevel(ScreenOverlay::kOverWindowsLevel);
    weather->setIgnoresMouseEvents(true);
    weather->setOpaque(false);
    weather->orderFrontRegardless();
    auto menu = std::make_shared<Window>(server, Rect{300, 300, 200, 150}, WindowStyle::kBorderless, WindowKind::panel);
    menu->setLevel(WindowLevel::kPopUpMenu);
    menu->orderFrontRegardless();
    const auto weatherX = ::Window(server->nativeWindow(weather->windowNumber()));
    const auto menuX = ::Window(server->nativeWindow(menu->windowNumber()));
    const auto position = [&](::Window window) {
        const auto order = stackingOrder(display);
        return std::find(order.begin(), order.end(), window) - order.begin();
    };
    const auto settle = [&] {
        for (int i = 0; i < 10; ++i) {
            server->processPendingEvents();
            loop.runFor(0.05);
        }
    };
    settle();
    EXPECT_GT(position(weatherX), position(::Window(plain.ids()[0]))) << "the weather over an ordinary window";
    EXPECT_GT(position(menuX), position(weatherX)) << "our menu over the weather";
    EXPECT_GT(position(tooltip), position(weatherX)) << "another program's tooltip over the weather";
    EXPECT_GT(position(tooltip), position(menuX));

    // A popup menu of another program opening while the weather runs stays over it too.
    const ::Window popup = XCreateWindow(display, connection.root(), 600, 200, 160, 220, 0, CopyFromParent,
                                         InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, popup);
    XSync(display, False);
    settle();
    EXPECT_GT(position(popup), position(weatherX));
    EXPECT_GT(position(popup), position(menuX));
    EXPECT_GT(position(weatherX), position(::Window(plain.ids()[0])));
    menu->close();
    weather->close();
    settle();
}

// ---- Glass over other windows -----------------------------------------------------------------

// With a compositing manager that blurs nothing, the settings window's materials hide what lies
// behind the window: the same pixels over a red window as over a green one.
TEST(JourneyWindows, SettingsGlassHidesWhatLiesBehindWithoutBlur) {
    TESSALY_NEEDS("openbox");
    TESSALY_START_X(x, {.compositor = true, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();
    // A green window and a red one over it, both across the screen, behind the settings window.
    PlainWindows plain(x.display(), {"0,0,1512,982,00c000", "0,0,1512,982,e00000"});
    ASSERT_EQ(plain.ids().size(), 2u);
    App app(x, {.arguments = {"--settings"}, .settings = kSkipTourAndRain});
    std::optional<::Window> settings;
    ASSERT_TRUE(waitFor([&] {
        settings = windowTitled(display, app.pid(), "tessaly Settings");
        return settings && viewableBox(display, *settings);
    }, 30)) << "the settings window did not show; tessaly said:\n" << app.log();
    const auto box = *viewableBox(display, *settings);
    // The sidebar (the pages beside it may animate).
    std::vector<std::pair<int, int>> points;
    for (int y = 80; y < box.height - 40; y += 20)
        for (int x0 = 12; x0 < 240; x0 += 12) points.push_back({box.x + x0, box.y + y});
    // The sidebar has drawn (no point shows the red window as it is) and stands still: two
    // screenshots a moment apart agree, however long a slow build takes to get there.
    const auto agreeing = [&](const platform::Bitmap& one, const platform::Bitmap& other) {
        int count = 0;
        for (const auto& [px, py] : points) {
            const auto a = one.pixel(px, py), b = other.pixel(px, py);
            count += std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2;
        }
        return count;
    };
    platform::Bitmap red = connection.screenshot();
    waitFor([&] {
        const auto earlier = connection.screenshot();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        red = connection.screenshot();
        int bare = 0;
        for (const auto& [px, py] : points) {
            const auto p = red.pixel(px, py);
            bare += p.r == 0xe0 && p.g == 0 && p.b == 0;
        }
        return bare == 0 && agreeing(earlier, red) == int(points.size());
    }, 30);
    plain.hide(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const auto green = connection.screenshot();
    keep(red, "journey-glass-over-red");
    keep(green, "journey-glass-over-green");
    const int same = agreeing(red, green);
    EXPECT_GE(same, int(points.size()) * 95 / 100) << same << " of " << points.size() << " points unchanged";
}

// ---- Wayland sessions -------------------------------------------------------------------------

// Through XWayland tessaly maps no window over the whole desktop (it would take every click
// from the native windows), says why once, and the tour works as ever.
TEST(JourneyWindows, InAWaylandSessionNoWindowCoversTheDesktop) {
    TESSALY_START_X(x, {.width = 1280, .height = 800, .compositor = true});
    TestConnection connection(x.display());
    Display* display = connection.get();
    App app(x, {.arguments = {"--tour"}, .environment = {{"WAYLAND_DISPLAY", "wayland-journey"}}});
    std::optional<::Window> tour;
    ASSERT_TRUE(waitFor([&] {
        tour = windowTitled(display, app.pid(), "Welcome to tessaly");
        return tour && viewableBox(display, *tour);
    }, 30)) << "the tour did not show; tessaly said:\n" << app.log();
    // The weather would have been mapped by now (it starts before the tour).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(coversTheScreen(display, app.pid(), 1280, 800));
    const auto log = app.log();
    const std::string needs = "weather over windows and live wallpapers need";
    const auto first = log.find(needs);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(needs, first + 1), std::string::npos) << "said once:\n" << log;
    EXPECT_FALSE(app.process().termination());
}

// ---- The overlay's first frame ----------------------------------------------------------------

// Launched again and again, the weather reaches the screen once its window shows, every time,
// whatever order the map, the first expose and the first frame come in.
TEST(JourneyWindows, TheWeatherShowsAtEveryLaunch) {
    constexpr int kWidth = 640, kHeight = 400;
    // tessaly's windows come and go between the test's look-ups of them: a vanished window is no
    // failure of the test's connection.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    TESSALY_START_X(x, {.width = kWidth, .height = kHeight, .compositor = true});
    TestConnection connection(x.display());
    Display* display = connection.get();
    const auto empty = connection.screenshot();
    const auto changed = [&](const Bitmap& shot) {
        int count = 0;
        for (int y = 0; y < kHeight; y += 2)
            for (int x0 = 0; x0 < kWidth; x0 += 2) count += shot.pixel(x0, y) != empty.pixel(x0, y);
        return count;
    };
    for (int launch = 0; launch < 20; ++launch) {
        SCOPED_TRACE("launch " + std::to_string(launch + 1));
        App app(x, {.settings = "<key>onboardingCompleted</key><true/>"});
        ASSERT_TRUE(waitFor([&] { return coversTheScreen(display, app.pid(), kWidth, kHeight); }, 30))
            << "no weather window; tessaly said:\n" << app.log();
        // A blank overlay stays blank for the whole run; a loaded machine only delays the first
        // frame, so the wait is generous (the time to it is the benchmarks' to measure).
        const auto shot = connection.screenshotWhen([&](const Bitmap& picture) { return changed(picture) >= 20; }, 10.0);
        const int pixels = changed(shot);
        if (pixels < 20) keep(shot, "journey-blank-overlay");
        ASSERT_GE(pixels, 20) << "the weather did not reach the screen";
        app.process().sendSignal(SIGTERM);
        ASSERT_TRUE(waitForEnd(app.process(), 10));
        waitFor([&] { return !coversTheScreen(display, app.pid(), kWidth, kHeight); }, 5);
    }
}

// ---- A desktop whose settings tool is slow ---------------------------------------------------

// The desktop's settings tool (gsettings, found on PATH) takes twenty seconds to answer, as it can
// on a loaded machine while it starts its settings service: the settings window still shows, and
// answers its keys (Control+W closes it), while every question to the tool is still out.
TEST(JourneyWindows, TheSettingsWindowDoesNotWaitForTheDesktopsSettingsTool) {
    TESSALY_NEEDS("openbox");
    TESSALY_START_X(x, {.compositor = true, .windowManager = "openbox"});
    TestConnection connection(x.display());
    Display* display = connection.get();
    TemporaryDirectory tools;
    {
        std::ofstream tool(tools / "gsettings");
        tool << "#!/bin/sh\n"
             << "echo \"$3\" >> '" << (tools / "asked").string() << "'\n"
             << "sleep 20\n"
             << "echo \"$3\" >> '" << (tools / "answered").string() << "'\n"
             << "[ \"$3\" = button-layout ] && echo \"'close,minimize:'\"\n";
    }
    std::filesystem::permissions(tools / "gsettings", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    App app(x, {.arguments = {"--settings"},
                .environment = {{"PATH", tools.path().string() + ":" + (path ? path : "/usr/bin:/bin")},
                                {"XDG_CURRENT_DESKTOP", "GNOME"}},
                .settings = kSkipTourAndRain});
    std::optional<::Window> settings;
    ASSERT_TRUE(waitFor([&] {
        settings = windowTitled(display, app.pid(), "tessaly Settings");
        return settings && viewableBox(display, *settings);
    }, 30)) << "the settings window did not show; tessaly said:\n" << app.log();
    EXPECT_TRUE(std::filesystem::exists(tools / "asked")) << "the settings tool was never asked";
    ASSERT_TRUE(activateAndWait(display, *settings)) << "the settings window never had the keyboard";
    XTestInput input(display);
    ASSERT_TRUE(input.shortcut(XK_w));
    EXPECT_TRUE(waitFor([&] {
        const auto window = windowTitled(display, app.pid(), "tessaly Settings");
        return !window || !viewableBox(display, *window);
    }, 2))
        << "Control+W did not close the settings window; tessaly said:\n" << app.log();
    EXPECT_FALSE(std::filesystem::exists(tools / "answered")) << "the tool answered before the window was done";
}

} // namespace journey
} // namespace tessaly::testing
