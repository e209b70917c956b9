#include "TessalyApp/SettingsWindow/SettingsWindowController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "tests/TessalyApp/SettingsWindow/SettingsTestSupport.hpp"
#include "tests/TessalyApp/SettingsWindow/XSettingsProperty.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"
#include "tests/Support/KeptPictures.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <optional>
#include <filesystem>
#include <functional>
#include <map>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;

// The parent that frames a client, when a window manager has framed it.
::Window frameOf(Display* display, ::Window client) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, client, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent == root ? 0 : parent;
}

bool isViewable(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The window's ICCCM state as the window manager set it: 1 normal, 3 iconic, 0 none.
long wmState(Display* display, ::Window client) {
    const Atom property = XInternAtom(display, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = 0;
    if (XGetWindowProperty(display, client, property, 0, 2, False, property, &type, &format, &count, &after, &data) ==
            Success &&
        data && count >= 1 && format == 32)
        state = reinterpret_cast<long*>(data)[0];
    if (data) XFree(data);
    return state;
}

// What a taskbar asks of the window manager to minimise a window (ICCCM WM_CHANGE_STATE, as the
// manager's own keys do); testing::activate asks it to activate one (a click on its entry).
void minimiseFromTaskbar(Display* display, ::Window client) {
    XIconifyWindow(display, client, DefaultScreen(display));
    XSync(display, False);
}

// The settings window under openbox, shown, managed and drawn.
struct OpenboxSettings {
    tessaly::testing::XvfbSession x{{.windowManager = "openbox"}};
    std::optional<tessaly::testing::TestConnection> connection;
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    std::shared_ptr<X11WindowServer> server;
    tessaly::testing::SettingsFixture f;
    std::shared_ptr<SettingsWindowController> controller;
    ::Window xid = 0;

    // False when the session cannot be had here; the test then skips.
    bool start() {
        if (!x.isRunning()) return false;
        ::setenv("DISPLAY", x.display().c_str(), 1);
        connection.emplace(x.display());
        server = X11WindowServer::connect(loop, centre, x.display());
        if (!server) return false;
        // The desktop's settings manager puts close, minimise and maximise at the left of title bars.
        Display* own = connection->get();
        const ::Window manager = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 1, 1, 0, 0, 0);
        const Atom settings = XInternAtom(own, "_XSETTINGS_SETTINGS", False);
        const auto bytes = tessaly::testing::xsettingsProperty(false, "close,minimize,maximize:");
        XChangeProperty(own, manager, settings, settings, 8, PropModeReplace, bytes.data(), int(bytes.size()));
        XSetSelectionOwner(own, XInternAtom(own, "_XSETTINGS_S0", False), manager, CurrentTime);
        XSync(own, False);
        controller = SettingsWindowController::make(
            {.server = server, .settings = &f.settings, .pages = f.pages(), .defaults = f.defaults});
        controller->show();
        xid = ::Window(server->nativeWindow(controller->window()->windowNumber()));
        pumpUntil([&] { return xid != 0 && frameOf(display(), xid) != 0; });
        return true;
    }
    Display* display() const { return connection->get(); }
    void pump(double seconds) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            server->processPendingEvents();
            loop.runFor(0.05);
        }
    }
    // Waits (at most 10 s, as a loaded machine may need) until `done` holds.
    void pumpUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) pump(0.05);
    }
};

// Under openbox: the window comes up with no decorations of the window manager's, its own title
// strip and buttons drawn at the top; zoom fills the screen's work area; a drag of the strip is
// handed to the window manager and moves the window; close hides it.
TEST(SettingsWindowOnX11, DrawsItsOwnTitleStripAndItsButtonsWorkUnderAWindowManager) {
    if (!tessaly::testing::onPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    OpenboxSettings session;
    if (!session.start()) GTEST_SKIP() << "no X server: " << session.x.failure();
    auto& connection = *session.connection;
    const auto& server = session.server;
    const auto& controller = session.controller;
    const auto xid = session.xid;
    const auto pump = [&](double seconds) { session.pump(seconds); };
    const auto pumpUntil = [&](const std::function<bool()>& done) { session.pumpUntil(done); };
    ASSERT_NE(xid, 0u);
    ASSERT_NE(frameOf(connection.get(), xid), 0u) << "the window manager manages the window";
    pump(1);

    // The window manager draws no title bar of its own: the client starts at its frame's top.
    int x0 = 0, y0 = 0;
    ::Window child = 0;
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    const ::Window frame = frameOf(connection.get(), xid);
    int fx = 0, fy = 0;
    XTranslateCoordinates(connection.get(), frame, connection.root(), 0, 0, &fx, &fy, &child);
    EXPECT_EQ(y0, fy);

    // The strip's own buttons where the desktop's layout puts them: close, minimise, maximise at the
    // left; each a glass disc with its dark glyph in the light look.
    const int closeX = 14 + 11, maximiseX = closeX + 56;
    const auto darkNear = [&](const Bitmap& picture, int cx) {
        for (int y = y0 + 22; y <= y0 + 34; ++y)
            for (int x = x0 + cx - 6; x <= x0 + cx + 6; ++x) {
                const auto p = picture.pixel(x, y);
                if (p.r + p.g + p.b < 300) return true;
            }
        return false;
    };
    const auto shot = connection.screenshotWhen([&](const Bitmap& picture) { return darkNear(picture, closeX); });
    testing::keepPicture("settings-x11-openbox.png", shot);
    EXPECT_TRUE(darkNear(shot, closeX));
    EXPECT_TRUE(darkNear(shot, maximiseX));
    const auto red = shot.pixel(x0 + closeX, y0 + 28);
    EXPECT_FALSE(red.r > 200 && red.g < 130 && red.b < 130) << "no red dot";

    // Zoom fills the work area.
    connection.click(x0 + maximiseX, y0 + 28);
    const Rect area = server->mainScreen()->visibleFrame;
    XWindowAttributes attributes{};
    pumpUntil([&] {
        XGetWindowAttributes(connection.get(), xid, &attributes);
        return controller->window()->frame() == area && attributes.width == int(area.width);
    });
    EXPECT_EQ(controller->window()->frame(), area);
    EXPECT_EQ(attributes.width, int(area.width));
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    connection.click(x0 + maximiseX, y0 + 28);
    pumpUntil([&] { return controller->window()->frame().size() == Size{1128, 820}; });
    EXPECT_EQ(controller->window()->frame().size(), (Size{1128, 820}));

    // A drag on the strip goes to the window manager, which moves the window; the window follows.
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    const Rect before = controller->window()->frame();
    connection.movePointer(x0 + 600, y0 + 20);
    XTestFakeButtonEvent(connection.get(), 1, True, CurrentTime);
    XSync(connection.get(), False);
    pump(0.2);
    for (int i = 1; i <= 8; ++i) {
        connection.movePointer(x0 + 600 + 10 * i, y0 + 20 + 5 * i);
        pump(0.1);
    }
    XTestFakeButtonEvent(connection.get(), 1, False, CurrentTime);
    XSync(connection.get(), False);
    pumpUntil([&] { return controller->window()->frame().x - before.x >= 68; });
    pump(0.3);
    const Rect after = controller->window()->frame();
    EXPECT_NEAR(after.x - before.x, 80, 12);
    EXPECT_NEAR(after.y - before.y, -40, 12);

    // The settings window is an ordinary window there: the weather drawn over windows stands
    // over it as over any other, and the window manager keeps it above nothing.
    auto ordinary = std::make_shared<Window>(server, Rect{40, 40, 300, 200}, WindowStyle::kTitled);
    ordinary->orderFront();
    auto weather = std::make_shared<Window>(server, server->mainScreen()->frame);
    weather->setLevel(ScreenOverlay::kOverWindowsLevel);
    weather->setIgnoresMouseEvents(true);
    weather->setBackgroundColor(Color::rgb(1, 0, 1, 0.5f));
    weather->orderFrontRegardless();
    const auto weatherXid = ::Window(server->nativeWindow(weather->windowNumber()));
    const auto ordinaryXid = ::Window(server->nativeWindow(ordinary->windowNumber()));
    const auto stackIndex = [&](::Window window) {
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(connection.get(), connection.root(), &rootReturn, &parent, &children, &count);
        std::vector<::Window> stack(children, children + count);
        if (children) XFree(children);
        const ::Window top = frameOf(connection.get(), window) ? frameOf(connection.get(), window) : window;
        return std::find(stack.begin(), stack.end(), top) - stack.begin();
    };
    for (int i = 0; i < 40 && !(frameOf(connection.get(), ordinaryXid) && isViewable(connection.get(), weatherXid)); ++i) pump(0.05);
    pump(0.5);
    EXPECT_GT(stackIndex(weatherXid), stackIndex(xid)) << "the weather over the settings window";
    EXPECT_GT(stackIndex(weatherXid), stackIndex(ordinaryXid)) << "the weather over an ordinary window";
    weather->close();
    ordinary->close();
    pump(0.2);

    // Close hides the window.
    XTranslateCoordinates(connection.get(), xid, connection.root(), 0, 0, &x0, &y0, &child);
    connection.click(x0 + closeX, y0 + 28);
    pumpUntil([&] { return !controller->window()->isVisible() && !isViewable(connection.get(), xid); });
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_FALSE(isViewable(connection.get(), xid));
}

// Minimised by its own button, it goes to the window manager's iconic state; minimised and
// restored by another client (a taskbar), the window follows and reports no preview, then the
// section's preview, once each; show() brings a minimised window back through the manager.
TEST(SettingsWindowOnX11, FollowsTheWindowManagerMinimisingAndRestoringIt) {
    if (!tessaly::testing::onPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    OpenboxSettings session;
    if (!session.start()) GTEST_SKIP() << "no X server: " << session.x.failure();
    Display* display = session.display();
    const auto& controller = session.controller;
    const auto& window = controller->window();
    const auto xid = session.xid;
    ASSERT_NE(xid, 0u);
    ASSERT_NE(frameOf(display, xid), 0u) << "the window manager manages the window";
    std::vector<std::string> reports;
    controller->onVisibilityChange = [&](bool v) { reports.push_back(v ? "preview" : "no preview"); };
    session.pumpUntil([&] { return isViewable(display, xid) && wmState(display, xid) == NormalState; });
    session.pump(0.3);
    const auto minimised = [&] {
        return wmState(display, xid) == IconicState && !isViewable(display, xid) && window->isMiniaturized();
    };
    const auto restored = [&] {
        return wmState(display, xid) == NormalState && isViewable(display, xid) && !window->isMiniaturized();
    };

    int x0 = 0, y0 = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);
    session.connection->click(x0 + 14 + 11 + 28, y0 + 28); // minimise, second from the left
    session.pumpUntil(minimised);
    ASSERT_TRUE(minimised()) << "the minimise button leaves the window with the window manager, iconic";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(controller->isOnScreen());

    testing::activate(display, xid);
    session.pumpUntil(restored);
    ASSERT_TRUE(restored());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(controller->isOnScreen());

    minimiseFromTaskbar(display, xid);
    session.pumpUntil(minimised);
    ASSERT_TRUE(minimised());
    EXPECT_FALSE(controller->isOnScreen());
    testing::activate(display, xid);
    session.pumpUntil(restored);
    ASSERT_TRUE(restored());
    session.pump(0.5); // late answers of the window manager change nothing
    EXPECT_EQ(reports, (std::vector<std::string>{"no preview", "preview", "no preview", "preview"}));

    minimiseFromTaskbar(display, xid);
    session.pumpUntil(minimised);
    ASSERT_TRUE(minimised());
    reports.clear();
    controller->show();
    session.pumpUntil(restored);
    EXPECT_TRUE(restored()) << "show() asks the window manager for the window back";
    EXPECT_TRUE(controller->isOnScreen());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "preview");
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "no preview"), 0);

    // Closed while minimised, it leaves the window manager for good: no taskbar entry is left
    // to bring it back by.
    minimiseFromTaskbar(display, xid);
    session.pumpUntil(minimised);
    ASSERT_TRUE(minimised());
    controller->close();
    session.pumpUntil([&] { return wmState(display, xid) == 0; });
    EXPECT_EQ(wmState(display, xid), 0) << "withdrawn";
    testing::activate(display, xid);
    session.pump(0.5);
    EXPECT_FALSE(isViewable(display, xid));
    EXPECT_FALSE(window->isVisible());
}

// A window manager run by the test itself, one step at a time, on its own connection: it is
// asked to map and to minimise windows, and answers only when told to, in the order a busy
// manager may take: the window mapped first, its WM_STATE written after.
struct SteppedWindowManager {
    tessaly::testing::TestConnection connection;
    Atom wmState;

    explicit SteppedWindowManager(const std::string& display)
        : connection(display), wmState(XInternAtom(connection.get(), "WM_STATE", False)) {
        Display* d = connection.get();
        XSelectInput(d, connection.root(), SubstructureRedirectMask | SubstructureNotifyMask);
        const ::Window check = XCreateSimpleWindow(d, connection.root(), 0, 0, 1, 1, 0, 0, 0);
        XChangeProperty(d, connection.root(), XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False),
                        XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check), 1);
        XSync(d, False);
    }
    // The windows that asked to be mapped, and those asked to be minimised, since the last call;
    // configure requests are granted as they come.
    std::pair<std::vector<::Window>, std::vector<::Window>> requests() {
        Display* d = connection.get();
        const Atom changeState = XInternAtom(d, "WM_CHANGE_STATE", False);
        std::vector<::Window> maps, minimises;
        XSync(d, False);
        while (XPending(d)) {
            XEvent event{};
            XNextEvent(d, &event);
            if (event.type == MapRequest) maps.push_back(event.xmaprequest.window);
            if (event.type == ClientMessage && event.xclient.message_type == changeState &&
                event.xclient.data.l[0] == IconicState)
                minimises.push_back(event.xclient.window);
            if (event.type == ConfigureRequest) {
                XWindowChanges changes{.x = event.xconfigurerequest.x,
                                       .y = event.xconfigurerequest.y,
                                       .width = event.xconfigurerequest.width,
                                       .height = event.xconfigurerequest.height,
                                       .sibling = event.xconfigurerequest.above,
                                       .stack_mode = event.xconfigurerequest.detail};
                XConfigureWindow(d, event.xconfigurerequest.window,
                                 unsigned(event.xconfigurerequest.value_mask & ~CWBorderWidth),
                                 &changes);
            }
        }
        return {maps, minimises};
    }
    void setState(::Window client, long state) {
        const long value[2] = {state, None};
        XChangeProperty(connection.get(), client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XSync(connection.get(), False);
    }
    void map(::Window client) {
        XMapWindow(connection.get(), client);
        XSync(connection.get(), False);
    }
    void minimise(::Window client) {
        setState(client, IconicState);
        XUnmapWindow(connection.get(), client);
        XSync(connection.get(), False);
    }
};

// show() brings a minimised window back with no moment of "no preview" (the desktop's weather
// would flash back over the desktop while the window shows), even when the window manager maps
// the window before it says it is Normal again and the app reads the map in between.
TEST(SettingsWindowOnX11, ComesBackFromMinimisedWithNoBlinkOfTheDesktopWeather) {
    tessaly::testing::XvfbSession x{{.compositor = false}};
    if (!x.isRunning()) GTEST_SKIP() << "no X server: " << x.failure();
    ::setenv("DISPLAY", x.display().c_str(), 1);
    SteppedWindowManager manager(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    tessaly::testing::SettingsFixture f;
    const auto controller = SettingsWindowController::make(
        {.server = server, .settings = &f.settings, .pages = f.pages(), .defaults = f.defaults});
    const auto turn = [&] {
        for (int i = 0; i < 4; ++i) {
            server->processPendingEvents();
            loop.runFor(0.02);
        }
    };
    std::vector<std::string> reports;
    controller->onVisibilityChange = [&](bool v) {
        reports.push_back(v ? "preview" : "no preview");
    };

    controller->show();
    const auto xid = ::Window(server->nativeWindow(controller->window()->windowNumber()));
    turn();
    ASSERT_EQ(manager.requests().first, std::vector<::Window>{xid});
    manager.setState(xid, NormalState);
    manager.map(xid);
    turn();
    controller->miniaturize();
    turn();
    ASSERT_EQ(manager.requests().second, std::vector<::Window>{xid});
    manager.minimise(xid);
    turn();
    ASSERT_TRUE(controller->window()->isMiniaturized());
    ASSERT_FALSE(controller->isOnScreen());

    reports.clear();
    controller->show();
    turn();
    ASSERT_EQ(manager.requests().first, std::vector<::Window>{xid});
    manager.map(xid);
    turn(); // the map is read while WM_STATE still says Iconic
    EXPECT_FALSE(controller->window()->isMiniaturized());
    manager.setState(xid, NormalState);
    turn();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_FALSE(controller->window()->isMiniaturized());
    EXPECT_TRUE(controller->isOnScreen());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), "preview");
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "no preview"), 0);
}

// The texts the window draws now, sorted: one page's, one title's, once each.
std::vector<std::string> drawnTexts(SettingsWindowController& controller) {
    controller.hosting()->displayIfNeeded();
    std::vector<std::string> texts;
    for (const auto& record : controller.hosting()->host().displayList().records)
        if (const auto* text = std::get_if<TextRecord>(&record)) texts.push_back(text->text);
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The sidebar's row of a section, in the window's points: the first button of that name at the
// window's left.
std::optional<Rect> sidebarRow(SettingsWindowController& controller, SettingsSection section) {
    controller.hosting()->displayIfNeeded();
    const auto tree = controller.hosting()->host().accessibilityTree();
    const std::string label(SettingsSections::title(section));
    std::optional<Rect> found;
    const std::function<void(const AccessibilityElement&)> walk = [&](const AccessibilityElement& element) {
        if (found) return;
        if (element.label == label && element.frame.x < 300 &&
            (element.traits & AccessibilityTraits::button) != AccessibilityTraits::none) {
            found = element.frame;
            return;
        }
        for (const auto& child : element.children) walk(child);
    };
    walk(tree);
    return found;
}

// Section changes given faster than a page moves in, by clicks on the sidebar and by Ctrl+digit
// keys, and interrupted by minimising or closing the window, land on the last section asked for:
// once settled the window draws what it draws after a calm change to that section.
TEST(SettingsWindowOnX11, RapidSectionChangesLandOnTheLastOne) {
    if (!tessaly::testing::onPath("openbox")) GTEST_SKIP() << "openbox is not installed";
    OpenboxSettings session;
    if (!session.start()) GTEST_SKIP() << "no X server: " << session.x.failure();
    Display* display = session.display();
    auto& controller = *session.controller;
    const auto xid = session.xid;
    ASSERT_NE(xid, 0u);
    session.pumpUntil([&] { return isViewable(display, xid) && wmState(display, xid) == NormalState; });
    session.pump(0.5);
    const auto origin = [&] {
        int x0 = 0, y0 = 0;
        ::Window child = 0;
        XTranslateCoordinates(display, xid, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);
        return std::pair{x0, y0};
    };
    std::map<SettingsSection, Point> rows;
    for (const auto section : {SettingsSection::now, SettingsSection::weather, SettingsSection::sky,
                               SettingsSection::sound, SettingsSection::general, SettingsSection::info}) {
        const auto row = sidebarRow(controller, section);
        ASSERT_TRUE(row) << SettingsSections::title(section);
        rows[section] = {row->x + row->width / 2, row->y + row->height / 2};
    }
    const auto clickRow = [&](SettingsSection section) {
        const auto [x0, y0] = origin();
        session.connection->click(x0 + int(rows[section].x), y0 + int(rows[section].y));
    };
    // Settled on `section`, the window draws what a calm change there draws.
    const auto landsOn = [&](SettingsSection section, const std::string& step) {
        session.pumpUntil([&] { return controller.tracker().section() == section; });
        session.pump(1.5);
        EXPECT_EQ(controller.tracker().section(), section) << step;
        const auto settled = drawnTexts(controller);
        controller.tracker().setSection(section == SettingsSection::info ? SettingsSection::general : SettingsSection::info);
        session.pump(1.5);
        controller.tracker().setSection(section);
        session.pump(1.5);
        EXPECT_EQ(settled, drawnTexts(controller)) << step;
    };

    // Clicks a few hundredths of a second apart, the app reading them as they come.
    for (const auto section : {SettingsSection::sound, SettingsSection::general, SettingsSection::info,
                               SettingsSection::sky, SettingsSection::general}) {
        clickRow(section);
        session.pump(0.03);
    }
    landsOn(SettingsSection::general, "quick clicks");

    // Clicks queued while the app is busy, read all at once.
    for (const auto section : {SettingsSection::weather, SettingsSection::sound, SettingsSection::now,
                               SettingsSection::info})
        clickRow(section);
    landsOn(SettingsSection::info, "clicks read at once");

    // Ctrl+1 … Ctrl+8 one after another, then Ctrl+6.
    tessaly::testing::XTestInput keys(display);
    for (const KeySym digit : {XK_1, XK_2, XK_3, XK_4, XK_5, XK_6, XK_7, XK_8}) {
        keys.shortcut(digit);
        session.pump(0.02);
    }
    keys.shortcut(XK_6);
    landsOn(*SettingsSections::forShortcut("6"), "Ctrl+digits");

    // Minimised by the window manager while the page moves in, then restored.
    clickRow(SettingsSection::sky);
    session.pump(0.05);
    minimiseFromTaskbar(display, xid);
    session.pumpUntil([&] { return wmState(display, xid) == IconicState; });
    clickRow(SettingsSection::general); // lands on whatever is under the pointer now, not the window
    tessaly::testing::activate(display, xid);
    session.pumpUntil([&] { return wmState(display, xid) == NormalState && isViewable(display, xid); });
    landsOn(SettingsSection::sky, "minimised mid-change");

    // Closed while the page moves in, then opened again.
    clickRow(SettingsSection::sound);
    session.pump(0.05);
    controller.close();
    session.pumpUntil([&] { return !isViewable(display, xid); });
    controller.show();
    session.pumpUntil([&] { return isViewable(display, xid); });
    landsOn(controller.tracker().section(), "closed mid-change");
}

} // namespace
} // namespace tessaly
