#include "TessalyEngine/Overlay/DockTracker.hpp"
#include "TessalyEngine/Overlay/WindowTracker.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <string>

namespace tessaly {
namespace {

using namespace platform;
using testing::TemporaryDirectory;

struct Desktop {
    MainLoop loop{MainLoop::ClockKind::manual};
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(loop, centre);
};

TEST(WindowTracker, ListsVisibleOrdinaryWindowsOfOtherProcessesFrontToBack) {
    Desktop desktop;
    const int own = desktop.server->processIdentifier();
    // The other applications get process ids above any Linux gives out (2^22), so the test
    // process itself can never be mistaken for one of them.
    desktop.server->loadDesktop(nlohmann::json::parse(R"({"windows": [
        {"number": 11, "pid": 4194401, "layer": 0, "alpha": 1, "bounds": [10, 100, 600, 400]},
        {"number": 12, "pid": 4194401, "layer": 3, "alpha": 1, "bounds": [10, 100, 600, 400]},
        {"number": 13, "pid": 4194402, "layer": 0, "alpha": 0.05, "bounds": [10, 100, 600, 400]},
        {"number": 14, "pid": 4194402, "layer": 0, "alpha": 0.06, "bounds": [20, 100, 80, 40]},
        {"number": 15, "pid": 4194402, "layer": 0, "alpha": 1, "bounds": [20, 100, 79, 400]},
        {"number": 16, "pid": 4194402, "layer": 0, "alpha": 1, "bounds": [20, 100, 600, 39]},
        {"number": 17, "layer": 0, "bounds": [30, 200, 300, 300]},
        {"number": 18, "pid": 4194403, "alpha": 1, "bounds": [10, 100, 600, 400]},
        {"pid": 4194403, "layer": 0, "alpha": 1, "bounds": [10, 100, 600, 400]},
        {"number": 19, "pid": 4194403, "layer": 0, "alpha": 1},
        {"number": 20, "pid": 4194404, "layer": 0, "alpha": 1, "bounds": [0, 500, 900, 300],
         "onScreen": false},
        {"number": 21, "pid": 4194404, "layer": -2147483627, "bounds": [0, 0, 1512, 982]},
        {"number": 22, "pid": 4194405, "layer": 0, "alpha": 1, "bounds": [700, 300, 500, 500]}
    ]})"));
    // A window of this process, ordinary level, in front of all the others.
    auto ours = std::make_shared<Window>(desktop.server, Rect{100, 100, 600, 400});
    ours->orderFront();

    const std::vector<WindowTracker::Window> expected{
        {11, {10, 100, 600, 400}},
        {14, {20, 100, 80, 40}},
        {17, {30, 200, 300, 300}}, // no owner or alpha entry: listed
        {22, {700, 300, 500, 500}},
    };
    EXPECT_EQ(WindowTracker::onScreenWindows(*desktop.server, own), expected);

    // Excluding another process instead lets ours through, at the front.
    const auto others = WindowTracker::onScreenWindows(*desktop.server, 4194401);
    ASSERT_FALSE(others.empty());
    EXPECT_EQ(others.front().id, std::uint32_t(ours->windowNumber()));
    EXPECT_EQ(others.size(), 4u);

    desktop.server->setWindowListFails(true);
    EXPECT_TRUE(WindowTracker::onScreenWindows(*desktop.server, own).empty());
}

// Panels and docks are windows of the dock level (20): weather lands on their tops however thin
// they are, as long as they run 80 points along their edge. The default screen is 1512 x 982.
TEST(WindowTracker, ListsPanelsAndDocksInFrontOfTheWindows) {
    Desktop desktop;
    desktop.server->loadDesktop(nlohmann::json::parse(R"({"windows": [
        {"number": 31, "pid": 4194401, "layer": 20, "bounds": [0, 0, 1512, 26]},
        {"number": 32, "pid": 4194401, "layer": 20, "bounds": [0, 952, 1512, 30]},
        {"number": 33, "pid": 4194402, "layer": 20, "bounds": [0, 26, 48, 926]},
        {"number": 34, "pid": 4194402, "layer": 20, "bounds": [700, 900, 79, 30]},
        {"number": 35, "pid": 4194402, "layer": 20, "bounds": [700, 900, 120, 0]},
        {"number": 36, "pid": 4194403, "layer": 0, "alpha": 1, "bounds": [100, 300, 600, 30]},
        {"number": 37, "pid": 4194403, "layer": 0, "alpha": 1, "bounds": [100, 300, 600, 400]}
    ]})"));
    const std::vector<WindowTracker::Window> expected{
        {31, {0, 0, 1512, 26}},
        {32, {0, 952, 1512, 30}},
        {33, {0, 26, 48, 926}},
        {37, {100, 300, 600, 400}}, // an ordinary window as thin as a panel is still left out
    };
    EXPECT_EQ(WindowTracker::onScreenWindows(*desktop.server, desktop.server->processIdentifier()), expected);
}

// tessaly's own ordinary windows hide what lies behind them when asked for: they are listed in
// their places, marked as its own; its windows at other levels never are.
TEST(WindowTracker, ListsTheOwnOrdinaryWindowsAsCoveringWhenAsked) {
    Desktop desktop;
    const int own = desktop.server->processIdentifier();
    desktop.server->loadDesktop(nlohmann::json::parse(R"({"windows": [
        {"number": 11, "pid": 4194401, "layer": 0, "alpha": 1, "bounds": [10, 100, 600, 400]}
    ]})"));
    auto settings = std::make_shared<Window>(desktop.server, Rect{100, 100, 600, 400});
    settings->orderFront();
    auto floating = std::make_shared<Window>(desktop.server, Rect{100, 100, 300, 300});
    floating->setLevel(WindowLevel::kFloating);
    floating->orderFront();

    const auto listed = WindowTracker::onScreenWindows(*desktop.server, own, WindowTracker::OwnWindows::covering);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, std::uint32_t(settings->windowNumber()));
    EXPECT_TRUE(listed[0].isOwn);
    EXPECT_EQ(listed[1], (WindowTracker::Window{11, {10, 100, 600, 400}}));
    EXPECT_EQ(WindowTracker::onScreenWindows(*desktop.server, own).size(), 1u) << "left out by default";
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

std::string plistArray(const char* key, int count) {
    std::string items;
    for (int i = 0; i < count; ++i)
        items += "<dict/>";
    return std::string("<key>") + key + "</key><array>" + items + "</array>";
}

// Dock preferences with the given item counts; a negative count leaves the key out.
std::string dockPreferences(int apps, int others, int recents) {
    std::string body;
    if (apps >= 0) body += plistArray("persistent-apps", apps);
    if (others >= 0) body += plistArray("persistent-others", others);
    if (recents >= 0) body += plistArray("recent-apps", recents);
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>)" +
           body + "</dict></plist>\n";
}

// Two screens: a 1512 x 982 primary, and a 1920 x 1080 one to its right whose bottom keeps
// `room` points for a Dock (the primary keeps none).
void useScreens(VirtualWindowServer& server, double room) {
    auto primary = VirtualWindowServer::defaultScreen();
    primary.frame = {0, 0, 1512, 982};
    primary.visibleFrame = {0, 4, 1512, 940};
    auto second = primary;
    second.displayID = 2;
    second.uuid.clear();
    second.frame = {1512, -200, 1920, 1080};
    second.visibleFrame = {1512, -200 + room, 1920, 1050 - room};
    server.setScreens({primary, second});
}

TEST(DockTracker, EstimatesABottomDockFromItsItemsAndTheReservedRoom) {
    Desktop desktop;
    TemporaryDirectory folder;
    useScreens(*desktop.server, 70);
    struct Case {
        const char* name;
        int apps, others, recents;
        double width;
    };
    const Case cases[] = {
        {"10 apps, 2 others, 3 recents", 10, 2, 3, 58 * 17 * 1.05 + 24},
        {"no app list: 8 apps", -1, 2, 3, 58 * 15 * 1.05 + 24},
        {"no others or recents: 1 and 0", 10, -1, -1, 58 * 13 * 1.05 + 24},
        {"too many: the screen less 40", 60, 2, 3, 1920 - 40},
    };
    for (const auto& c : cases) {
        writeText(folder / "dock.plist", dockPreferences(c.apps, c.others, c.recents));
        Dock dock(
            {.accessibilityTrusted = false, .frame = {}, .defaultsFile = folder / "dock.plist"});
        const auto frame = DockTracker::estimatedFrame(*desktop.server, dock);
        ASSERT_TRUE(frame) << c.name;
        EXPECT_NEAR(frame->width, c.width, 1e-9) << c.name;
        EXPECT_NEAR(frame->midX(), 1512 + 960, 1e-9) << c.name << ": centred on its screen";
        // Top-left: the primary is 982 high; the second screen's bottom is 200 below its bottom.
        EXPECT_DOUBLE_EQ(frame->y, 982 + 200 - 70) << c.name;
        EXPECT_DOUBLE_EQ(frame->height, 70) << c.name;
    }

    Dock unreadable({.accessibilityTrusted = false, .frame = {}, .defaultsFile = folder / "gone"});
    EXPECT_NEAR(DockTracker::estimatedFrame(*desktop.server, unreadable)->width,
                58 * 11 * 1.05 + 24, 1e-9)
        << "nine items without preferences";

    useScreens(*desktop.server, 8);
    EXPECT_EQ(DockTracker::estimatedFrame(*desktop.server, unreadable), std::nullopt)
        << "8 points are not a Dock";
    desktop.server->setScreens({});
    EXPECT_EQ(DockTracker::estimatedFrame(*desktop.server, unreadable), std::nullopt);
}

TEST(DockTracker, ReadsTheExactFrameOnlyWhenTrustedAndFallsBackToTheEstimate) {
    Desktop desktop;
    useScreens(*desktop.server, 70);
    const Rect exact{500, 1100, 900, 80};
    Dock dock({.accessibilityTrusted = false, .frame = exact, .defaultsFile = {}});

    EXPECT_EQ(DockTracker::exactFrame(dock), std::nullopt);
    EXPECT_EQ(dock.accessibilityPromptCount(), 0) << "reading never asks for access";
    const auto estimate = DockTracker::frame(*desktop.server, dock);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate, DockTracker::estimatedFrame(*desktop.server, dock));

    EXPECT_FALSE(DockTracker::requestAccess(dock, false));
    EXPECT_EQ(dock.accessibilityPromptCount(), 0);
    EXPECT_FALSE(DockTracker::requestAccess(dock, true));
    EXPECT_EQ(dock.accessibilityPromptCount(), 1);

    dock.setAccessibilityTrusted(true);
    EXPECT_TRUE(DockTracker::requestAccess(dock, true));
    EXPECT_EQ(DockTracker::exactFrame(dock), exact);
    EXPECT_EQ(DockTracker::frame(*desktop.server, dock), exact);

    const Dock none({.accessibilityTrusted = true, .frame = {}, .defaultsFile = {}});
    EXPECT_EQ(DockTracker::frame(*desktop.server, none), estimate) << "no Dock running";
}

// The room a panel or a dock window keeps at a screen's bottom is that window's: no Dock is
// made up over it. Room kept with no such window there still suggests one.
TEST(DockTracker, NoDockIsEstimatedOverAWindowOfTheDockType) {
    struct Case {
        const char* what;
        const char* windows;
        bool estimated;
    };
    // The second screen's bottom lies at top-left y 982 + 200 = 1182 and keeps 30 points.
    const Case cases[] = {
        {"no window", "[]", true},
        {"a panel along its bottom", R"([{"number": 1, "layer": 20, "bounds": [1512, 1152, 1920, 30]}])", false},
        {"a dock along its bottom", R"([{"number": 1, "layer": 20, "bounds": [2172, 1130, 600, 52]}])", false},
        {"a panel at its top", R"([{"number": 1, "layer": 20, "bounds": [1512, 102, 1920, 30]}])", true},
        {"a panel along the other screen's bottom", R"([{"number": 1, "layer": 20, "bounds": [0, 952, 1512, 30]}])",
         true},
        {"an ordinary window at its bottom", R"([{"number": 1, "layer": 0, "bounds": [1512, 1152, 1920, 30]}])",
         true},
    };
    for (const auto& c : cases) {
        Desktop desktop;
        useScreens(*desktop.server, 30);
        desktop.server->loadDesktop(nlohmann::json::parse(std::string(R"({"windows": )") + c.windows + "}"));
        const Dock none({.accessibilityTrusted = true, .frame = {}, .defaultsFile = {}});
        EXPECT_EQ(DockTracker::frame(*desktop.server, none).has_value(), c.estimated) << c.what;
    }
}

TEST(DockTracker, TheDefaultDesktopHasNoDockToLandOn) {
    // Nothing draws a Dock on the default desktop, so weather must not pile up on one.
    Desktop desktop;
    const Dock none({.accessibilityTrusted = true, .frame = {}, .defaultsFile = {}});
    EXPECT_EQ(DockTracker::frame(*desktop.server, none), std::nullopt);
}

// Panels and docks are both dock-type windows (layer 20): a bar that runs its screen's whole edge
// is a panel, a shorter one (plank, a centred floating panel) a dock. The default screen is
// 1512 x 982.
TEST(DockTracker, ADockIsADockTypeBarShorterThanItsEdge) {
    struct Case {
        const char* what;
        const char* windows;
        bool dock;
    };
    const Case cases[] = {
        {"nothing", "[]", false},
        {"a full-width panel at the bottom", R"([{"number": 1, "layer": 20, "bounds": [0, 952, 1512, 30]}])", false},
        {"a full-height panel at the left", R"([{"number": 1, "layer": 20, "bounds": [0, 0, 48, 982]}])", false},
        {"a centred dock at the bottom", R"([{"number": 1, "layer": 20, "bounds": [456, 920, 600, 62]}])", true},
        {"a short dock at the left", R"([{"number": 1, "layer": 20, "bounds": [0, 300, 64, 380]}])", true},
        {"an ordinary short window", R"([{"number": 1, "layer": 0, "bounds": [456, 920, 600, 62]}])", false},
        {"a panel and a dock", R"([{"number": 1, "layer": 20, "bounds": [0, 0, 1512, 30]},
                                   {"number": 2, "layer": 20, "bounds": [456, 920, 600, 62]}])", true},
        {"a dock off screen", R"([{"number": 1, "layer": 20, "bounds": [456, 920, 600, 62], "onScreen": false}])",
         false},
    };
    for (const auto& c : cases) {
        Desktop desktop;
        desktop.server->loadDesktop(nlohmann::json::parse(std::string(R"({"windows": )") + c.windows + "}"));
        EXPECT_EQ(DockTracker::dockFound(*desktop.server), c.dock) << c.what;
    }
}

} // namespace
} // namespace tessaly
