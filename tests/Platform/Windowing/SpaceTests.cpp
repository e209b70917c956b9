/*
 * Drives a fixture's window server and checks what it reports and what it draws. Full-size windows
 * in plain colours overlap, so the pixel at 50,50 names the one on top. The space test puts a
 * window into a space and then shows that space, while the others cover spaces that cannot be made
 * and the numbers, key status and lifetime of windows.
 */
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

namespace tessaly::testing {
namespace {

TEST(Spaces, AWindowInAShownSpaceStandsAboveTheShieldingWindow) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 100, 100}});
    OtherWindow shield;
    shield.info.number = 1;
    shield.info.layer = WindowLevel::kShielding;
    shield.info.bounds = Rect{0, 0, 100, 100};
    shield.color = Color::rgb8(0, 0, 0);
    desk.server->addOtherWindow(shield);
    auto cards = desk.window({0, 0, 100, 100}, Color::rgb8(255, 0, 0), WindowLevel::kShielding + 1);
    EXPECT_TRUE(near(desk.picture().pixel(50, 50), {255, 0, 0, 255}));
    // At the cards' bounds but one level lower, so the picture stays red and a later green can
    // only come from the space.
    auto wallpaper = desk.window({0, 0, 100, 100}, Color::rgb8(0, 255, 0), WindowLevel::kShielding);
    wallpaper->orderBack();
    EXPECT_TRUE(near(desk.picture().pixel(50, 50), {255, 0, 0, 255}));

    const auto space = desk.server->createSpace();
    ASSERT_NE(space, 0);
    EXPECT_NE(desk.server->connectionID(), 0);
    desk.server->setSpaceAbsoluteLevel(space, 401);
    desk.server->addWindowsToSpace(space, {wallpaper->windowNumber()});
    EXPECT_TRUE(near(desk.picture().pixel(50, 50), {255, 0, 0, 255})) << "a space not shown changes nothing";
    desk.server->showSpaces({space});
    // The wallpaper now covers the cards although its own level is one lower: showing the space
    // lifts its members, while level() keeps giving the old value.
    EXPECT_TRUE(near(desk.picture().pixel(50, 50), {0, 255, 0, 255}));
    EXPECT_EQ(wallpaper->level(), WindowLevel::kShielding) << "its own level stays";
    EXPECT_EQ(desk.server->spaces(),
              (std::vector<SpaceRecord>{{space, 401, true, {wallpaper->windowNumber()}}}));
    EXPECT_NE(desk.server->createSpace(), space);
}

TEST(Spaces, NoSpacesWithoutTheServiceOrWhenCreationFails) {
    WindowingFixture desk;
    desk.server->setSpaceCreationFails(true);
    EXPECT_EQ(desk.server->createSpace(), 0);
    // Creation is allowed again, so the zero further down comes from the missing service alone.
    desk.server->setSpaceCreationFails(false);
    desk.server->setHasSpaces(false);
    EXPECT_FALSE(desk.server->hasSpaces());
    EXPECT_EQ(desk.server->createSpace(), 0);
    EXPECT_EQ(desk.server->connectionID(), 0);
    EXPECT_TRUE(desk.server->spaces().empty());
}

TEST(Windows, NumbersKeyStatusAndSubclassAnswers) {
    WindowingFixture desk;
    auto window = std::make_shared<Window>(desk.server, Rect{0, 0, 10, 10});
    EXPECT_EQ(window->windowNumber(), 0) << "no number before it is first ordered in";
    window->orderFront();
    const auto number = window->windowNumber();
    EXPECT_GT(number, 0);
    window->orderOut();
    window->orderFront();
    EXPECT_EQ(window->windowNumber(), number);
    EXPECT_EQ(desk.server->windowWithNumber(number), window);

    // A panel that always reports itself key, as lock-screen cards do.
    struct AlwaysKey : Window {
        using Window::Window;
        // This answer is why the server has a key window but no main window after
        // makeKeyAndOrderFront.
        bool canBecomeMain() const override { return false; }
        bool isKeyWindow() const override { return true; }
    };
    auto cards = std::make_shared<AlwaysKey>(desk.server, Rect{0, 0, 10, 10}, WindowStyle::kNonactivatingPanel,
                                             WindowKind::panel);
    cards->setAppearance(Appearance::darkAqua);
    cards->makeKeyAndOrderFront();
    EXPECT_TRUE(cards->isKeyWindow());
    EXPECT_EQ(desk.server->keyWindow(), cards);
    EXPECT_EQ(desk.server->mainWindow(), nullptr);
    EXPECT_EQ(cards->effectiveAppearance(), Appearance::darkAqua);
    EXPECT_EQ(window->effectiveAppearance(), Appearance::aqua);

    // The server must not keep a window alive: once this reference goes, its number finds nothing
    // and only the cards remain in the order.
    window.reset();
    desk.server->orderedWindows(); // forgets windows that are gone
    EXPECT_EQ(desk.server->windowWithNumber(number), nullptr);
    EXPECT_EQ(desk.server->orderedWindows(), (std::vector<std::shared_ptr<Window>>{cards}));
}

} // namespace
} // namespace tessaly::testing
