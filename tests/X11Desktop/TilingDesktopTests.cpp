// tessaly on a tiling desktop as its users set it up: Xvfb with i3 and its bar, whose tray takes
// only XEmbed icons, and no StatusNotifierWatcher on the session bus. The built program is
// started as a user would and driven through XTEST; what it does is read from outside.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XTestInput.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <optional>

namespace tessaly::testing {
// Named, not anonymous: the desktop tests are compiled in batches, and others have helpers of
// these names.
namespace tiling {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::ProcessTermination;

constexpr int kWidth = 1512, kHeight = 982;
const std::string kSettingsTitle = "tessaly Settings";

// i3's configuration: its defaults, a bar (with the tray) at the top or the bottom, and `extra`
// lines.
std::string i3Configuration(const std::string& extra, const std::string& barPosition) {
    return "# i3 config file (v4)\nfont pango:monospace 8\nbar {\n    position " + barPosition + "\n}\n" + extra;
}

// The owner of the XEmbed tray's selection: the tray that holds icons now.
::Window trayOwner(Display* display) {
    return XGetSelectionOwner(display, XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False));
}

// The X server with i3, a session bus without a StatusNotifierWatcher, and a home for tessaly.
class TilingDesktop {
public:
    static std::string missing() {
        for (const char* program : {"Xvfb", "i3", "i3bar", "dbus-daemon"})
            if (programPath(program).empty()) return program;
        return {};
    }

    explicit TilingDesktop(const std::string& extraConfiguration, const std::string& barPosition = "top") {
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = kWidth, .height = kHeight, .compositor = false, .sessionBus = true});
        if (!x->isRunning()) return;
        environment = desktopSessionEnvironment(*x, home.path());
        environment.erase("TESSALY_X11_PRESENT"); // presented as tessaly chooses
        // Past the first launch: no tour over the windows under test.
        std::filesystem::create_directories(home / "config/tessaly");
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>onboardingCompleted</key><true/><key>sound.ambientOn</key><false/></dict></"
               "plist>\n";
        std::ofstream(home / "i3.config") << i3Configuration(extraConfiguration, barPosition);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        input = std::make_unique<XTestInput>(screen->get());
        windowManager = Process::launch({.executable = programPath("i3"),
                                         .arguments = {"-c", (home / "i3.config").string()},
                                         .environment = environment,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::null});
        // i3 is up once it names itself on the root and its bar holds the tray.
        ready = waitFor(
            [&] {
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                const bool named =
                    XGetWindowProperty(display(), screen->root(),
                                       XInternAtom(display(), "_NET_SUPPORTING_WM_CHECK", False), 0,
                                       1, False, AnyPropertyType, &type, &format, &count, &after,
                                       &data) == Success &&
                    count == 1;
                if (data) XFree(data);
                return named && trayOwner(display()) != None;
            },
            20);
    }
    ~TilingDesktop() {
        for (auto& app : apps)
            if (!app->termination()) app->kill();
        if (windowManager && !windowManager->termination()) windowManager->terminate();
        if (windowManager && !windowManager->waitFor(3)) windowManager->kill();
        apps.clear();
    }

    std::shared_ptr<Process> launch(std::vector<std::string> arguments = {}) {
        auto env = environment;
        env["TESSALY_X11_PRESENT"] = "shm";
        auto app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = env}, mLog);
        apps.push_back(app);
        return app;
    }
    std::string log() {
        return mLog.text();
    }
    Display* display() const { return screen->get(); }

    TemporaryDirectory home;
    std::unique_ptr<XvfbSession> x;
    std::map<std::string, std::string> environment;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<XTestInput> input;
    std::shared_ptr<Process> windowManager;
    std::vector<std::shared_ptr<Process>> apps;
    bool ready = false;

private:
    KeptOutput mLog;
};

#define TESSALY_START_TILING(session, ...)                                                         \
    if (const auto absent = TilingDesktop::missing(); !absent.empty())                             \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";                 \
    TilingDesktop session(__VA_ARGS__);                                                            \
    if (!session.x->isRunning()) GTEST_SKIP() << "no X server: " << session.x->failure();          \
    ASSERT_TRUE(session.ready) << "i3 and its bar did not come up"

// ---- The settings window ---------------------------------------------------------------------

// The upper sidebar rows of the settings window (Now to Sound) as the section shortcuts number
// them: their label's middle, down from the window's top.
constexpr int kRowsY[] = {119, 156, 193, 230, 267, 304};

// The section the sidebar shows chosen (1-based), or 0 when none stands out: its row holds the
// accent colour.
int chosenRow(const Bitmap& shot, const ClientWindow& window) {
    int best = 0, bestCount = 0;
    for (int row = 0; row < int(std::size(kRowsY)); ++row) {
        int count = 0;
        for (int y = kRowsY[row] - 10; y <= kRowsY[row] + 10; ++y)
            for (int x = 16; x < 200; ++x) {
                const int sx = window.x + x, sy = window.y + y;
                if (sx < 0 || sy < 0 || sx >= shot.width() || sy >= shot.height()) continue;
                const auto pixel = shot.pixel(sx, sy);
                count += pixel.r > 190 && pixel.g < 110 && pixel.b < 110;
            }
        if (count > bestCount) best = row + 1, bestCount = count;
    }
    return bestCount >= 20 ? best : 0;
}

// i3 floats the settings window at its own size; tiled beside another window (a user's rule
// keeps it in the tiling) it shows the layout's top-left part. Either way the sidebar and the
// close key are on screen and work.
TEST(TilingDesktop, TheSettingsWindowsSidebarAndCloseKeyWork) {
    struct Case {
        const char* name;
        const char* rules;
        bool tiled;
    };
    for (const Case& c :
         {Case{"i3's defaults", "", false},
          Case{"tiled by a rule", "for_window [title=\"tessaly Settings\"] floating disable\n",
               true}}) {
        SCOPED_TRACE(c.name);
        TESSALY_START_TILING(desktop, c.rules);
        // Another program's window shares the workspace: a tiled window gets half of it.
        PlainWindows other(desktop.x->display(), {"0,0,600,400,203060"});
        ASSERT_EQ(other.ids().size(), 1u);
        const auto app = desktop.launch({"--settings"});
        std::optional<ClientWindow> settings;
        ASSERT_TRUE(waitFor(
            [&] {
                return bool(settings = shownWindow(desktop.display(), app->processIdentifier(),
                                                   kSettingsTitle));
            },
            30))
            << "the settings window did not show; tessaly said:\n"
            << desktop.log();
        // Once i3 has placed it and its first frame stands still.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        settings = shownWindow(desktop.display(), app->processIdentifier(), kSettingsTitle);
        ASSERT_TRUE(settings);
        const auto& window = *settings;
        if (c.tiled) {
            EXPECT_LT(window.width, 1128) << "not tiled";
        } else {
            EXPECT_GE(window.width, 1128);
            EXPECT_GE(window.height, 820);
        }
        EXPECT_GE(window.x, 0);
        EXPECT_LE(window.x + window.width, kWidth);
        EXPECT_LE(window.y + window.height, kHeight);
        desktop.screen->screenshotWhenStill(
            {{window.x + 60, window.y + kRowsY[0]}, {window.x + window.width - 25, window.y + 28}});
        keep(desktop.screen->screenshot(),
             std::string("i3-settings-") + (c.tiled ? "tiled" : "floating"));

        // A click on the sidebar's Sky row shows the Sky section.
        desktop.input->click(window.x + 60, window.y + kRowsY[2]);
        int chosen = 0;
        waitFor([&] { return (chosen = chosenRow(desktop.screen->screenshot(), window)) == 3; }, 5);
        EXPECT_EQ(chosen, 3) << "the click on Sky did not show its section";

        // The close key at the window's right end closes it; tessaly stays in the tray.
        desktop.input->click(window.x + window.width - 25, window.y + 28);
        EXPECT_TRUE(waitFor(
            [&] {
                return !shownWindow(desktop.display(), app->processIdentifier(), kSettingsTitle);
            },
            10))
            << "the close key did not close the settings window";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(app->termination()) << desktop.log();
        app->terminate();
        EXPECT_EQ(waitForEnd(*app, 30), (ProcessTermination{.status = 0}));
    }
}

// ---- The tray icon ----------------------------------------------------------------------------

// The window of ours the tray holds: a small viewable window of the process inside another.
std::optional<ClientWindow> trayIcon(Display* display, int pid) {
    for (const auto& window : clientWindowsOf(display, pid)) {
        if (!window.viewable || window.width > 64 || window.height > 64) continue;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window.id, &root, &parent, &children, &count)) continue;
        if (children) XFree(children);
        if (parent != root) return window;
    }
    return std::nullopt;
}

// tessaly's windows that are neither full-screen nor tiny (the status panel), or small (a menu).
std::optional<ClientWindow> panelOf(Display* display, int pid) {
    for (const auto& window : clientWindowsOf(display, pid))
        if (window.viewable && window.width >= 200 && window.width < kWidth && window.height >= 200)
            return window;
    return std::nullopt;
}
std::optional<ClientWindow> menuOf(Display* display, int pid) {
    for (const auto& window : clientWindowsOf(display, pid))
        if (window.viewable && window.width > 64 && window.width < 400 && window.height > 40 &&
            window.height < 200)
            return window;
    return std::nullopt;
}

// The light pixels of the icon's box: the glyph, drawn light over the dark bar.
int lightPixels(const Bitmap& shot, const ClientWindow& icon) {
    int light = 0;
    for (int y = icon.y; y < icon.y + icon.height; ++y)
        for (int x = icon.x; x < icon.x + icon.width; ++x) {
            const auto p = shot.pixel(x, y);
            light += p.r > 180 && p.g > 180 && p.b > 180;
        }
    return light;
}

// The icon of tessaly (process `pid`) once the tray holds it and it shows its glyph; none, and
// why in `failure`, when it does not come.
std::optional<ClientWindow> shownIcon(TilingDesktop& desktop, int pid, std::string& failure) {
    std::optional<ClientWindow> icon;
    if (!waitFor([&] { return bool(icon = trayIcon(desktop.display(), pid)); }, 30)) {
        failure = "no icon in the tray; tessaly said:\n" + desktop.log();
        return std::nullopt;
    }
    Bitmap shot;
    if (!waitFor([&] { return lightPixels(shot = desktop.screen->screenshot(), *icon) >= 10; },
                 10)) {
        failure = "the icon is blank";
        return std::nullopt;
    }
    keep(shot, "i3bar-tray");
    return icon;
}

// In i3bar's tray (XEmbed only) the icon shows; a left click opens the status panel beside it, a
// click elsewhere closes it, a right click opens the menu, whose Quit ends tessaly.
TEST(TilingDesktop, TheIconInAnXEmbedTrayOpensThePanelAndTheMenu) {
    TESSALY_START_TILING(desktop, "");
    const auto app = desktop.launch();
    const int pid = app->processIdentifier();
    std::string failure;
    const auto icon = shownIcon(desktop, pid, failure);
    ASSERT_TRUE(icon) << failure;
    // Inside the bar at the top.
    EXPECT_LT(icon->y + icon->height, 40);

    desktop.input->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<ClientWindow> panel;
    ASSERT_TRUE(waitFor([&] { return bool(panel = panelOf(desktop.display(), pid)); }, 10))
        << "the status panel did not open; tessaly said:\n"
        << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    panel = panelOf(desktop.display(), pid);
    ASSERT_TRUE(panel);
    keep(desktop.screen->screenshot(), "i3bar-status-panel");
    // Beside the icon: just under the bar, reaching along it to the icon.
    EXPECT_GE(panel->y, icon->y + icon->height - 1);
    EXPECT_LE(panel->y, icon->y + icon->height + 30);
    EXPECT_LE(panel->x, icon->x + icon->width + 40);
    EXPECT_GE(panel->x + panel->width, icon->x - 40);
    desktop.input->click(kWidth / 3, kHeight / 2);
    EXPECT_TRUE(waitFor([&] { return !panelOf(desktop.display(), pid); }, 10))
        << "the panel stayed open";

    // The menu, its last row Quit tessaly (5 points of padding under it, rows 22 high).
    desktop.input->click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    std::optional<ClientWindow> menu;
    ASSERT_TRUE(waitFor([&] { return bool(menu = menuOf(desktop.display(), pid)); }, 10))
        << "no menu came up; tessaly said:\n"
        << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    keep(desktop.screen->screenshot(), "i3bar-menu");
    EXPECT_LE(std::abs(menu->y - (icon->y + icon->height)), 30) << "the menu is not at the icon";
    desktop.input->movePointer(menu->x + 40, menu->y + menu->height - 16);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    desktop.input->click(menu->x + 40, menu->y + menu->height - 16);
    EXPECT_EQ(waitForEnd(*app, 30), (ProcessTermination{.status = 0})) << desktop.log();
}

// With i3's bar at the bottom, the icon's menu opens above the icon, never over the point clicked
// (where a second click would pick Quit tessaly), and so does its status panel; a second click on
// the icon closes the menu, opens nothing and leaves tessaly running.
TEST(TilingDesktop, AtABottomBarTheIconsMenuOpensAboveItAndASecondClickThereClosesIt) {
    TESSALY_START_TILING(desktop, "", "bottom");
    const auto app = desktop.launch();
    const int pid = app->processIdentifier();
    std::string failure;
    const auto icon = shownIcon(desktop, pid, failure);
    ASSERT_TRUE(icon) << failure;
    ASSERT_GT(icon->y, kHeight - 40) << "the icon is not in the bar at the bottom";
    const int px = icon->x + icon->width / 2, py = icon->y + icon->height / 2;
    const auto covers = [&](const ClientWindow& window) {
        return px >= window.x && px < window.x + window.width && py >= window.y && py < window.y + window.height;
    };

    desktop.input->click(px, py);
    std::optional<ClientWindow> panel;
    ASSERT_TRUE(waitFor([&] { return bool(panel = panelOf(desktop.display(), pid)); }, 10))
        << "the status panel did not open; tessaly said:\n" << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    panel = panelOf(desktop.display(), pid);
    ASSERT_TRUE(panel);
    EXPECT_LE(panel->y + panel->height, icon->y + 1) << "the panel is not above the icon";
    desktop.input->click(kWidth / 3, kHeight / 2);
    ASSERT_TRUE(waitFor([&] { return !panelOf(desktop.display(), pid); }, 10)) << "the panel stayed open";

    desktop.input->click(px, py, 3);
    std::optional<ClientWindow> menu;
    ASSERT_TRUE(waitFor([&] { return bool(menu = menuOf(desktop.display(), pid)); }, 10))
        << "no menu came up; tessaly said:\n" << desktop.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    menu = menuOf(desktop.display(), pid);
    ASSERT_TRUE(menu);
    keep(desktop.screen->screenshot(), "i3bar-bottom-menu");
    EXPECT_FALSE(covers(*menu)) << "the menu covers the point clicked: " << menu->x << "," << menu->y << " "
                                << menu->width << "x" << menu->height;
    EXPECT_LE(menu->y + menu->height, icon->y + 1) << "the menu is not above the icon";
    EXPECT_GE(menu->y + menu->height, icon->y - 30) << "the menu is not at the icon";

    desktop.input->click(px, py);
    EXPECT_TRUE(waitFor([&] { return !menuOf(desktop.display(), pid); }, 10)) << "the second click left the menu open";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(app->termination()) << "the second click ended tessaly";
    EXPECT_FALSE(menuOf(desktop.display(), pid)) << "the second click opened the menu again";
    EXPECT_FALSE(panelOf(desktop.display(), pid)) << "the second click's release opened the status panel";
}

// The menu's first row (5 points of padding, rows 22 high) left of its title, where the highlight
// shows; lit when it reads blue.
platform::Rgba8 firstRowPixel(const Bitmap& shot, const ClientWindow& menu) {
    return shot.pixel(menu.x + 12, menu.y + 5 + 11);
}
bool firstRowLit(const Bitmap& shot, const ClientWindow& menu) {
    const auto pixel = firstRowPixel(shot, menu);
    return pixel.b > pixel.r + 100;
}

// The icon's menu by keyboard alone, the pointer resting on the icon: Down lights Settings…
// (drawn lit as under the pointer) and Return opens the settings window; in the menu opened
// again, Up goes round to Quit tessaly and Return ends tessaly.
TEST(TilingDesktop, TheXEmbedIconsMenuWorksByKeyboard) {
    TESSALY_START_TILING(desktop, "");
    const auto app = desktop.launch();
    const int pid = app->processIdentifier();
    std::string failure;
    const auto icon = shownIcon(desktop, pid, failure);
    ASSERT_TRUE(icon) << failure;
    const auto openMenu = [&] {
        desktop.input->click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
        std::optional<ClientWindow> menu;
        waitFor([&] { return bool(menu = menuOf(desktop.display(), pid)); }, 10);
        // Once it holds the keyboard, where it stands then.
        if (menu && !waitFor([&] { return keyboardGrabbedElsewhere(desktop.display()); }, 10))
            ADD_FAILURE() << "the menu did not take the keyboard";
        return menuOf(desktop.display(), pid);
    };

    auto menu = openMenu();
    ASSERT_TRUE(menu) << "no menu came up; tessaly said:\n" << desktop.log();
    EXPECT_FALSE(firstRowLit(desktop.screen->screenshot(), *menu));
    desktop.input->tap(XK_Down);
    platform::Rgba8 firstRow{};
    EXPECT_TRUE(waitFor(
        [&] {
            const auto shot = desktop.screen->screenshot();
            menu = menuOf(desktop.display(), pid);
            if (menu) firstRow = firstRowPixel(shot, *menu);
            return menu && firstRowLit(shot, *menu);
        },
        5))
        << "Down did not light Settings…: the first row reads " << int(firstRow.r) << "," << int(firstRow.g) << ","
        << int(firstRow.b) << (menu ? "" : " (the menu has gone)") << "; the settings window was "
        << (shownWindow(desktop.display(), pid, kSettingsTitle) ? "already open" : "not open");
    keep(desktop.screen->screenshot(), "i3bar-menu-keyboard");
    desktop.input->tap(XK_Return);
    EXPECT_TRUE(
        waitFor([&] { return bool(shownWindow(desktop.display(), pid, kSettingsTitle)); }, 30))
        << "Return on Settings… did not open the settings window; tessaly said:\n"
        << desktop.log();

    menu = openMenu();
    ASSERT_TRUE(menu) << "no menu came up again; tessaly said:\n" << desktop.log();
    desktop.input->tap(XK_Up);
    desktop.input->tap(XK_Return);
    EXPECT_EQ(waitForEnd(*app, 30), (ProcessTermination{.status = 0})) << desktop.log();
}

// ---- Moving between trays ----------------------------------------------------------------------

// The panel's side of the StatusNotifierItem protocol on a thread of its own: a watcher that takes
// every item, from its start until it is dropped.
class Watcher {
public:
    explicit Watcher(const std::string& address) {
        mThread = std::thread([this, address] { run(address); });
        waitFor([&] { return mReady.load(); }, 5);
    }
    ~Watcher() {
        mStop = true;
        mThread.join();
    }

private:
    static int registerItem(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "");
    }
    void run(const std::string& address) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem,
                          SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_bus_new(&bus);
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        if (sd_bus_start(bus) < 0) return;
        sd_bus_add_object_vtable(bus, nullptr, "/StatusNotifierWatcher",
                                 "org.kde.StatusNotifierWatcher", vtable, this);
        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0);
        mReady = true;
        while (!mStop) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 10000);
        }
        sd_bus_flush_close_unref(bus);
    }
    std::thread mThread;
    std::atomic<bool> mReady{false}, mStop{false};
};

// The icon docks in the tray with its picture; docks again in the tray that replaces it (i3
// restarting its bar); leaves the tray while a StatusNotifierWatcher shows the item and comes
// back when the watcher goes.
TEST(TilingDesktop, TheIconFollowsTheTrayAndMovesToAWatcherAndBack) {
    TESSALY_START_TILING(desktop, "");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop.x->busAddress().c_str(), 1);
    platform::MainLoop& loop = platform::MainLoop::shared();
    platform::NotificationCenter centre;
    const auto server = platform::X11WindowServer::connect(loop, centre, desktop.x->display());
    ASSERT_NE(server, nullptr);
    const auto item = server->makeStatusItem(platform::StatusItem::kSquareLength);
    Bitmap picture(16, 16);
    picture.fill({40, 40, 230, 255});
    item->button()->setImage(std::make_shared<const Bitmap>(std::move(picture)));
    const int pid = ::getpid();
    const auto docked = [&](double seconds) {
        std::optional<ClientWindow> icon;
        loop.runUntil([&] { return bool(icon = trayIcon(desktop.display(), pid)); },
                      seconds * kWaitScale);
        return icon;
    };
    const auto blue = [&](const ClientWindow& icon) {
        const auto pixel =
            desktop.screen->screenshot().pixel(icon.x + icon.width / 2, icon.y + icon.height / 2);
        return pixel.b > 200 && pixel.r < 80 && pixel.g < 80;
    };

    auto icon = docked(15);
    ASSERT_TRUE(icon) << "the icon did not dock";
    EXPECT_TRUE(loop.runUntil([&] { return blue(*icon); }, 5))
        << "the icon does not show its picture";
    // The item's frame is the icon's place (global points, bottom-left).
    const auto frame = item->frame();
    EXPECT_NEAR(frame.x, icon->x, 1);
    EXPECT_NEAR(frame.maxY(), kHeight - icon->y, 1);

    // The bar goes (its X connection is cut) and a new one starts: a new tray, which the icon
    // docks in.
    const ::Window before = trayOwner(desktop.display());
    XKillClient(desktop.display(), before);
    XSync(desktop.display(), False);
    ASSERT_TRUE(loop.runUntil([&] { return trayOwner(desktop.display()) == None; }, 10 * kWaitScale));
    EXPECT_TRUE(loop.runUntil([&] { return !trayIcon(desktop.display(), pid); }, 5 * kWaitScale))
        << "the icon stayed on the screen without its tray";
    const auto bar = Process::launch({.executable = programPath("i3bar"),
                                      .arguments = {"--bar_id=bar-0"},
                                      .environment = desktop.environment,
                                      .standardOutput = ProcessStream::null,
                                      .standardError = ProcessStream::null});
    ASSERT_TRUE(loop.runUntil([&] { return trayOwner(desktop.display()) != None; }, 20 * kWaitScale))
        << "the new bar holds no tray";
    icon = docked(15);
    ASSERT_TRUE(icon) << "the icon did not dock in the new tray";
    EXPECT_TRUE(loop.runUntil([&] { return blue(*icon); }, 5));

    // A watcher appears: the panel shows the item, so the tray no longer does; and back.
    {
        Watcher watcher(desktop.x->busAddress());
        EXPECT_TRUE(
            loop.runUntil([&] { return !trayIcon(desktop.display(), pid); }, 10 * kWaitScale))
            << "the icon stayed in the tray beside the watcher's panel";
    }
    EXPECT_TRUE(docked(10)) << "the icon did not come back to the tray when the watcher went";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    bar->terminate();
    bar->waitFor(3);
}

} // namespace tiling
} // namespace tessaly::testing
