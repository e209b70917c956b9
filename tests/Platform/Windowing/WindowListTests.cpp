/*
 * Checks the window list and the window-at-a-point query of the fixture's server, with our own
 * windows and those of other applications mixed. Our windows are placed in bottom-left
 * coordinates, while the list reports top-left ones, so many expectations rest on a flip about the
 * primary screen's height of 982. The tests also cover order by level, the list options, missing
 * fields and a failing list.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/ScreenCoordinates.hpp"

namespace tessaly::testing {
namespace {

// Fills in the fields a normal entry has. The bounds are already top-left, unlike those given to
// desk.window, and reach the list without a flip.
OtherWindow otherWindow(std::int64_t number, std::int32_t pid, Rect topLeftBounds, std::int32_t layer = 0) {
    OtherWindow window;
    window.info.number = number;
    window.info.ownerPID = pid;
    window.info.ownerName = "App " + std::to_string(pid);
    window.info.name = "Window " + std::to_string(number);
    window.info.layer = layer;
    window.info.alpha = 1;
    window.info.bounds = topLeftBounds;
    window.info.isOnScreen = true;
    return window;
}

// An entry without a number becomes -1, so it still takes its place in the comparison.
std::vector<std::int64_t> numbers(const std::vector<WindowInfo>& list) {
    std::vector<std::int64_t> out;
    for (const auto& info : list) out.push_back(info.number.value_or(-1));
    return out;
}

// A 1512 x 982 primary screen and a 1920 x 1080 screen to its right whose bottom sits 200 points
// below the primary's bottom.
struct TwoScreens : WindowingFixture {
    // The second screen's top is at -200 + 1080 = 880, which is 982 - 880 = 102 below the
    // primary's top.
    TwoScreens() { useScreens({{0, 0, 1512, 982}, {1512, -200, 1920, 1080}}); }
};

TEST(WindowList, ReportsOurWindowsInTopLeftCoordinatesOnEveryScreen) {
    TwoScreens desk;
    struct Case { Rect bottomLeft, topLeft; };
    // The flip is y = 982 - (y + height): 982 - (700 + 200) = 82, and on the second screen 982 -
    // (-150 + 300) = 832. The primary's height is used for both screens.
    const Case cases[] = {
        {{100, 700, 400, 200}, {100, 82, 400, 200}},      // near the primary's top
        {{0, 0, 1512, 982}, {0, 0, 1512, 982}},           // the whole primary
        {{1600, -150, 500, 300}, {1600, 832, 500, 300}},  // low on the second screen
        {{1512, -200, 1920, 1080}, {1512, 102, 1920, 1080}}, // the whole second screen
    };
    for (const auto& c : cases) {
        auto window = desk.window(c.bottomLeft, Color::white());
        const auto list = desk.server->windowList({});
        ASSERT_TRUE(list);
        ASSERT_FALSE(list->empty());
        const auto& front = list->front();
        EXPECT_EQ(front.number, window->windowNumber());
        EXPECT_EQ(front.bounds, c.topLeft) << "window at " << c.bottomLeft.x << ", " << c.bottomLeft.y;
        EXPECT_EQ(front.ownerPID, desk.server->processIdentifier());
        EXPECT_EQ(ScreenCoordinates::bottomLeftFromTopLeft(*front.bounds, 982), c.bottomLeft);
        // Takes the window off screen before the next case puts up its own.
        window->orderOut();
    }
    EXPECT_EQ(desk.server->displayBounds(2), (Rect{1512, 102, 1920, 1080}));
    // An unknown display gives no bounds, not an empty rectangle.
    EXPECT_EQ(desk.server->displayBounds(9), std::nullopt);
}

TEST(WindowList, FrontToBackAcrossApplicationsWithTheListOptions) {
    TwoScreens desk;
    desk.server->launchApplication(application(4194477, "org.example.seventy"));
    // The first entry is the frontmost among windows of the same layer.
    desk.server->setOtherWindows({otherWindow(500, 4194477, {0, 40, 300, 200}),
                                  otherWindow(501, 4194477, {50, 60, 300, 200}),
                                  otherWindow(502, 4194488, {0, 0, 1512, 982}, WindowLevel::kDesktopIcon)});
    auto wallpaper = desk.window({0, 0, 1512, 982}, Color::black(), WindowLevel::kDesktop);
    auto panel = desk.window({10, 10, 100, 100}, Color::white(), 23);
    auto hidden = std::make_shared<Window>(desk.server, Rect{0, 0, 50, 50});
    hidden->orderFront();
    hidden->orderOut(); // it has a number, but is not on screen

    const auto all = desk.server->windowList({});
    ASSERT_TRUE(all);
    // Level decides before anything else: the panel at 23, the ordinary windows at 0, the desktop
    // icon, then the wallpaper. The ordered-out window is missing even with default options.
    EXPECT_EQ(numbers(*all), (std::vector<std::int64_t>{panel->windowNumber(), 500, 501, 502,
                                                         wallpaper->windowNumber()}));
    WindowListOptions onScreen;
    onScreen.onScreenOnly = true;
    // Drops both 502 at the icon level and our own wallpaper at the desktop level.
    onScreen.excludeDesktopElements = true;
    EXPECT_EQ(numbers(*desk.server->windowList(onScreen)),
              (std::vector<std::int64_t>{panel->windowNumber(), 500, 501}));

    desk.server->bringOtherWindowToFront(501);
    desk.server->hideApplication(4194477);
    EXPECT_EQ(numbers(*desk.server->windowList(onScreen)), (std::vector<std::int64_t>{panel->windowNumber()}));
    desk.server->unhideApplication(4194477);
    // Unhiding keeps the order from bringOtherWindowToFront, so 501 now precedes 500; the panel
    // stays first because moving to the front works within a layer.
    EXPECT_EQ(numbers(*desk.server->windowList(onScreen)),
              (std::vector<std::int64_t>{panel->windowNumber(), 501, 500}));

    WindowListOptions one;
    one.relation = WindowListOptions::Relation::includingWindow;
    one.relativeToWindow = wallpaper->windowNumber();
    const auto single = desk.server->windowList(one);
    ASSERT_EQ(single->size(), 1u);
    EXPECT_EQ(single->front().layer, WindowLevel::kDesktop);
    one.relativeToWindow = 123456;
    // An unknown window gives an empty list; nullopt is kept for a list that could not be had, as
    // below.
    EXPECT_TRUE(desk.server->windowList(one)->empty());

    desk.server->setWindowListFails(true);
    EXPECT_EQ(desk.server->windowList({}), std::nullopt);
}

TEST(WindowList, EntriesKeepOnlyTheFieldsTheirWindowHas) {
    WindowingFixture desk;
    // Only bounds and isOnScreen are set, so the remaining fields must come back absent and not as
    // zeros.
    OtherWindow bare;
    bare.info.bounds = Rect{0, 0, 100, 100};
    bare.info.isOnScreen = true;
    desk.server->addOtherWindow(bare);
    const auto list = desk.server->windowList({});
    ASSERT_EQ(list->size(), 1u);
    const auto& entry = list->front();
    EXPECT_EQ(entry.number, std::nullopt);
    EXPECT_EQ(entry.ownerPID, std::nullopt);
    EXPECT_EQ(entry.alpha, std::nullopt);
    EXPECT_EQ(entry.layer, std::nullopt);
    EXPECT_EQ(entry.bounds, (Rect{0, 0, 100, 100}));
}

TEST(WindowList, FrontmostWindowAtAPointSkipsClickThroughWindows) {
    TwoScreens desk;
    desk.server->setOtherWindows({otherWindow(600, 4194477, {100, 100, 400, 300})});
    // A click-through overlay over everything, and a wallpaper window that also lets clicks through.
    auto overlay = desk.window({0, 0, 1512, 982}, Color::clear(), 23);
    overlay->setIgnoresMouseEvents(true);
    auto wallpaper = desk.window({0, 0, 1512, 982}, Color::black(), WindowLevel::kDesktop);
    wallpaper->setIgnoresMouseEvents(true);
    auto catcher = desk.window({1600, 0, 200, 200}, Color::white(), WindowLevel::kDesktop);

    struct Case { Point topLeft; std::int64_t expected; const char* what; };
    // 0 means no window. Points are flipped before the query: top-left (200, 200) becomes (200,
    // 782). The catcher covers top-left y 782 to 982, so (1650, 800) hits it, while (3000, 50)
    // lies above the second screen, whose top is at 102.
    const Case cases[] = {
        {{200, 200}, 600, "another application's window under the overlay"},
        {{50, 50}, 0, "the desktop: every window there ignores the mouse"},
        {{1650, 800}, catcher->windowNumber(), "a desktop-level window that takes the mouse"},
        {{3000, 50}, 0, "nothing at all"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desk.server->windowNumberAt(ScreenCoordinates::bottomLeftFromTopLeft(c.topLeft, 982)),
                  c.expected)
            << c.what;

    // The overlay now takes the mouse and, being in front, hides window 600 from the query unless
    // the search starts below it.
    overlay->setIgnoresMouseEvents(false);
    EXPECT_EQ(desk.server->windowNumberAt({200, 982 - 200}), overlay->windowNumber());
    EXPECT_EQ(desk.server->windowNumberAt({200, 982 - 200}, overlay->windowNumber()), 600)
        << "counting only windows below the overlay";
}

} // namespace
} // namespace tessaly::testing
