// tessaly as a user meets it on a Linux desktop: Xvfb with Openbox, a session bus and a real
// status tray (xfce4-panel's status-tray plug-in), the built program started as a user would.
#include "tests/X11Desktop/DesktopTestSupport.hpp"
#include "tests/X11Desktop/XfcePanel.hpp"

#include "Platform/Foundation/Process.hpp"
#include "Platform/Graphics/ImageCodec.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <systemd/sd-bus.h>

#include <csignal>
#include <fstream>
#include <optional>

namespace tessaly::testing {
namespace {

using platform::Bitmap;
using platform::Process;
using platform::ProcessStream;
using platform::ProcessTermination;

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool inside(const Box& outer) const {
        return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
               y + height <= outer.y + outer.height;
    }
};

std::map<std::string, std::string> environmentFor(const XvfbSession& x) {
    auto environment = inheritedEnvironment();
    environment["DISPLAY"] = x.display();
    environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
    environment.erase("SESSION_MANAGER");
    return environment;
}

// A bus connection of the test's own, to look at what the tray sees.
class Bus {
public:
    explicit Bus(const std::string& address) {
        sd_bus_new(&mBus);
        sd_bus_set_address(mBus, address.c_str());
        sd_bus_set_bus_client(mBus, 1);
        if (sd_bus_start(mBus) < 0) mBus = sd_bus_flush_close_unref(mBus);
    }
    ~Bus() { sd_bus_flush_close_unref(mBus); }
    sd_bus* get() const { return mBus; }

    // The items the tray's watcher holds.
    std::vector<std::string> trayItems() const {
        std::vector<std::string> items;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_get_property(mBus, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", &error, &reply,
                                "as") >= 0) {
            char** strings = nullptr;
            if (sd_bus_message_read_strv(reply, &strings) >= 0 && strings)
                for (char** s = strings; *s; ++s) {
                    items.emplace_back(*s);
                    free(*s);
                }
            free(strings);
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        return items;
    }

private:
    sd_bus* mBus = nullptr;
};

// An entry of the exported menu: its number, label and shortcut keys.
struct Entry {
    int id = 0;
    std::string label;
    std::vector<std::string> shortcut;
    bool separator = false;
};

std::vector<Entry> exportedMenu(sd_bus* bus, const std::string& service) {
    std::vector<Entry> entries;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    std::string menuPath;
    if (sd_bus_get_property(bus, service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu", &error,
                            &reply, "o") >= 0) {
        const char* path = nullptr;
        if (sd_bus_message_read(reply, "o", &path) > 0) menuPath = path;
    }
    reply = sd_bus_message_unref(reply);
    if (menuPath.empty()) {
        sd_bus_error_free(&error);
        return entries;
    }
    if (sd_bus_call_method(bus, service.c_str(), menuPath.c_str(), "com.canonical.dbusmenu", "GetLayout", &error,
                           &reply, "iias", 0, -1, 0) >= 0) {
        std::uint32_t revision = 0;
        sd_bus_message_read(reply, "u", &revision);
        sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
        std::int32_t root = 0;
        sd_bus_message_read(reply, "i", &root);
        sd_bus_message_skip(reply, "a{sv}");
        sd_bus_message_enter_container(reply, 'a', "v");
        while (sd_bus_message_enter_container(reply, 'v', "(ia{sv}av)") > 0) {
            Entry entry;
            sd_bus_message_enter_container(reply, 'r', "ia{sv}av");
            sd_bus_message_read(reply, "i", &entry.id);
            sd_bus_message_enter_container(reply, 'a', "{sv}");
            while (sd_bus_message_enter_container(reply, 'e', "sv") > 0) {
                const char* name = nullptr;
                sd_bus_message_read(reply, "s", &name);
                const std::string key = name;
                if (key == "label" || key == "type") {
                    const char* value = nullptr;
                    sd_bus_message_read(reply, "v", "s", &value);
                    if (key == "label") entry.label = value;
                    else entry.separator = std::string(value) == "separator";
                } else if (key == "shortcut") {
                    sd_bus_message_enter_container(reply, 'v', "aas");
                    sd_bus_message_enter_container(reply, 'a', "as");
                    char** keys = nullptr;
                    if (sd_bus_message_read_strv(reply, &keys) >= 0 && keys)
                        for (char** k = keys; *k; ++k) {
                            entry.shortcut.emplace_back(*k);
                            free(*k);
                        }
                    free(keys);
                    sd_bus_message_exit_container(reply);
                    sd_bus_message_exit_container(reply);
                } else {
                    sd_bus_message_skip(reply, "v");
                }
                sd_bus_message_exit_container(reply);
            }
            sd_bus_message_exit_container(reply);
            sd_bus_message_skip(reply, "av");
            sd_bus_message_exit_container(reply);
            sd_bus_message_exit_container(reply);
            entries.push_back(std::move(entry));
        }
    }
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    return entries;
}

// The mapped top-level windows of a process, in root pixels.
std::vector<Box> windowsOf(Display* display, int pid) {
    std::vector<Box> boxes;
    ::Window root = DefaultRootWindow(display), rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return boxes;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window owner = children[i];
        // A managed window's pid is on the client inside the window manager's frame.
        if (XGetWindowProperty(display, owner, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && int(*reinterpret_cast<unsigned long*>(data)) == pid)
            boxes.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return boxes;
}

// Every mapped top-level window by id, in root pixels.
std::map<::Window, Box> viewableWindows(Display* display) {
    std::map<::Window, Box> boxes;
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    XSync(display, False);
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return boxes;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            boxes[children[i]] = {attributes.x, attributes.y, attributes.width, attributes.height};
    }
    if (children) XFree(children);
    return boxes;
}

std::optional<Box> workArea(Display* display) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<Box> box;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data && items >= 4) {
        const auto* values = reinterpret_cast<unsigned long*>(data);
        box = Box{int(values[0]), int(values[1]), int(values[2]), int(values[3])};
    }
    if (data) XFree(data);
    return box;
}

// The status panel among tessaly's windows: the one that is neither full-screen nor tiny.
std::optional<Box> statusPanel(Display* display, int pid, int screenWidth) {
    for (const auto& box : windowsOf(display, pid))
        if (box.width >= 200 && box.width < screenWidth) return box;
    return std::nullopt;
}

// The panel's own colour: the commonest in its band.
platform::Rgba8 backgroundOf(const Bitmap& shot, const Box& band) {
    std::map<std::uint32_t, int> counts;
    for (int x = band.x; x < band.x + band.width; ++x) {
        const auto p = shot.pixel(x, band.y + band.height / 2);
        ++counts[(std::uint32_t(p.r) << 16) | (std::uint32_t(p.g) << 8) | p.b];
    }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return {std::uint8_t(most->first >> 16), std::uint8_t(most->first >> 8), std::uint8_t(most->first), 255};
}

// Where the tray draws the icon: the box of pixels at the panel's start (the tray is its only
// plug-in) that differ from its background in every one of `shots` (rain passing over the panel
// moves between them; the icon stays).
std::optional<Box> iconIn(const std::vector<Bitmap>& shots, const Box& band) {
    const auto background = backgroundOf(shots.front(), band);
    const auto differs = [&](const Bitmap& shot, int x, int y) {
        const auto p = shot.pixel(x, y);
        return std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) >= 60;
    };
    int left = band.x + band.width, right = -1, top = band.y + band.height, bottom = -1;
    for (int y = band.y; y < band.y + band.height; ++y)
        for (int x = band.x; x < band.x + std::min(band.width, 120); ++x) {
            if (!std::all_of(shots.begin(), shots.end(), [&](const Bitmap& shot) { return differs(shot, x, y); }))
                continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    if (right < 0) return std::nullopt;
    return Box{left, top, right - left + 1, bottom - top + 1};
}

// The contrast of the icon against its panel: the largest difference of grey levels between a
// pixel of the icon's box and the background.
int iconContrast(const Bitmap& shot, const Box& icon, const Box& band) {
    const auto background = backgroundOf(shot, band);
    const auto grey = [](platform::Rgba8 p) { return (p.r * 3 + p.g * 6 + p.b) / 10; };
    int best = 0;
    for (int y = icon.y; y < icon.y + icon.height; ++y)
        for (int x = icon.x; x < icon.x + icon.width; ++x)
            best = std::max(best, std::abs(grey(shot.pixel(x, y)) - grey(background)));
    return best;
}

void keepScreenshot(const Bitmap& shot, const std::string& name) {
    // For looking at by hand: TESSALY_TEST_SCREENSHOTS names a folder to keep them in.
    const char* folder = std::getenv("TESSALY_TEST_SCREENSHOTS");
    if (!folder || !*folder) return;
    const auto png = platform::encodeImage(shot, platform::ImageFormat::png);
    std::ofstream(std::filesystem::path(folder) / (name + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

bool operator==(const Box& a, const Box& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

constexpr int kWidth = 1024, kHeight = 768;

// Everything a run needs: the X session with its window manager and bus, the panel, tessaly.
class DesktopSession {
public:
    static std::string missing() {
        for (const char* program : {"xfce4-panel", "openbox", "dbus-daemon", "Xvfb"})
            if (programPath(program).empty()) return program;
        return {};
    }

    DesktopSession(bool top, bool dark) {
        writeXfcePanelConfiguration(std::getenv("XDG_CONFIG_HOME"), top, dark);
        x = std::make_unique<XvfbSession>(XvfbSession::Options{
            .width = kWidth, .height = kHeight, .compositor = true, .sessionBus = true, .windowManager = "openbox"});
        if (!x->isRunning()) return;
        // Windows come and go while the test reads them: their errors are expected.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        screen = std::make_unique<TestConnection>(x->display());
        bus = std::make_unique<Bus>(x->busAddress());
        // The panel in the desktop's light or dark theme, as a user who picked one sees it.
        auto panelEnvironment = environmentFor(*x);
        panelEnvironment["GTK_THEME"] = dark ? "Adwaita:dark" : "Adwaita";
        panel = Process::launch({.executable = programPath("xfce4-panel"),
                                 .arguments = {"--disable-wm-check"},
                                 .environment = panelEnvironment,
                                 .standardOutput = ProcessStream::null,
                                 .standardError = ProcessStream::null});
        // The panel is up once it has reserved its strip of the screen.
        panelReady = waitFor([&] {
            const auto area = workArea(screen->get());
            return area && area->height < kHeight;
        }, 20);
    }
    ~DesktopSession() {
        for (auto& app : apps)
            if (!app->termination()) app->kill();
        if (panel && !panel->termination()) panel->kill();
        if (panel) panel->waitFor(3);
        // Dropped before the log: a killed program's watcher thread may still hand over lines
        // until its Process is gone.
        apps.clear();
    }

    std::shared_ptr<Process> launch(std::vector<std::string> arguments = {}) {
        auto environment = environmentFor(*x);
        environment["TESSALY_X11_PRESENT"] = "shm";
        auto app = launchKeepingErrors(
            {.executable = TESSALY_APP_PATH, .arguments = std::move(arguments), .environment = environment}, mLog);
        apps.push_back(app);
        return app;
    }
    std::string itemOf(const Process& app) const {
        return "org.kde.StatusNotifierItem-" + std::to_string(app.processIdentifier()) + "-1";
    }
    bool trayHolds(const std::string& item) const {
        const auto items = bus->trayItems();
        return std::any_of(items.begin(), items.end(), [&](const std::string& held) {
            return held.rfind(item, 0) == 0;
        });
    }
    // The icon once the tray has settled it (the same for half a second: the tray lays out the
    // picture first and the themed icon after it), with the screenshot it was found in.
    std::optional<Box> settledIcon(Bitmap& shot) const {
        const Box strip = band();
        std::optional<Box> last;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < until) {
            std::vector<Bitmap> shots;
            for (int i = 0; i < 3; ++i) {
                if (i) std::this_thread::sleep_for(std::chrono::milliseconds(150));
                shots.push_back(screen->screenshot());
            }
            shot = shots.back();
            const auto icon = iconIn(shots, strip);
            if (icon && last && *icon == *last) return icon;
            last = icon;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return std::nullopt;
    }
    Box band() const {
        const auto area = workArea(screen->get()).value_or(Box{0, 0, kWidth, kHeight});
        return area.y > 0 ? Box{0, 0, kWidth, area.y} : Box{0, area.height, kWidth, kHeight - area.height};
    }

    // What the tessaly processes said on standard error, for failure messages.
    std::string log() {
        return mLog.text();
    }

    std::unique_ptr<XvfbSession> x;
    std::unique_ptr<TestConnection> screen;
    std::unique_ptr<Bus> bus;
    std::shared_ptr<Process> panel;
    std::vector<std::shared_ptr<Process>> apps;
    bool panelReady = false;

private:
    KeptOutput mLog;
};

#define TESSALY_START_DESKTOP(session, top, dark)                                              \
    if (const auto absent = DesktopSession::missing(); !absent.empty())                        \
        GTEST_SKIP() << absent << " is not installed (scripts/setup installs it)";             \
    DesktopSession session(top, dark);                                                         \
    if (!session.x->isRunning()) GTEST_SKIP() << "no X server: " << session.x->failure();      \
    ASSERT_TRUE(session.panelReady) << "the panel did not come up"

// The icon shows in the tray; a click on it opens the status panel inside the work area, next to
// the tray (below a top panel, above a bottom one), over the weather; a click elsewhere closes it.
void panelOpensBesideTheTrayAndClosesOnAClickElsewhere(bool top, bool dark) {
    TESSALY_START_DESKTOP(session, top, dark);
    const auto app = session.launch();
    ASSERT_TRUE(waitFor([&] { return session.trayHolds(session.itemOf(*app)); }, 30)) << "not in the tray";
    const Box band = session.band();
    Bitmap shot;
    const auto icon = session.settledIcon(shot);
    keepScreenshot(shot, std::string("tray-") + (top ? "top" : "bottom") + "-" + (dark ? "dark" : "light"));
    ASSERT_TRUE(icon) << "no icon in the tray";
    EXPECT_GE(iconContrast(shot, *icon, band), 90) << "the icon must stand out from its panel";

    session.screen->click(icon->x + icon->width / 2, icon->y + icon->height / 2);
    std::optional<Box> panel;
    ASSERT_TRUE(waitFor([&] { return bool(panel = statusPanel(session.screen->get(), app->processIdentifier(), kWidth)); }, 10))
        << "the status panel did not open; tessaly said:\n" << session.log();
    const auto area = workArea(session.screen->get());
    ASSERT_TRUE(area);
    EXPECT_TRUE(panel->inside(*area)) << panel->x << "," << panel->y << " " << panel->width << "x" << panel->height;
    // Next to the tray: its edge meets the panel's.
    if (top) EXPECT_EQ(panel->y, area->y);
    else EXPECT_EQ(panel->y + panel->height, area->y + area->height);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    keepScreenshot(session.screen->screenshot(), std::string("status-panel-") + (top ? "top" : "bottom") + "-" +
                                                     (dark ? "dark" : "light"));

    // A click on the desktop, away from the panel, closes it.
    session.screen->click(kWidth / 2, area->y + area->height / 2);
    EXPECT_TRUE(waitFor([&] { return !statusPanel(session.screen->get(), app->processIdentifier(), kWidth); }, 10))
        << "the panel stayed open";
    app->sendSignal(SIGTERM);
    EXPECT_EQ(app->waitFor(30), (ProcessTermination{.status = 0}));
}

TEST(DesktopSession, PanelAtTheBottomOnALightTray) { panelOpensBesideTheTrayAndClosesOnAClickElsewhere(false, false); }
TEST(DesktopSession, PanelAtTheTopOnADarkTray) { panelOpensBesideTheTrayAndClosesOnAClickElsewhere(true, true); }

// The tray draws our exported menu (Settings…, What's New…, Quit tessaly, with their shortcuts);
// a second launch hands over and adds no icon; Quit ends tessaly.
TEST(DesktopSession, ExportedMenuSecondLaunchAndQuit) {
    TESSALY_START_DESKTOP(session, false, false);
    const auto app = session.launch();
    const auto item = session.itemOf(*app);
    ASSERT_TRUE(waitFor([&] { return session.trayHolds(item); }, 30));

    const auto entries = exportedMenu(session.bus->get(), item);
    std::vector<std::string> labels;
    for (const auto& entry : entries)
        if (!entry.separator) labels.push_back(entry.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Settings…", "What's New…", "Quit tessaly"}));
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].shortcut, (std::vector<std::string>{"Control", "comma"}));
    EXPECT_EQ(entries[3].shortcut, (std::vector<std::string>{"Control", "q"}));

    // A second launch, with and without a request, hands over and ends; no second icon.
    for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--settings"}}) {
        const auto second = session.launch(arguments);
        EXPECT_EQ(second->waitFor(30), (ProcessTermination{.status = 0}));
        EXPECT_FALSE(session.trayHolds(session.itemOf(*second)));
    }
    EXPECT_FALSE(app->termination()) << "the first tessaly keeps running";

    // A right click on the icon: the tray draws the exported menu in a window of its own, and
    // a click on its last row, Quit tessaly, ends tessaly.
    Bitmap shot;
    const auto icon = session.settledIcon(shot);
    ASSERT_TRUE(icon);
    const auto before = viewableWindows(session.screen->get());
    session.screen->click(icon->x + icon->width / 2, icon->y + icon->height / 2, 3);
    std::optional<Box> menu;
    const auto findMenu = [&] {
        for (const auto& [id, box] : viewableWindows(session.screen->get()))
            if (!before.count(id) && box.width < 400 && box.height < 300) menu = box;
        return bool(menu);
    };
    ASSERT_TRUE(waitFor(findMenu, 10)) << "the tray showed no menu";
    // As a user would: once the menu has settled, onto the row, then a click.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    findMenu();
    keepScreenshot(session.screen->screenshot(), "tray-menu");
    session.screen->movePointer(menu->x + 40, menu->y + menu->height - 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    session.screen->movePointer(menu->x + 40, menu->y + menu->height - 14);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.screen->click(menu->x + 40, menu->y + menu->height - 14);
    EXPECT_EQ(app->waitFor(30), (ProcessTermination{.status = 0}));
    EXPECT_TRUE(waitFor([&] { return !session.trayHolds(item); }, 10));
}

// With the panel at the bottom, a right click on the icon opens a menu that does not cover the
// point clicked, and a second click there closes it and leaves tessaly running.
TEST(DesktopSession, AtABottomPanelTheIconsMenuLeavesThePointClickedFree) {
    TESSALY_START_DESKTOP(session, false, false);
    const auto app = session.launch();
    ASSERT_TRUE(waitFor([&] { return session.trayHolds(session.itemOf(*app)); }, 30)) << "not in the tray";
    Bitmap shot;
    const auto icon = session.settledIcon(shot);
    ASSERT_TRUE(icon) << "no icon in the tray";
    const int px = icon->x + icon->width / 2, py = icon->y + icon->height / 2;
    const auto before = viewableWindows(session.screen->get());
    session.screen->click(px, py, 3);
    std::optional<Box> menu;
    const auto findMenu = [&] {
        menu.reset();
        for (const auto& [id, box] : viewableWindows(session.screen->get()))
            if (!before.count(id) && box.width < 400 && box.height < 300) menu = box;
        return bool(menu);
    };
    ASSERT_TRUE(waitFor(findMenu, 10)) << "no menu came up; tessaly said:\n" << session.log();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(findMenu());
    keepScreenshot(session.screen->screenshot(), "tray-bottom-menu");
    EXPECT_FALSE(px >= menu->x && px < menu->x + menu->width && py >= menu->y && py < menu->y + menu->height)
        << "the menu covers the point clicked: " << menu->x << "," << menu->y << " " << menu->width << "x"
        << menu->height;

    session.screen->click(px, py);
    EXPECT_TRUE(waitFor([&] { return !findMenu(); }, 10)) << "the second click left the menu open";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(app->termination()) << "the second click ended tessaly";
    app->sendSignal(SIGTERM);
    EXPECT_EQ(app->waitFor(30), (ProcessTermination{.status = 0}));
}

// SIGTERM ends tessaly at once, its termination work done, even while its own menu is
// open (the menu a tray without exported menus asks for); a crashed tessaly leaves nothing that
// stops the next start.
TEST(DesktopSession, SignalsEndAnOpenMenuAndACrashDoesNotBlockTheNextStart) {
    TESSALY_START_DESKTOP(session, false, false);
    const auto app = session.launch();
    const auto item = session.itemOf(*app);
    ASSERT_TRUE(waitFor([&] { return session.trayHolds(item); }, 30));
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_call_method(session.bus->get(), item.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                       "ContextMenu", &error, nullptr, "ii", kWidth - 20, kHeight - 16);
    sd_bus_error_free(&error);
    // Our menu is a small window of its own.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& box : windowsOf(session.screen->get(), app->processIdentifier()))
            if (box.width < 400 && box.height < 200) return true;
        return false;
    }, 10)) << "the menu did not open";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keepScreenshot(session.screen->screenshot(), "own-menu");
    app->sendSignal(SIGTERM);
    // Within a second on an idle machine; a menu that held the signal (before, tessaly waited
    // for the menu to close) would hold it for good.
    EXPECT_EQ(app->waitFor(30), (ProcessTermination{.status = 0}));

    // A crash: the name goes with the process, and the next launch runs and shows its icon.
    const auto crashing = session.launch();
    ASSERT_TRUE(waitFor([&] { return session.trayHolds(session.itemOf(*crashing)); }, 30));
    crashing->kill();
    crashing->waitFor(5);
    const auto next = session.launch({"--tour"});
    EXPECT_TRUE(waitFor([&] { return session.trayHolds(session.itemOf(*next)); }, 30));
    EXPECT_FALSE(next->termination());
}

} // namespace
} // namespace tessaly::testing
