#include "tests/TessalyEngine/Overlay/BackdropTestSupport.hpp"

#include "Platform/Windowing/WindowLevel.hpp"

namespace tessaly::testing {
namespace {

constexpr std::int32_t kDesktopLevel = platform::WindowLevel::kDesktop;
constexpr std::int32_t kLockLevel = platform::WindowLevel::kShielding + 1;

TEST_F(BackdropTest, LockScreenPlacementIsRefusedWhenItWouldChangeNothing) {
    int adopted = 0;
    auto adopt = [&](const std::shared_ptr<platform::Window>&) { ++adopted; };
    EXPECT_FALSE(controller->enterLockScreen(kLockLevel, adopt)) << "disabled";
    controller->leaveLockScreen();
    controller->hideOnLockScreen();

    controller->setEnabled(true);
    EXPECT_TRUE(controller->enterLockScreen(kLockLevel, adopt));
    EXPECT_TRUE(controller->isOnLockScreen());
    EXPECT_EQ(adopted, 2);
    EXPECT_FALSE(controller->enterLockScreen(kLockLevel, adopt));
    EXPECT_EQ(adopted, 2);

    controller->hideOnLockScreen();
    EXPECT_FALSE(controller->isOnLockScreen());
    EXPECT_FALSE(controller->enterLockScreen(kLockLevel, adopt)) << "hidden, still placed";
    controller->leaveLockScreen();
    EXPECT_TRUE(controller->enterLockScreen(kLockLevel, adopt));
}

TEST_F(BackdropTest, OnTheLockScreenSceneWindowsTakeThePointer) {
    controller->setSources(
        {{kLeftKey, sceneFolder("flat", kGreen)}, {kRightKey, picture("blue", kBlue)}});
    controller->setEnabled(true);
    advance(1);
    std::vector<std::shared_ptr<platform::Window>> adopted;
    ASSERT_TRUE(controller->enterLockScreen(
        kLockLevel,
        [&](const std::shared_ptr<platform::Window>& window) { adopted.push_back(window); }));
    const auto windows = controller->windows();
    EXPECT_EQ(adopted, windows);
    for (const auto& window : windows) {
        EXPECT_EQ(window->level(), kLockLevel);
        EXPECT_TRUE(window->canBecomeVisibleWithoutLogin());
    }
    EXPECT_FALSE(windows[0]->ignoresMouseEvents()) << "a catcher over the scene";
    EXPECT_TRUE(windows[1]->ignoresMouseEvents()) << "a picture takes no pointer";

    auto scene = std::static_pointer_cast<FlatScene>(nativeScene(kLeftKey)->scene());
    server->mouseDown({50, 30});
    server->mouseUp({50, 30});
    ASSERT_GE(scene->pointers.size(), 2u);
    EXPECT_EQ(scene->pointers.front(), ScenePointerKind::down);
    // The catcher gives top-left points: 30 points up from the bottom of a 100-point screen.
    EXPECT_EQ(scene->lastPointer, (std::pair<double, double>{50, 70}));

    // The session is locked: shown on the Lock Screen the scene runs, hidden it pauses.
    session->lock();
    EXPECT_FALSE(nativeScene(kLeftKey)->isPaused());
    controller->hideOnLockScreen();
    EXPECT_TRUE(nativeScene(kLeftKey)->isPaused());
    EXPECT_TRUE(windows[0]->isVisible()) << "fading";
    advance(WallpaperBackdropController::fade + 0.05);
    EXPECT_FALSE(windows[0]->isVisible());
    EXPECT_FALSE(windows[1]->isVisible());

    // Leaving makes new desktop windows that ignore the mouse; the scene lives on in them.
    session->unlock();
    controller->leaveLockScreen();
    const auto desktop = controller->windows();
    EXPECT_NE(desktop[0], windows[0]);
    for (const auto& window : desktop) {
        EXPECT_EQ(window->level(), kDesktopLevel);
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_TRUE(window->isVisible());
    }
    EXPECT_EQ(nativeScene(kLeftKey)->scene(), scene);
    EXPECT_FALSE(nativeScene(kLeftKey)->isPaused());
}

TEST_F(BackdropTest, ADisplayTurningFromASceneToAPictureOnTheLockScreenIgnoresTheMouse) {
    controller->setSources({{kLeftKey, sceneFolder("flat", kGreen)}});
    controller->setEnabled(true);
    advance(1);
    ASSERT_TRUE(controller->enterLockScreen(kLockLevel, {}));
    ASSERT_FALSE(controller->windows()[0]->ignoresMouseEvents());

    controller->setSources({{kLeftKey, picture("red", kRed)}});
    advance(1);
    for (const auto& window : controller->windows()) {
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_FALSE(window->acceptsMouseMovedEvents());
    }
}

TEST_F(BackdropTest, HidingWithReducedMotionOrdersTheWindowsOutAtOnce) {
    controller->setEnabled(true);
    ASSERT_TRUE(controller->enterLockScreen(kLockLevel, {}));
    server->setReduceMotion(true);
    controller->hideOnLockScreen();
    for (const auto& window : controller->windows())
        EXPECT_FALSE(window->isVisible());
}

TEST_F(BackdropTest, WindowsRebuiltOnTheLockScreenGoBackThereWithoutScenesToo) {
    controller->setSource(picture("red", kRed));
    controller->setEnabled(true);
    int adopted = 0;
    ASSERT_TRUE(controller->enterLockScreen(
        kLockLevel, [&](const std::shared_ptr<platform::Window>&) { ++adopted; }));
    ASSERT_EQ(adopted, 2);
    server->setScreens({screen(1, 0, kLeftKey)});
    const auto windows = controller->windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0]->level(), kLockLevel);
    EXPECT_TRUE(windows[0]->canBecomeVisibleWithoutLogin());
    EXPECT_EQ(adopted, 3);
    EXPECT_TRUE(controller->isOnLockScreen());
}

TEST_F(BackdropTest, SnapshotsOfTheMainScreenSceneAndOfOneDisplay) {
    controller->setSources({{kRightKey, picture("blue", kBlue)}});
    controller->setEnabled(true);
    EXPECT_FALSE(controller->sceneSnapshot(4096)) << "no scene";
    controller->setSource(sceneFolder("flat", kGreen));
    advance(1);

    const auto main = controller->sceneSnapshot(4096);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->width(), 200);
    EXPECT_EQ(main->height(), 100);
    EXPECT_TRUE(near(main->pixel(100, 50), kRed));
    const auto small = controller->sceneSnapshot(kLeftKey, 50);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width(), 50);
    EXPECT_EQ(small->height(), 25);
    EXPECT_FALSE(controller->sceneSnapshot(kRightKey, 4096)) << "a picture gives none";
    EXPECT_FALSE(controller->sceneSnapshot("unknown", 4096));
}

// The whole path on two screens: pictures, one screen switched to a scene without ever showing
// the bare desktop, the scene paused by the energy inputs, and the windows lifted to the Lock
// Screen and back.
TEST_F(BackdropTest, EndToEndPicturesSceneEnergyAndLockScreen) {
    controller->setSource(picture("blue", kBlue));
    controller->setEnabled(true);
    advance(1);
    ASSERT_TRUE(near(middle(1), kBlue));
    ASSERT_TRUE(near(middle(2), kBlue));

    controller->setSources({{kRightKey, sceneFolder("flat", kGreen)}});
    bool sawScene = false;
    for (int step = 0; step < 60; ++step) {
        const auto pixel = middle(2);
        ASSERT_FALSE(near(pixel, kDesktop, 10)) << "step " << step;
        ASSERT_FALSE(near(pixel, kBlack, 10)) << "step " << step;
        if (near(pixel, kRed)) sawScene = true;
        advance(0.05);
    }
    EXPECT_TRUE(sawScene);
    EXPECT_TRUE(near(middle(2), kRed));
    EXPECT_TRUE(near(middle(1), kBlue));
    auto scene = nativeScene(kRightKey);
    ASSERT_TRUE(scene);

    conditions->setThermalState(platform::ThermalState::critical);
    EXPECT_TRUE(scene->isPaused());
    advance(6);
    EXPECT_TRUE(scene->released());
    EXPECT_TRUE(near(middle(2), kRed)) << "the snapshot stays on show";
    conditions->setThermalState(platform::ThermalState::nominal);
    EXPECT_FALSE(scene->isPaused());
    EXPECT_TRUE(scene->hasPicture());

    std::vector<std::shared_ptr<platform::Window>> adopted;
    ASSERT_TRUE(controller->enterLockScreen(
        kLockLevel,
        [&](const std::shared_ptr<platform::Window>& window) { adopted.push_back(window); }));
    EXPECT_EQ(adopted.size(), 2u);
    for (const auto& window : controller->windows())
        EXPECT_EQ(window->level(), kLockLevel);
    EXPECT_TRUE(near(middle(2), kRed));
    controller->leaveLockScreen();
    for (const auto& window : controller->windows())
        EXPECT_EQ(window->level(), kDesktopLevel);
    advance(0.5);
    EXPECT_TRUE(near(middle(1), kBlue));
    EXPECT_TRUE(near(middle(2), kRed));
}

} // namespace
} // namespace tessaly::testing
