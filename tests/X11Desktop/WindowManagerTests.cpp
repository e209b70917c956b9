#include <gtest/gtest.h>

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "TessalyEngine/Sky/SkyBackdropController.hpp"
#include "tests/X11Desktop/DesktopTestSupport.hpp"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <thread>

namespace tessaly {
namespace {

using namespace platform;
using testing::PlainWindows;
using testing::TestConnection;
using testing::keep;
using testing::snowShare;

// Under a reparenting window manager that decorates other applications' windows.
constexpr const char* kWindowManager = "openbox";

#define TESSALY_START_X_WITH_MANAGER(session)                                                                 \
    if (!::tessaly::testing::onPath(kWindowManager)) GTEST_SKIP() << kWindowManager << " is not installed"; \
    TESSALY_START_X(session, {.windowManager = kWindowManager})

std::vector<unsigned long> property(Display* display, ::Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format,
                           &count, &after, &data) == Success && data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

::Window parentOf(Display* display, ::Window window) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    return parent;
}

// A decorated window's frame in root pixels, once the window manager has framed it.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Box> frameOf(Display* display, ::Window client) {
    for (int i = 0; i < 150; ++i) {
        const auto extents = property(display, client, "_NET_FRAME_EXTENTS", XA_CARDINAL);
        if (extents.size() == 4 && extents[2] > 0) {
            int x = 0, y = 0;
            ::Window child = 0;
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, client, &attributes);
            XTranslateCoordinates(display, client, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            return Box{x - int(extents[0]), y - int(extents[2]), attributes.width + int(extents[0] + extents[1]),
                       attributes.height + int(extents[2] + extents[3])};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

// Our windows at every level but the normal one, and borderless panels, stay out of the window
// manager's frames (so it cannot catch their clicks, move, shrink or focus them); titled windows
// are framed like any application's.
TEST(WindowManager, OnlyTitledWindowsOfOursAreFramed) {
    TESSALY_START_X_WITH_MANAGER(x);
    TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);

    struct Case {
        const char* name;
        std::int32_t level;
        std::uint32_t style;
        WindowKind kind;
        bool framed;
    };
    const Case cases[] = {
        {"weather over the windows", WindowLevel::kStatus, WindowStyle::kBorderless, WindowKind::window, false},
        {"sky", WindowLevel::kDesktop, WindowStyle::kBorderless, WindowKind::window, false},
        {"status panel", WindowLevel::kNormal, WindowStyle::kBorderless, WindowKind::panel, false},
        {"settings window", WindowLevel::kNormal, WindowStyle::kTitled, WindowKind::window, true},
    };
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto& c : cases) {
        auto window = std::make_shared<Window>(server, Rect{100, 100, 300, 200}, c.style, c.kind);
        window->setLevel(c.level);
        window->orderFront();
        windows.push_back(window);
    }
    const auto framed = [&](std::size_t i) {
        return parentOf(connection.get(), ::Window(windows[i]->windowNumber())) != connection.root();
    };
    // Once the manager has framed the titled window it has seen every one of them.
    for (int wait = 0; wait < 150 && !framed(3); ++wait) {
        server->processPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (std::size_t i = 0; i < windows.size(); ++i) {
        EXPECT_EQ(framed(i), cases[i].framed) << cases[i].name;
        // Every window of ours is in the window list, managed or not, the sky below the others.
        const auto list = server->windowList({.relation = WindowListOptions::Relation::includingWindow,
                                              .relativeToWindow = windows[i]->windowNumber()});
        ASSERT_TRUE(list && list->size() == 1) << cases[i].name;
        EXPECT_EQ(list->front().layer, cases[i].level) << cases[i].name;
    }
    // The panel takes the keyboard when made key, without the window manager's help.
    windows[2]->makeKeyAndOrderFront();
    server->processPendingEvents();
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(connection.get(), &focus, &revert);
    EXPECT_EQ(focus, ::Window(windows[2]->windowNumber()));
}

// Asks the window manager, as a pager would, to change a client window.
void sendToManager(Display* display, ::Window client, const char* message, long value) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = XInternAtom(display, message, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = value;
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = 2; // from a pager
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(display, False);
}

// The landing surfaces are the other windows' frames, title bars included; a minimised window
// and one on another workspace are not on the screen.
TEST(WindowManager, TheWindowListHasFramesAndLeavesOutMinimisedAndOtherWorkspaceWindows) {
    TESSALY_START_X_WITH_MANAGER(x);
    TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    PlainWindows windows(x.display(), {"200,350,420,300", "820,480,480,260", "300,100,300,150"});
    ASSERT_EQ(windows.ids().size(), 3u);
    std::vector<Box> frames;
    for (const auto id : windows.ids()) {
        const auto frame = frameOf(connection.get(), ::Window(id));
        ASSERT_TRUE(frame) << "the window manager framed no window";
        frames.push_back(*frame);
    }
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto onScreen = [&] {
        server->processPendingEvents();
        std::map<std::int64_t, Rect> found;
        for (const auto& info : server->windowList({.onScreenOnly = true}).value_or(std::vector<WindowInfo>{}))
            if (info.number && info.bounds) found[*info.number] = *info.bounds;
        return found;
    };
    auto shown = onScreen();
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_TRUE(shown.count(windows.ids()[i])) << i;
        EXPECT_EQ(shown[windows.ids()[i]], (Rect{double(frames[i].x), double(frames[i].y), double(frames[i].width),
                                                 double(frames[i].height)}))
            << i;
    }

    sendToManager(connection.get(), ::Window(windows.ids()[0]), "WM_CHANGE_STATE", IconicState);
    sendToManager(connection.get(), ::Window(windows.ids()[1]), "_NET_WM_DESKTOP", 1);
    for (int wait = 0; wait < 100 && shown.size() != 1; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        shown = onScreen();
    }
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.count(windows.ids()[2]));
}

// Another program's decorated windows under the live sky and tessaly's snow: the snow lands on the
// frames' top edges (the title bars), follows a moved frame, clicks pass through the weather, and
// the status item's menu is a window of ours outside the window manager's frames.
TEST(WindowManager, SnowLandsOnFramesUnderTheSkyAndMenusStayUnframed) {
    TESSALY_START_X_WITH_MANAGER(x);
    TestConnection connection(x.display());
    MainLoop& loop = MainLoop::shared();
    NotificationCenter centre;
    PlainWindows windows(x.display(), {"200,350,420,300,203060", "820,480,480,260,203060"});
    ASSERT_EQ(windows.ids().size(), 2u);
    const auto first = frameOf(connection.get(), ::Window(windows.ids()[0]));
    const auto second = frameOf(connection.get(), ::Window(windows.ids()[1]));
    ASSERT_TRUE(first && second) << "the window manager framed no window";

    const auto server = X11WindowServer::connect(loop, centre, x.display());
    ASSERT_NE(server, nullptr);
    const auto sky = SkyBackdropController::make(server);
    sky->setEnabled(true);
    sky->show(1750507200, 0); // noon, a blue sky
    loop.runFor(1);
    const Rgba8 grey{128, 128, 128, 255};
    const auto skyShot = connection.screenshotWhen([&](const Bitmap& s) { return s.pixel(60, 60) != grey; });
    keep(skyShot, "wm-sky");
    // The sky is the desktop, below the framed windows.
    EXPECT_NE(skyShot.pixel(60, 60), grey);
    EXPECT_EQ(skyShot.pixel(first->x + 40, first->y + first->height - 40), (Rgba8{0x20, 0x30, 0x60, 255}));

    const auto weather = std::make_shared<WeatherOverlayController>(server, std::make_shared<Dock>());
    weather->setSnow(0.6f);
    weather->setFrameRateCap(30);
    weather->start();
    ASSERT_EQ(weather->overlays().size(), 1u) << "no sprite renderer";
    const auto onTop = [&](const Bitmap& picture, const Box& box) {
        return snowShare(picture, skyShot, box.x + 20, box.y - 3, box.width - 40, 3);
    };
    loop.runFor(20);
    auto shot = connection.screenshot();
    for (int extra = 0; extra < 20 && (onTop(shot, *first) <= 0.4 || onTop(shot, *second) <= 0.4); ++extra) {
        loop.runFor(2);
        shot = connection.screenshot();
    }
    keep(shot, "wm-snow");
    EXPECT_GT(onTop(shot, *first), 0.4);
    EXPECT_GT(onTop(shot, *second), 0.4);
    // Not on the client's own top edge, inside the title bar.
    EXPECT_LT(snowShare(shot, skyShot, first->x + 20, first->y + 8, first->width - 40, 3), 0.2);

    // A click over the weather reaches the window below, not a frame around the weather.
    connection.click(first->x + 100, first->y + 150);
    EXPECT_EQ(windows.waitForLine("click 0", 5).rfind("click 0 ", 0), 0u);

    // The window manager moves the first frame down: its old top edge's snow falls.
    windows.move(0, 260, 620);
    loop.runFor(2);
    auto after = connection.screenshot();
    for (int extra = 0; extra < 8 && onTop(after, *first) >= 0.1; ++extra) {
        loop.runFor(1);
        after = connection.screenshot();
    }
    keep(after, "wm-moved");
    EXPECT_LT(onTop(after, *first), 0.1);

    // The status item's menu, looked at while it is open (it holds the main loop), then dismissed
    // with Escape.
    const auto item = server->makeStatusItem(StatusItem::kSquareLength);
    auto menu = Menu::make();
    menu->addItem("First", [](MenuItem&) {});
    item->setMenu(menu);
    std::atomic<int> menus{0}, unframed{0};
    std::thread user([&, display = x.display()] {
        TestConnection look(display);
        Display* d = look.get();
        const Atom popup = XInternAtom(d, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        for (int attempt = 0; attempt < 100 && menus == 0; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            // Every viewable window of the menu kind, wherever it is in the tree.
            std::vector<::Window> pending{look.root()};
            while (!pending.empty()) {
                const ::Window at = pending.back();
                pending.pop_back();
                ::Window rootReturn = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(d, at, &rootReturn, &parent, &children, &count)) continue;
                for (unsigned i = 0; i < count; ++i) {
                    pending.push_back(children[i]);
                    const auto type = property(d, children[i], "_NET_WM_WINDOW_TYPE", XA_ATOM);
                    XWindowAttributes attributes{};
                    if (type.empty() || Atom(type.front()) != popup || !XGetWindowAttributes(d, children[i], &attributes) ||
                        attributes.map_state != IsViewable)
                        continue;
                    ++menus;
                    if (at == look.root() && attributes.override_redirect &&
                        property(d, children[i], "_NET_FRAME_EXTENTS", XA_CARDINAL).empty())
                        ++unframed;
                }
                if (children) XFree(children);
            }
        }
        const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
        XTestFakeKeyEvent(d, escape, True, CurrentTime);
        XTestFakeKeyEvent(d, escape, False, CurrentTime);
        XSync(d, False);
    });
    item->button()->performClick();
    user.join();
    EXPECT_GE(menus.load(), 1);
    EXPECT_EQ(unframed.load(), menus.load());
    EXPECT_FALSE(menu->isOpen());

    weather->stop();
    sky->setEnabled(false);
    loop.runFor(0.5);
}

} // namespace
} // namespace tessaly
