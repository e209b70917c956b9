// Menus of the native Wayland window server on a headless sway: a menu asked over a window of
// ours is that window's popup, a menu asked with no window under the pointer (the status item's)
// a surface of its own; both are driven by the compositor's virtual pointer and keyboard and
// looked at through grim.

#include "tests/WaylandDesktop/App.hpp"
#include "tests/WaylandDesktop/SessionBus.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuRenderer.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace tessaly::testing {
namespace {

using namespace platform;

// The rectangle (layout pixels) of the last shown window of sway's whose `key` ("app_id",
// "name") is `value`.
std::optional<nlohmann::json> swayWindowWhere(const SwaySession& sway, const char* key,
                                              const std::string& value) {
    const auto tree = sway.message({"-t", "get_tree", "-r"});
    if (!tree) return std::nullopt;
    std::optional<nlohmann::json> found;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
        if (node.value(key, nlohmann::json()).is_string() && node[key] == value &&
            node["rect"]["width"].get<int>() > 0)
            found = node["rect"];
        for (const char* children : {"nodes", "floating_nodes"})
            if (node.contains(children))
                for (const auto& child : node[children])
                    visit(child);
    };
    visit(nlohmann::json::parse(*tree, nullptr, false));
    return found;
}

// Where sway shows the window of an application id (top-left pixels of the layout).
std::optional<std::pair<int, int>> swayWindowAt(const SwaySession& sway, const std::string& appId) {
    const auto rect = swayWindowWhere(sway, "app_id", appId);
    if (!rect) return std::nullopt;
    return std::pair((*rect)["x"].get<int>(), (*rect)["y"].get<int>());
}

// Whether a screenshot shows a colour at a place of the layout.
bool showsColor(const SwaySession& sway, int x, int y, int r, int g, int b) {
    const auto shot = sway.screenshot();
    if (!shot) return false;
    const auto pixel = shot->pixel(x, y);
    return std::abs(pixel.r - r) + std::abs(pixel.g - g) + std::abs(pixel.b - b) < 30;
}

// The picture of a menu (its background is near white, the window's blue or green is not).
bool showsMenuAt(const SwaySession& sway, int x, int y) {
    const auto shot = sway.screenshot();
    if (!shot) return false;
    const auto pixel = shot->pixel(x, y);
    return pixel.r > 200 && pixel.g > 200 && pixel.b > 200;
}

// A menu opens where it is asked, lights and picks an item by a click, and goes at Escape and at
// a click elsewhere without picking: over a window of ours (a popup of that window) and with no
// window of ours under the pointer, as a status item's menu is opened from another program's
// panel (a surface of its own that holds the keyboard and catches the click elsewhere).
TEST(WaylandDesktop, MenusPickByClickAndGoAtEscapeOrAClickElsewhere) {
    SwaySession sway({.configuration = {"for_window [app_id=\"menu-test\"] floating enable, "
                                        "move position 100 100"}});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    for (const char* program : {"grim", "wtype"})
        if (programOnPath(program).empty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    MainLoop loop;
    NotificationCenter centre;
    const auto server = WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
    ASSERT_TRUE(server);
    server->setApplicationID("menu-test");
    // A window of ours showing blue; the menu's second item paints it green.
    auto window = std::make_shared<Window>(server, Rect{0, 0, 300, 200});
    const auto paint = Layer::make(server->animationContext());
    paint->setFrame({0, 0, 300, 200});
    const auto fill = [&](Rgba8 color) {
        Bitmap picture(30, 20);
        picture.fill(color);
        paint->setContents(std::move(picture));
    };
    fill({0, 0, 255, 255});
    window->contentLayer()->addSublayer(paint);
    std::atomic<int> opened{0}, closed{0}, picks{0};
    auto menu = Menu::make();
    menu->addItem("First", [&](MenuItem&) { ++picks; });
    menu->addItem("Paint Green", [&](MenuItem&) {
        ++picks;
        fill({0, 255, 0, 255});
    });
    menu->setOnOpen([&](Menu&) { ++opened; });
    menu->setOnClose([&](Menu&) { ++closed; });
    const Size size = MenuRenderer::menuSize(*menu);
    window->setEventHandler([&](const Event& event) {
        if (event.type == EventType::leftMouseDown) server->popUpMenu(menu, event.globalLocation);
    });
    window->orderFrontRegardless();
    // The menu with no window under the pointer, opened at the layout's (200, 300) when asked.
    std::atomic<bool> openDetached{false};
    const auto poll = loop.scheduleTimer(0.05, true, [&](Timer&) {
        if (openDetached.exchange(false)) server->popUpMenu(menu, {200, 480 - 300});
    });

    std::atomic<bool> finished{false};
    std::string failure;
    std::thread driver([&] {
        // The end of the drive ends the main loop's run, and a menu left open with it.
        struct Done {
            std::atomic<bool>& flag;
            MainLoop& loop;
            ~Done() {
                flag = true;
                loop.async([&loop = loop] { loop.stop(); });
            }
        } done{finished, loop};
        std::optional<std::pair<int, int>> at;
        if (!waitUntil([&] { return (at = swayWindowAt(sway, "menu-test")).has_value(); }, 20)) {
            failure =
                "the window did not show: " + sway.message({"-t", "get_tree", "-r"}).value_or("");
            return;
        }
        const auto [left, top] = *at;
        if (!waitUntil([&] { return showsColor(sway, left + 250, top + 150, 0, 0, 255); }, 10)) {
            failure = "the window's blue did not show";
            return;
        }
        const int width = int(size.width);
        // Rows below a menu's top: 5 of padding, then 22 each.
        const auto row = [](int menuTop, int index) { return menuTop + 5 + 22 * index + 11; };
        struct Case {
            const char* name;
            int menuLeft, menuTop; // where the menu shows (layout pixels)
            std::function<void()> open;
        };
        const Case cases[] = {
            {"over the window", left + 20, top + 20,
             [&] { sway.point(left + 20, top + 20, true); }},
            {"with no window of ours under the pointer", 200, 300,
             [&] {
                 sway.point(600, 20, false);
                 openDetached = true;
             }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const int picksBefore = picks;
            const auto openMenu = [&] {
                const int before = opened;
                c.open();
                return waitUntil([&] { return opened > before; }, 15) &&
                       waitUntil(
                           [&] {
                               return showsMenuAt(sway, c.menuLeft + width / 2, row(c.menuTop, 0));
                           },
                           15);
            };
            // Escape: the menu goes, nothing is picked.
            if (!openMenu()) {
                failure = std::string(c.name) + ": the menu did not show " + std::to_string(opened);
                return;
            }
            // wtype's keyboard comes with each run, and the menu hears its keys only once
            // tessaly has bound it: on a loaded machine a run's Escape has come before that.
            // Escape goes again then; one that comes after the menu went reaches no menu.
            bool gone = false;
            for (int attempt = 0; attempt < 4 && !gone; ++attempt) {
                sway.run("wtype", {"-s", "1500", "-k", "Escape"});
                gone = waitUntil([&] { return closed == opened; }, 15);
            }
            EXPECT_TRUE(gone) << "Escape left the menu open";
            EXPECT_TRUE(waitUntil(
                [&] { return !showsMenuAt(sway, c.menuLeft + width / 2, row(c.menuTop, 0)); }, 15))
                << "the menu's picture stayed after Escape";
            // A click on the bare desktop: the menu goes, nothing is picked.
            if (!openMenu()) {
                failure = std::string(c.name) + ": the menu did not show again";
                return;
            }
            sway.point(560, 440, true);
            EXPECT_TRUE(waitUntil([&] { return closed == opened; }, 15))
                << "a click elsewhere left the menu open";
            EXPECT_EQ(picks, picksBefore) << "dismissing the menu picked an item";
            // A click on the second item runs it, once, and the menu goes.
            if (!openMenu()) {
                failure = std::string(c.name) + ": the menu did not show a third time";
                return;
            }
            sway.point(c.menuLeft + 30, row(c.menuTop, 1), true);
            EXPECT_TRUE(waitUntil([&] { return picks == picksBefore + 1 && closed == opened; }, 15))
                << "the click on the item did not pick it";
            EXPECT_TRUE(
                waitUntil([&] { return showsColor(sway, left + 250, top + 150, 0, 255, 0); }, 15))
                << "the picked item's effect did not show";
            EXPECT_FALSE(showsMenuAt(sway, c.menuLeft + width / 2, row(c.menuTop, 0)))
                << "the menu's picture stayed after the pick";
            loop.async([&] { fill({0, 0, 255, 255}); });
            waitUntil([&] { return showsColor(sway, left + 250, top + 150, 0, 0, 255); }, 10);
        }
    });
    loop.runUntil([&] { return finished.load(); }, 300);
    driver.join();
    poll->invalidate();
    EXPECT_TRUE(failure.empty()) << failure;
    EXPECT_EQ(opened, closed) << "a menu stayed open";
}

// How many pixels of the screen show a colour (a menu's lit row's blue).
int pixelsOf(const SwaySession& sway, int r, int g, int b) {
    const auto shot = sway.screenshot();
    if (!shot) return 0;
    int count = 0;
    for (int y = 0; y < shot->height(); ++y)
        for (int x = 0; x < shot->width(); ++x) {
            const auto pixel = shot->pixel(x, y);
            count += std::abs(pixel.r - r) + std::abs(pixel.g - g) + std::abs(pixel.b - b) < 12;
        }
    return count;
}
int litPixels(const SwaySession& sway) {
    return pixelsOf(sway, 40, 120, 230);
}

// tessaly's status item menu, opened from the tray (the item's ContextMenu) with no window of
// ours under the pointer, by keyboard alone: Down lights Settings… and Return opens the settings
// window; opened again, Up goes round to Quit tessaly and Return ends tessaly with status 0.
TEST(WaylandDesktop, TheStatusItemsMenuWorksByKeyboard) {
    SwaySession sway({.width = 1024, .height = 768});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    for (const char* program : {"grim", "wtype"})
        if (programOnPath(program).empty())
            GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
    SessionBus bus;
    ASSERT_FALSE(bus.address().empty()) << "no session bus could start";
    App app(
        sway,
        "<key>weather.rainOn</key><false/><key>sky.on</key><false/><key>wallpaper.on</key><false/>"
        "<key>sound.ambientOn</key><false/>",
        {}, {{"SWAYSOCK", sway.ipcSocket()}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    const auto pid = app.process().processIdentifier();
    // The menu shows: a menu-sized patch of the screen changes (where the first one showed,
    // for the menus after it).
    std::optional<std::array<int, 4>> menuBox; // left, top, right, bottom
    const auto openMenu = [&] {
        const auto before = sway.screenshot();
        if (!before || !waitUntil([&] { return bus.openStatusItemMenu(pid, 1000, 12); }, 30))
            return false;
        return waitUntil(
            [&] {
                const auto shot = sway.screenshot();
                if (!shot) return false;
                std::array<int, 4> box{shot->width(), shot->height(), 0, 0};
                int changed = 0;
                for (int y = 0; y < shot->height(); ++y)
                    for (int x = 0; x < shot->width(); ++x) {
                        if (menuBox && (x < (*menuBox)[0] || x > (*menuBox)[2] ||
                                        y < (*menuBox)[1] || y > (*menuBox)[3]))
                            continue;
                        if (shot->pixel(x, y) == before->pixel(x, y)) continue;
                        ++changed;
                        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x),
                               std::max(box[3], y)};
                    }
                if (changed < 3000) return false;
                if (!menuBox) menuBox = box;
                return true;
            },
            15);
    };
    // wtype's keyboard comes with each run, and the menu hears its keys only once tessaly has
    // bound it: a key of a run that came before is lost, never late. Such a run goes again.
    const auto typeUntil = [&](std::vector<std::string> keys, const std::function<bool()>& done) {
        std::vector<std::string> arguments{"-s", "1500"};
        for (const auto& key : keys)
            arguments.insert(arguments.end(), {"-k", key});
        for (int attempt = 0; attempt < 4; ++attempt) {
            sway.run("wtype", arguments);
            if (waitUntil(done, 10)) return true;
        }
        return false;
    };

    ASSERT_TRUE(openMenu()) << "the status item did not answer; tessaly said:\n" << app.log();
    EXPECT_TRUE(typeUntil({"Down"}, [&] { return litPixels(sway) > 300; }))
        << "Down lit no item; tessaly said:\n"
        << app.log();
    EXPECT_TRUE(typeUntil(
        {"Return"}, [&] { return swayWindowWhere(sway, "name", "tessaly Settings").has_value(); }))
        << "Return on Settings… did not open the settings window; tessaly said:\n"
        << app.log();

    ASSERT_TRUE(openMenu()) << "the menu did not open again; tessaly said:\n" << app.log();
    EXPECT_TRUE(
        typeUntil({"Up", "Return"}, [&] { return app.process().termination().has_value(); }))
        << "Up and Return did not quit; tessaly said:\n"
        << app.log();
    ASSERT_TRUE(app.process().waitFor(30));
    EXPECT_EQ(app.process().termination(), (platform::ProcessTermination{.status = 0}))
        << app.log();
}

} // namespace
} // namespace tessaly::testing
