#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServerFactory.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "Platform/System/Dock.hpp"
#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WindowTracker.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <set>
#include <chrono>
#include <functional>
#include <thread>

namespace tessaly::platform {
namespace {

using testing::PlainWindows;
using testing::TestConnection;

std::shared_ptr<Window> makeWindow(const std::shared_ptr<WindowServer>& server, Rect frame, Color color) {
    auto window = std::make_shared<Window>(server, frame);
    window->setOpaque(false);
    window->setBackgroundColor(color);
    return window;
}

std::vector<::Window> stackingOrder(const TestConnection& x) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(x.get(), x.root(), &root, &parent, &children, &count);
    std::vector<::Window> order(children, children + count);
    if (children) XFree(children);
    return order; // bottom to top
}

std::vector<std::string> atomNames(const TestConnection& x, ::Window window, const char* property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<std::string> names;
    XGetWindowProperty(x.get(), window, XInternAtom(x.get(), property, False), 0, 64, False, XA_ATOM, &type,
                       &format, &count, &after, &data);
    for (unsigned long i = 0; data && i < count; ++i) {
        char* name = XGetAtomName(x.get(), Atom(reinterpret_cast<unsigned long*>(data)[i]));
        names.emplace_back(name);
        XFree(name);
    }
    if (data) XFree(data);
    return names;
}

bool has(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct X11Fixture : ::testing::Test {
    MainLoop loop;
    NotificationCenter centre;
};

TEST_F(X11Fixture, ScreensComeFromRandrAtTheDesktopScale) {
    TESSALY_START_X(x, {.width = 1280, .height = 800, .compositor = false});
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto screens = server->screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(screens[0].backingScaleFactor, 1);
    EXPECT_GT(screens[0].maximumFramesPerSecond, 0);
    ASSERT_TRUE(screens[0].displayID);
    EXPECT_EQ(server->onlineDisplayIDs(), std::vector<std::uint32_t>{*screens[0].displayID});
    EXPECT_EQ(server->displayBounds(*screens[0].displayID), (Rect{0, 0, 1280, 800}));
    EXPECT_EQ(server->mainScreen(), screens[0]);

    // The desktop's font resolution doubles: the same pixels are half as many points.
    TestConnection connection(x.display());
    int announced = 0;
    auto token = centre.addObserver(std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters),
                                    nullptr, [&](const Notification&) { ++announced; });
    const std::string resources = "Xft.dpi:\t192\n";
    XChangeProperty(connection.get(), connection.root(), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()), int(resources.size()));
    XSync(connection.get(), False);
    ASSERT_TRUE(loop.runUntil([&] { return announced > 0; }, 3));
    EXPECT_EQ(server->screens()[0].backingScaleFactor, 2);
    EXPECT_EQ(server->screens()[0].frame, (Rect{0, 0, 640, 400}));
}

// Sets a RandR monitor over root pixels. With `ownsOutput`, it takes the server's first output,
// whose own automatic monitor (over the whole root) then goes away.
void setMonitor(const TestConnection& connection, const char* name, Rect area, bool ownsOutput = false,
                bool primary = false) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection.get(), connection.root());
    const bool withOutput = ownsOutput && resources && resources->noutput > 0;
    XRRMonitorInfo* monitor = XRRAllocateMonitor(connection.get(), withOutput ? 1 : 0);
    if (withOutput) monitor->outputs[0] = resources->outputs[0];
    if (resources) XRRFreeScreenResources(resources);
    monitor->name = XInternAtom(connection.get(), name, False);
    monitor->primary = primary;
    monitor->x = int(area.x), monitor->y = int(area.y);
    monitor->width = int(area.width), monitor->height = int(area.height);
    monitor->mwidth = monitor->width / 4, monitor->mheight = monitor->height / 4;
    XRRSetMonitor(connection.get(), connection.root(), monitor);
    XRRFreeMonitors(monitor);
    XSync(connection.get(), False);
}

TEST_F(X11Fixture, MonitorsAreScreensWithThePrimaryFirst) {
    TESSALY_START_X(x, {.width = 1600, .height = 900, .compositor = false});
    TestConnection connection(x.display());
    // Two monitors side by side, the right one primary.
    const auto addMonitor = [&](const char* name, int left, bool primary) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(connection.get(), 0);
        monitor->name = XInternAtom(connection.get(), name, False);
        monitor->primary = primary;
        monitor->x = left, monitor->y = 0, monitor->width = 800, monitor->height = 900;
        monitor->mwidth = 200, monitor->mheight = 225;
        XRRSetMonitor(connection.get(), connection.root(), monitor);
        XRRFreeMonitors(monitor);
    };
    addMonitor("LEFT", 0, false);
    addMonitor("RIGHT", 800, true);
    XSync(connection.get(), False);
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    std::vector<Screen> named;
    for (const auto& screen : server->screens())
        if (screen.localizedName == "LEFT" || screen.localizedName == "RIGHT") named.push_back(screen);
    ASSERT_EQ(named.size(), 2u);
    EXPECT_EQ(server->screens().front().localizedName, "RIGHT");
    // Global coordinates start at the primary screen's corner.
    EXPECT_EQ(named[0].frame, (Rect{0, 0, 800, 900}));
    EXPECT_EQ(named[1].frame, (Rect{-800, 0, 800, 900}));
    EXPECT_EQ(server->displayBounds(*named[1].displayID), (Rect{-800, 0, 800, 900}));
}

// Cloned or overlapping monitors show one area of the desktop: one screen (so one weather
// window) for it. Two monitors over one output had doubled the snow.
TEST_F(X11Fixture, ClonedAndOverlappingMonitorsShareOneScreen) {
    struct Monitor {
        const char* name;
        Rect area;
        bool ownsOutput = false;
    };
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        std::vector<std::pair<std::string, Rect>> screens; // name, root pixels (top-left)
    };
    const std::vector<Case> cases{
        {"a clone", {{"MAIN", {0, 0, 800, 900}, true}, {"CLONE", {0, 0, 800, 900}}},
         {{"MAIN", {0, 0, 800, 900}}}},
        {"two that overlap", {{"MAIN", {0, 0, 800, 900}, true}, {"SHIFTED", {400, 0, 800, 900}}},
         {{"MAIN", {0, 0, 1200, 900}}}},
        {"an output split in two keeps its halves",
         {{"WHOLE", {0, 0, 1600, 900}, true}, {"LEFT", {0, 0, 800, 900}}, {"RIGHT", {800, 0, 800, 900}}},
         {{"LEFT", {0, 0, 800, 900}}, {"RIGHT", {800, 0, 800, 900}}}},
        {"side by side stay apart", {{"LEFT", {0, 0, 800, 900}, true}, {"RIGHT", {800, 0, 800, 900}}},
         {{"LEFT", {0, 0, 800, 900}}, {"RIGHT", {800, 0, 800, 900}}}},
    };
    for (const auto& c : cases) {
        TESSALY_START_X(x, {.width = 1600, .height = 900, .compositor = false});
        TestConnection connection(x.display());
        for (const auto& monitor : c.monitors) setMonitor(connection, monitor.name, monitor.area, monitor.ownsOutput);
        const auto server = X11WindowServer::connect(loop, centre, x.display());
        ASSERT_NE(server, nullptr);
        std::vector<std::pair<std::string, Rect>> screens;
        for (const auto& screen : server->screens())
            screens.emplace_back(screen.localizedName, *server->displayBounds(*screen.displayID));
        EXPECT_EQ(screens, c.screens) << c.what;
    }
}

TEST_F(X11Fixture, FactoryPicksX11WithADisplayAndVirtualWhenAsked) {
    TESSALY_START_X(x, {.compositor = false});
    EXPECT_NE(std::dynamic_pointer_cast<X11WindowServer>(makeWindowServer(loop, centre, WindowServerChoice::automatic)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<VirtualWindowServer>(
                  makeWindowServer(loop, centre, windowServerChoice("virtual"))),
              nullptr);
    ::setenv("TESSALY_WINDOW_SERVER", "virtual", 1);
    EXPECT_EQ(windowServerChoice(), WindowServerChoice::virtualServer);
    ::unsetenv("TESSALY_WINDOW_SERVER");
    ::setenv("DISPLAY", ":999", 1); // no such server: the virtual one stands in
    EXPECT_NE(std::dynamic_pointer_cast<VirtualWindowServer>(makeWindowServer(loop, centre, WindowServerChoice::x11)),
              nullptr);
}

TEST_F(X11Fixture, WindowsAreArgbWithLevelsHintsAndClickThrough) {
    TESSALY_START_X(x, {.compositor = false});
    TestConnection connection(x.display());
    PlainWindows other(x.display(), {"100,100,400,300"});
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    auto overlay = makeWindow(server, {0, 0, 1512, 982}, Color::clear());
    overlay->setLevel(23);
    overlay->setIgnoresMouseEvents(true);
    overlay->orderFrontRegardless();
    auto backdrop = makeWindow(server, {0, 0, 1512, 982}, Color::rgb8(0, 0, 200));
    backdrop->setLevel(WindowLevel::kDesktop);
    backdrop->orderFront();
    server->processPendingEvents();

    const auto overlayX = ::Window(server->nativeWindow(overlay->windowNumber()));
    const auto backdropX = ::Window(server->nativeWindow(backdrop->windowNumber()));
    ASSERT_NE(overlayX, 0u);
    EXPECT_EQ(overlay->windowNumber(), std::int64_t(overlayX));
    XWindowAttributes attributes{};
    XGetWindowAttributes(connection.get(), overlayX, &attributes);
    EXPECT_EQ(attributes.depth, 32);
    EXPECT_EQ(attributes.map_state, IsViewable);

    const auto state = atomNames(connection, overlayX, "_NET_WM_STATE");
    for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                             "_NET_WM_STATE_SKIP_PAGER"})
        EXPECT_TRUE(has(state, name)) << name;
    EXPECT_TRUE(has(atomNames(connection, backdropX, "_NET_WM_WINDOW_TYPE"), "_NET_WM_WINDOW_TYPE_DESKTOP"));
    EXPECT_TRUE(has(atomNames(connection, backdropX, "_NET_WM_STATE"), "_NET_WM_STATE_BELOW"));

    // Without a window manager the server keeps the order itself: backdrop, other, overlay.
    const auto order = stackingOrder(connection);
    const auto position = [&](::Window w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(position(backdropX), position(::Window(other.ids()[0])));
    EXPECT_LT(position(::Window(other.ids()[0])), position(overlayX));

    // The overlay ignores the mouse through an empty input shape; taking it restores the shape.
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(connection.get(), overlayX, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (rectangles) XFree(rectangles);
    overlay->setIgnoresMouseEvents(false);
    server->processPendingEvents();
    rectangles = XShapeGetRectangles(connection.get(), overlayX, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 1);
    if (rectangles) XFree(rectangles);

    // A click on the click-through overlay reaches the other window.
    overlay->setIgnoresMouseEvents(true);
    server->processPendingEvents();
    connection.click(200, 200);
    EXPECT_EQ(other.waitForLine("click 0", 5), "click 0 100 100");

    // The window list: every window front to back with its level, process and frame.
    const auto list = server->windowList({.onScreenOnly = true});
    ASSERT_TRUE(list);
    ASSERT_GE(list->size(), 3u);
    EXPECT_EQ((*list)[0].number, overlay->windowNumber());
    EXPECT_EQ((*list)[0].layer, 23);
    EXPECT_EQ((*list)[1].number, other.ids()[0]);
    EXPECT_EQ((*list)[1].ownerPID, other.processIdentifier());
    EXPECT_EQ((*list)[1].ownerName, "tessaly-x11-win"); // the kernel's 15-character name
    EXPECT_EQ((*list)[1].name, "Plain window 1");
    EXPECT_EQ((*list)[1].layer, 0);
    EXPECT_EQ((*list)[1].bounds, (Rect{100, 100, 400, 300}));
    EXPECT_EQ(list->back().number, backdrop->windowNumber());
    EXPECT_LT(*list->back().layer, 0);
    const auto others = server->windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    EXPECT_EQ(others->size(), list->size() - 1);

    // Moves show in the next reading.
    other.move(0, 300, 250);
    const auto moved = server->windowList({.onScreenOnly = true});
    EXPECT_EQ((*moved)[1].bounds, (Rect{300, 250, 400, 300}));
    EXPECT_EQ(server->windowNumberAt({350, 982 - 300.0}), other.ids()[0]);

    // A hidden window is off screen, and not in the on-screen list.
    other.hide(0);
    const auto everything = server->windowList({});
    const auto hidden = std::find_if(everything->begin(), everything->end(),
                                     [&](const WindowInfo& info) { return info.number == other.ids()[0]; });
    ASSERT_NE(hidden, everything->end());
    EXPECT_FALSE(hidden->isOnScreen);
    EXPECT_EQ(server->windowList({.onScreenOnly = true})->size(), list->size() - 1);

    // Ordered out: unmapped and off the list's on-screen part.
    overlay->orderOut();
    server->processPendingEvents();
    XGetWindowAttributes(connection.get(), overlayX, &attributes);
    EXPECT_NE(attributes.map_state, IsViewable);
}

// The window list follows the desktop by its events: another application's window moved, raised,
// unmapped, mapped or gone shows in the very next list, and a list asked again with nothing
// changed is not read from the X server again (the weather asks ten times a second while it
// falls). Without a window manager, and under one that frames and stacks the windows in its own
// time (where the lists are waited for, and the manager's own later changes may be read).
TEST_F(X11Fixture, TheWindowListFollowsTheDesktopsEventsAndIsNotReadAgainUnchanged) {
    for (const std::string manager : {"", "openbox"}) {
        SCOPED_TRACE(manager.empty() ? "no window manager" : manager);
        TESSALY_START_X(x, {.compositor = false, .windowManager = manager});
        TestConnection connection(x.display());
        Display* display = connection.get();
        const auto server = X11WindowServer::connect(loop, centre, x.display());
        ASSERT_NE(server, nullptr);
        const auto make = [&](int left, int top) {
            const ::Window window = XCreateSimpleWindow(display, connection.root(), left, top, 300, 200, 0, 0, 0xffffff);
            // Where the user put it: a window manager keeps that place.
            XSizeHints hints{};
            hints.flags = USPosition | PPosition;
            hints.x = left, hints.y = top;
            XSetWMNormalHints(display, window, &hints);
            XMapWindow(display, window);
            return window;
        };
        const ::Window first = make(100, 100), second = make(600, 300);
        XSync(display, False);
        const auto tracked = [&] { return WindowTracker::onScreenWindows(*server, server->processIdentifier()); };
        // Each window's id and place; a window manager's frame adds the same border to every one.
        const auto places = [&] {
            std::vector<std::pair<std::uint32_t, Point>> result;
            for (const auto& window : tracked()) result.emplace_back(window.id, window.bounds.origin());
            return result;
        };
        // A window manager frames, places and stacks the windows in its own time.
        const auto settled = [&](auto expected) {
            loop.runUntil([&] { return places() == expected; }, 5 * testing::kWaitScale);
            return places();
        };
        loop.runUntil([&] { return places().size() == 2; }, 5 * testing::kWaitScale);
        const auto firstSeen = places();
        ASSERT_EQ(firstSeen.size(), 2u);
        EXPECT_EQ(firstSeen[0].first, std::uint32_t(second)) << "front to back";
        const Point border{firstSeen[1].second.x - 100, firstSeen[1].second.y - 100};
        const auto at = [&](::Window window, double left, double top) {
            return std::pair{std::uint32_t(window), Point{left + border.x, top + border.y}};
        };
        EXPECT_EQ(firstSeen, (std::vector{at(second, 600, 300), at(first, 100, 100)}));

        struct Step {
            const char* what;
            std::function<void()> change;
            std::vector<std::pair<std::uint32_t, Point>> expected;
        };
        const Step steps[] = {
            {"moved", [&] { XMoveWindow(display, first, 700, 50); }, {at(second, 600, 300), at(first, 700, 50)}},
            {"raised", [&] { XRaiseWindow(display, first); }, {at(first, 700, 50), at(second, 600, 300)}},
            {"unmapped", [&] { XUnmapWindow(display, first); }, {at(second, 600, 300)}},
            {"mapped again", [&] { XMapRaised(display, first); }, {at(first, 700, 50), at(second, 600, 300)}},
            {"destroyed", [&] { XDestroyWindow(display, second); }, {at(first, 700, 50)}},
        };
        auto previous = firstSeen;
        // A window manager goes on with new or changed windows a while after the change is seen.
        const auto settle = [&] {
            for (int round = 0; round < 10; ++round) {
                const auto before = server->windowListReadings();
                places();
                loop.runFor(0.3);
                places();
                if (server->windowListReadings() == before) return;
            }
        };
        for (const auto& [what, change, expected] : steps) {
            settle();
            const auto before = server->windowListReadings();
            for (int look = 0; look < 5; ++look) EXPECT_EQ(places(), previous) << "before " << what;
            // A window manager may still change its own properties and frames at any time.
            if (manager.empty()) {
                EXPECT_EQ(server->windowListReadings(), before) << "nothing changed before " << what << ": nothing read";
            }
            change();
            XSync(display, False);
            if (manager.empty()) {
                EXPECT_EQ(places(), expected) << what << ", at once";
            }
            EXPECT_EQ(settled(expected), expected) << what;
            previous = expected;
        }
        settle();
        const auto before = server->windowListReadings();
        for (int look = 0; look < 5; ++look) places();
        if (manager.empty()) {
            EXPECT_EQ(server->windowListReadings(), before) << "at rest, nothing read";
        }
    }
}

TEST_F(X11Fixture, MouseAreasShapeTheOverlaysInput) {
    TESSALY_START_X(x, {.compositor = false});
    TestConnection connection(x.display());
    PlainWindows other(x.display(), {"100,100,400,300"});
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    auto overlay = makeWindow(server, {0, 0, 1512, 982}, Color::clear());
    std::vector<Event> received;
    overlay->setEventHandler([&](const Event& event) { received.push_back(event); });
    overlay->setLevel(23);
    overlay->setIgnoresMouseEvents(false);
    overlay->setMouseAreas(std::vector<Rect>{{150, 150, 40, 20}, {300, 300, 10.5, 10.5}});
    overlay->orderFrontRegardless();
    server->processPendingEvents();
    const auto overlayX = ::Window(server->nativeWindow(overlay->windowNumber()));

    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(connection.get(), overlayX, ShapeInput, &count, &ordering);
    ASSERT_EQ(count, 2);
    std::vector<std::array<int, 4>> shape;
    for (int i = 0; i < count; ++i)
        shape.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
    XFree(rectangles);
    std::sort(shape.begin(), shape.end());
    EXPECT_EQ(shape[0], (std::array<int, 4>{150, 150, 40, 20}));
    EXPECT_EQ(shape[1], (std::array<int, 4>{300, 300, 11, 11})); // whole pixels covering the area

    // Inside an area the overlay gets the click; outside one it reaches the window below.
    const auto downs = [&] {
        return std::count_if(received.begin(), received.end(),
                             [](const Event& e) { return e.type == EventType::leftMouseDown; });
    };
    connection.click(160, 160);
    ASSERT_TRUE(loop.runUntil([&] { return downs() == 1; }, 3));
    connection.click(250, 250);
    EXPECT_EQ(other.waitForLine("click 0", 5), "click 0 150 150");
    EXPECT_EQ(downs(), 1);
    EXPECT_EQ(server->windowNumberAt({160, 982 - 160.0}), overlay->windowNumber());
    EXPECT_EQ(server->windowNumberAt({250, 982 - 250.0}), other.ids()[0]);

    // Ignoring the mouse still empties the shape; no areas give the whole window back.
    overlay->setIgnoresMouseEvents(true);
    server->processPendingEvents();
    rectangles = XShapeGetRectangles(connection.get(), overlayX, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (rectangles) XFree(rectangles);
    overlay->setIgnoresMouseEvents(false);
    overlay->setMouseAreas(std::nullopt);
    server->processPendingEvents();
    rectangles = XShapeGetRectangles(connection.get(), overlayX, ShapeInput, &count, &ordering);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rectangles[0].width, 1512);
    XFree(rectangles);
}

TEST_F(X11Fixture, ContentsArePresentedAndOnlyChangesAreSent) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    auto window = makeWindow(server, {100, 982 - 300.0, 400, 200}, Color::clear());
    auto square = Layer::make(server->animationContext());
    square->setFrame({0, 0, 100, 100});
    square->setBackgroundColor(Color::rgb8(255, 0, 0));
    window->contentLayer()->addSublayer(square);
    window->setLevel(WindowLevel::kFloating);
    window->orderFront();
    server->processPendingEvents();
    EXPECT_EQ(server->presentStatistics().pixelsPut, 400u * 200u);
    loop.runFor(0.3); // the whole window goes out again once the compositing manager watches
    const Rgba8 red{255, 0, 0, 255};
    const Rgba8 desktop = connection.screenshot().pixel(5, 5);
    auto shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(150, 150) == red; });
    const auto first = server->presentStatistics();
    EXPECT_EQ(shot.pixel(150, 150), red);
    EXPECT_EQ(shot.pixel(350, 150), desktop); // transparent: the desktop shows

    // Moving the square sends its old and new places only.
    square->setAnimatesByDefault(false);
    square->setFrame({10, 0, 100, 100});
    ASSERT_TRUE(loop.runUntil([&] { return server->presentStatistics().frames > first.frames; }, 2));
    const auto second = server->presentStatistics();
    EXPECT_LE(second.pixelsPut - first.pixelsPut, 110u * 100u);
    shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(205, 150) == red; });
    EXPECT_EQ(shot.pixel(105, 150), desktop);
    EXPECT_EQ(shot.pixel(205, 150), red);

    // Nothing changes: nothing is drawn.
    loop.runFor(0.3);
    EXPECT_EQ(server->presentStatistics().frames, second.frames);

    // A moved window moves its X window.
    window->setFrameOrigin({200, 982 - 400.0});
    server->processPendingEvents();
    shot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(215, 250) == red; });
    EXPECT_EQ(shot.pixel(215, 250), red);
}

TEST_F(X11Fixture, EventsReachOurWindowsAndGlobalMonitors) {
    TESSALY_START_X(x, {.compositor = false});
    TestConnection connection(x.display());
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    auto window = makeWindow(server, {100, 982 - 300.0, 400, 200}, Color::rgb8(9, 9, 9));
    std::vector<Event> received;
    window->setEventHandler([&](const Event& event) { received.push_back(event); });
    window->orderFront();
    server->processPendingEvents();
    std::vector<Event> global;
    auto monitor = server->addGlobalMonitor(EventMask::kLeftMouseDown | EventMask::kMouseMoved,
                                            [&](const Event& event) { global.push_back(event); });

    connection.click(150, 120);
    ASSERT_TRUE(loop.runUntil([&] {
        return std::any_of(received.begin(), received.end(),
                           [](const Event& e) { return e.type == EventType::leftMouseUp; });
    }, 3));
    const auto down = std::find_if(received.begin(), received.end(),
                                   [](const Event& e) { return e.type == EventType::leftMouseDown; });
    ASSERT_NE(down, received.end());
    EXPECT_EQ(down->globalLocation, (Point{150, 982 - 120.0}));
    EXPECT_EQ(down->locationInWindow, (Point{50, 200 - 20.0}));
    EXPECT_EQ(down->windowNumber, window->windowNumber());
    // The click went to our window: no global monitor saw it.
    EXPECT_TRUE(std::none_of(global.begin(), global.end(),
                             [](const Event& e) { return e.type == EventType::leftMouseDown; }));

    // Away from our windows the monitors see the pointer.
    global.clear();
    connection.click(900, 700);
    ASSERT_TRUE(loop.runUntil([&] {
        return std::any_of(global.begin(), global.end(),
                           [](const Event& e) { return e.type == EventType::leftMouseDown; });
    }, 3));
    EXPECT_EQ(server->mouseLocation(), (Point{900, 982 - 700.0}));
}

// A fast drag queues many motions before the application reads them: global monitors get the
// pointer where it ended up, not every step (each would ask the server where the pointer is and
// which window is under it).
TEST_F(X11Fixture, AQueuedBurstOfMotionReachesGlobalMonitorsAsItsLastPosition) {
    TESSALY_START_X(x, {.compositor = false});
    TestConnection connection(x.display());
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    std::vector<Event> moves;
    auto monitor = server->addGlobalMonitor(EventMask::kMouseMoved,
                                            [&](const Event& event) { moves.push_back(event); });
    // The monitor hears the pointer.
    connection.movePointer(500, 500);
    ASSERT_TRUE(loop.runUntil([&] { return !moves.empty(); }, 10));
    loop.runFor(0.2);

    // Forty steps sent while the loop does not run, then read together.
    moves.clear();
    constexpr int kSteps = 40;
    for (int step = 1; step <= kSteps; ++step)
        connection.movePointer(500 + step * 10, 500 + step * 5);
    XSync(connection.get(), False);
    const Point last{500 + kSteps * 10.0, 982 - (500 + kSteps * 5.0)};
    ASSERT_TRUE(loop.runUntil([&] { return !moves.empty() && moves.back().globalLocation == last; }, 10));
    loop.runFor(0.3);
    EXPECT_LT(moves.size(), std::size_t(kSteps / 4)) << "the queued steps came as few events";
    EXPECT_EQ(moves.back().globalLocation, last);
}

TEST_F(X11Fixture, CaptureBelowAnOverlayLeavesTheOverlayOut) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    PlainWindows other(x.display(), {"100,100,300,200,00c000"});
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    // A half-transparent red overlay over the whole screen.
    auto overlay = makeWindow(server, {0, 0, 1512, 982}, Color::rgb8(255, 0, 0).withAlpha(0.5f));
    overlay->setLevel(23);
    overlay->setIgnoresMouseEvents(true);
    overlay->orderFrontRegardless();
    server->processPendingEvents();
    loop.runFor(0.3);
    const auto displayID = *server->screens().front().displayID;

    // What lies below the overlay: the other window's green, without any red.
    const auto below = server->composite({.displayID = displayID, .belowWindowNumber = overlay->windowNumber()});
    ASSERT_TRUE(below);
    EXPECT_EQ(below->width(), 1512);
    EXPECT_EQ(below->pixel(200, 200), (Rgba8{0, 0xc0, 0, 255}));
    EXPECT_EQ(below->pixel(600, 600).r, 0);
    // The whole stack blends the overlay in.
    const auto all = server->composite({.displayID = displayID});
    EXPECT_GT(all->pixel(200, 200).r, 100);
    // Our process left out: the same as below.
    const auto others = server->composite({.displayID = displayID, .excludedProcessIDs = {server->processIdentifier()},
                                           .pixelWidth = 756});
    EXPECT_EQ(others->height(), 491);
    EXPECT_EQ(others->pixel(100, 100), (Rgba8{0, 0xc0, 0, 255}));
    EXPECT_FALSE(server->composite({.displayID = displayID + 1000}));

    // A desktop picture on the root (as feh or xsetroot leave it) lies under the windows, as the
    // compositing manager shows it; left out on request.
    Display* display = connection.get();
    const Rgba8 desk{40, 70, 110, 255};
    const auto pixmap = XCreatePixmap(display, connection.root(), 1512, 982,
                                      unsigned(DefaultDepth(display, DefaultScreen(display))));
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XSetForeground(display, gc, (unsigned long)(desk.r) << 16 | (unsigned long)(desk.g) << 8 | desk.b);
    XFillRectangle(display, pixmap, gc, 0, 0, 1512, 982);
    XFreeGC(display, gc);
    const unsigned long id = pixmap;
    XChangeProperty(display, connection.root(), XInternAtom(display, "_XROOTPMAP_ID", False), XA_PIXMAP, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    XSync(display, False);
    // The root's picture is read on a thread of its own once the property changes.
    std::optional<Bitmap> onTheDesk;
    EXPECT_TRUE(loop.runUntil(
        [&] {
            server->processPendingEvents();
            onTheDesk = server->composite({.displayID = displayID, .belowWindowNumber = overlay->windowNumber()});
            return onTheDesk && onTheDesk->pixel(600, 600) == desk;
        },
        5 * testing::kWaitScale));
    ASSERT_TRUE(onTheDesk);
    EXPECT_EQ(onTheDesk->pixel(600, 600), desk);
    EXPECT_EQ(onTheDesk->pixel(200, 200), (Rgba8{0, 0xc0, 0, 255}));
    const auto windowsOnly = server->composite(
        {.displayID = displayID, .belowWindowNumber = overlay->windowNumber(), .includesDesktopPicture = false});
    EXPECT_EQ(windowsOnly->pixel(600, 600).b, 0);
    XFreePixmap(display, pixmap);
}

// Panels and docks are windows of the dock type: a bar along the whole bottom edge (xfce4-panel)
// is a panel, a shorter centred one (plank) a dock, which the texts then name.
TEST_F(X11Fixture, ADockTypeBarShorterThanItsEdgeIsADock) {
    TESSALY_START_X(x);
    TestConnection connection(x.display());
    Display* display = connection.get();
    const ::Window bar = XCreateSimpleWindow(display, connection.root(), 0, 952, 1512, 30, 0, 0, 0x202020);
    const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, bar, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dockType), 1);
    XMapWindow(display, bar);
    XSync(display, False);
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    server->processPendingEvents();
    EXPECT_FALSE(DockTracker::dockFound(*server)) << "a full-width panel";
    XMoveResizeWindow(display, bar, 456, 920, 600, 62);
    XSync(display, False);
    server->processPendingEvents();
    EXPECT_TRUE(DockTracker::dockFound(*server)) << "a centred dock";
    XDestroyWindow(display, bar);
    XSync(display, False);
}

// Whether a viewable child of the root stands at exactly these root pixels.
bool windowAt(const TestConnection& x, int left, int top, int width, int height) {
    for (const ::Window child : stackingOrder(x)) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(x.get(), child, &attributes) || attributes.map_state != IsViewable) continue;
        if (attributes.x == left && attributes.y == top && attributes.width == width && attributes.height == height)
            return true;
    }
    return false;
}

// Repeats `step` until `done` holds, for at most 3 s; whether it came to hold.
bool until(const std::function<bool()>& done, const std::function<void()>& step = {}) {
    for (int i = 0; i < 60; ++i) {
        if (step) step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A menu whose second item opens a submenu: pointing at that item opens the submenu beside its
// row (on the left and moved up at the screen's bottom-right corner, where the menu stands above
// the point it was asked at, never over it), pointing at another item
// closes it, picking in the submenu runs the item and closes both, and a click outside or Escape
// closes both without running anything.
TEST_F(X11Fixture, SubmenusOpenBesideTheirItems) {
    TESSALY_START_X(x, {.compositor = false});
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    std::string ran;
    const auto record = [&](MenuItem& item) { ran = item.title(); };
    auto presets = Menu::make("Presets");
    for (const char* title : {"Calm", "Storm", "Blizzard", "Fog"}) presets->addItem(title, record);
    auto menu = Menu::make();
    menu->addItem("Settings…", record);
    menu->addItem("Presets")->setSubmenu(presets);
    menu->addItem("Quit", record);
    const auto outer = MenuRenderer::menuSize(*menu);
    const auto inner = MenuRenderer::menuSize(*presets);
    const int width = int(outer.width), height = int(outer.height);
    const int subWidth = int(inner.width), subHeight = int(inner.height);
    // Rows in root pixels below a menu's top: 5 of padding, then 22 each.
    const auto row = [](int top, int index) { return top + 5 + 22 * index + 11; };

    struct Case {
        const char* name;
        Point at;                 // where the menu is asked for (its top-left corner, root pixels)
        int left, top;            // where it stands
        int subLeft, subTop;      // where the submenu stands
        const char* pick;         // the submenu's item to pick; none dismisses
        bool escape;              // dismissed by Escape rather than a click outside
    };
    const Case cases[] = {
        {"beside", {300, 100}, 300, 100, 300 + width, 100 + 22, "Storm", false},
        {"corner", {1500, 960}, 1512 - width, 960 - height, 1512 - width - subWidth,
         std::min(960 - height + 22, 982 - subHeight), nullptr, false},
        {"escape", {300, 100}, 300, 100, 300 + width, 100 + 22, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ran.clear();
        std::atomic<bool> opened{false}, closedOnOther{false}, reopened{false}, closed{false};
        std::thread user([&, display = x.display()] {
            TestConnection pointer(display);
            if (!until([&] { return windowAt(pointer, c.left, c.top, width, height); })) return;
            const auto submenuShown = [&] { return windowAt(pointer, c.subLeft, c.subTop, subWidth, subHeight); };
            // Pointed at until the menu holds the pointer and answers.
            int wiggle = 0;
            opened = until(submenuShown, [&] { pointer.movePointer(c.left + 30 + (wiggle++ % 2), row(c.top, 1)); });
            closedOnOther = until([&] { return !submenuShown(); }, [&] { pointer.movePointer(c.left + 30, row(c.top, 0)); });
            reopened = until(submenuShown, [&] { pointer.movePointer(c.left + 31, row(c.top, 1)); });
            if (c.pick) {
                int index = 0;
                while (presets->item(std::size_t(index))->title() != c.pick) ++index;
                pointer.click(c.subLeft + 30, row(c.subTop, index));
            } else if (c.escape) {
                const KeyCode escape = XKeysymToKeycode(pointer.get(), XK_Escape);
                XTestFakeKeyEvent(pointer.get(), escape, True, CurrentTime);
                XTestFakeKeyEvent(pointer.get(), escape, False, CurrentTime);
                XSync(pointer.get(), False);
            } else {
                pointer.click(5, 5);
            }
            // Both windows go; a menu left open is closed by a click outside, so the test ends.
            closed = until([&] { return !windowAt(pointer, c.left, c.top, width, height) && !submenuShown(); });
            if (!closed) pointer.click(5, 5);
        });
        server->popUpMenu(menu, {c.at.x, 982 - c.at.y});
        user.join();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(closedOnOther);
        EXPECT_TRUE(reopened);
        EXPECT_TRUE(closed);
        EXPECT_EQ(ran, c.pick ? c.pick : "");
        EXPECT_FALSE(menu->isOpen());
        EXPECT_FALSE(presets->isOpen());
        server->processPendingEvents();
        EXPECT_TRUE(server->orderedWindows().empty());
    }
}

// Monitors plugged in and out while we run: the screen list follows with a notification each
// time, the screens that stay keep their ids, and the weather puts an overlay window on each
// screen and takes the unplugged one's away.
TEST(X11Hotplug, MonitorsComingAndGoingChangeTheScreensAndTheWeatherOverlays) {
    // With a compositing manager: without one the weather keeps no overlays.
    TESSALY_START_X(x, {.width = 1600, .height = 900, .compositor = true});
    TestConnection connection(x.display());
    const auto deleteMonitor = [&](const char* name) {
        XRRDeleteMonitor(connection.get(), connection.root(), XInternAtom(connection.get(), name, False));
        XSync(connection.get(), False);
    };
    // LEFT takes the output, so no monitor of the server's own lies under the others.
    setMonitor(connection, "LEFT", {0, 0, 800, 900}, true);
    // GPU work completes on the shared loop.
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    int announced = 0;
    auto token = centre.addObserver(std::string(WorkspaceNotifications::kApplicationDidChangeScreenParameters),
                                    nullptr, [&](const Notification&) { ++announced; });
    const auto weather = std::make_shared<tessaly::WeatherOverlayController>(server, std::make_shared<Dock>());
    weather->setSnow(0.3f);
    weather->start();
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& screen : server->screens()) found.insert(screen.localizedName);
        return found;
    };
    const auto overlaid = [&] {
        std::map<std::string, Rect> frames;
        for (const auto& overlay : weather->overlays())
            if (overlay->window() && overlay->window()->isVisible())
                frames[overlay->screen().localizedName] = overlay->window()->frame();
        return frames;
    };
    const auto idOf = [&](const std::string& name) {
        for (const auto& screen : server->screens())
            if (screen.localizedName == name) return screen.displayID;
        return std::optional<std::uint32_t>{};
    };
    ASSERT_TRUE(names().count("LEFT"));
    const auto before = names().size();
    ASSERT_EQ(weather->overlays().size(), before) << "no sprite renderer";
    const auto leftID = idOf("LEFT");

    // Plugged in: a new screen, announced, with an overlay window over it.
    setMonitor(connection, "RIGHT", {800, 0, 800, 900});
    ASSERT_TRUE(loop.runUntil([&] { return announced > 0 && names().count("RIGHT"); }, 3));
    EXPECT_EQ(names().size(), before + 1);
    ASSERT_TRUE(loop.runUntil([&] { return overlaid().count("RIGHT") > 0; }, 3));
    const auto screens = server->screens();
    const auto right = *std::find_if(screens.begin(), screens.end(),
                                     [](const Screen& s) { return s.localizedName == "RIGHT"; });
    EXPECT_EQ(overlaid()["RIGHT"], right.frame);
    EXPECT_EQ(server->displayBounds(*right.displayID), (Rect{800, 0, 800, 900}));

    // Unplugged again: gone with its overlay, the other keeps its id and its overlay.
    const auto leftOverlay = overlaid()["LEFT"];
    announced = 0;
    deleteMonitor("RIGHT");
    ASSERT_TRUE(loop.runUntil([&] { return announced > 0 && !names().count("RIGHT"); }, 3));
    EXPECT_EQ(names().size(), before);
    EXPECT_FALSE(server->displayBounds(*right.displayID));
    EXPECT_EQ(idOf("LEFT"), leftID);
    ASSERT_TRUE(loop.runUntil([&] { return overlaid().count("RIGHT") == 0; }, 3));
    EXPECT_EQ(overlaid()["LEFT"], leftOverlay);
    weather->stop();
}

} // namespace
} // namespace tessaly::platform
