/*
 * Checks the controller that keeps one sky window behind everything on each screen where the sky
 * is wanted. The tests drive it through a simulated server and loop: they change the screens, the
 * date, the place or the energy state, advance time by hand, and look at the resulting windows and
 * views. Enabling builds the windows and disabling gives them up, with a fade unless motion is
 * reduced. In between, a screen change rebuilds them, and the energy rule decides whether their
 * views move or hold still while the controller goes on remembering the newest date.
 */
#include "TessalyEngine/Sky/SkyBackdropController.hpp"

#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Sky/SkyView.hpp"
#include "tests/TessalyEngine/Sky/SkyTestSupport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace tessaly {
namespace {

using namespace platform;
using testing::kParis;
using testing::morningWithElevation;
using testing::SkyServer;

// Gives each test a server with one screen and a controller set to Paris, still disabled. The
// server is declared before the controller, so it is destroyed after it.
struct SkyBackdropControllerTest : ::testing::Test {
    SkyServer desk;
    std::shared_ptr<SkyBackdropController> controller;
    // What the energy source answers, and the displays it was asked about.
    EnergyInputs inputs;
    std::vector<std::uint32_t> asked;

    // The Displays settings are static and outlive a test, so they are cleared before the
    // controller is made. Otherwise a screen switched off by an earlier test would stay without a
    // sky.
    void SetUp() override {
        Displays::setOff({});
        Displays::setSkyOff({});
        useScreens(1);
        controller = SkyBackdropController::make(desk.server);
        controller->setCoordinate(kParis);
    }
    void TearDown() override { Displays::setSkyOff({}); }

    // Lays out screens of 200 by 120 side by side with ids from 1, so the third has id 3 and
    // starts at x = 400. On an enabled controller this call alone sets off the rebuild.
    void useScreens(int count) {
        std::vector<Screen> screens;
        for (int i = 0; i < count; ++i)
            screens.push_back(SkyServer::screen(std::uint32_t(i + 1), {200.0 * i, 0, 200, 120}));
        desk.server->setScreens(std::move(screens));
    }
    // The source reads the fixture's inputs at each call. Changing them later has no effect until
    // the controller asks again, through refreshEnergy or a rebuild.
    void useEnergy() {
        controller->setEnergyInputs([this](const Screen& screen) {
            asked.push_back(*screen.displayID);
            return inputs;
        });
    }
    std::vector<bool> motions() const {
        std::vector<bool> result;
        for (const auto& entry : controller->windows()) result.push_back(entry.view->motion());
        return result;
    }
    // Empty when the view has not been given a sky yet. An index past the last window throws
    // instead of reading out of bounds.
    std::optional<double> shownDate(std::size_t index) const {
        const auto& state = controller->windows().at(index).view->state();
        return state ? std::optional(state->date) : std::nullopt;
    }
};

TEST_F(SkyBackdropControllerTest, EnablingPutsOneDesktopWindowOnEverySkyScreenAndFadesIn) {
    useScreens(3);
    Displays::setSkyOff({"SCREEN-2"});
    controller->setEnabled(true);
    // ASSERT, because the loop below indexes both windows.
    ASSERT_EQ(controller->windows().size(), 2u);
    const std::uint32_t expectedDisplays[] = {1, 3};
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& [window, view] = controller->windows()[i];
        EXPECT_EQ(window->screen()->displayID, expectedDisplays[i]);
        EXPECT_EQ(window->frame(), window->screen()->frame);
        EXPECT_EQ(window->level(), WindowLevel::kDesktop);
        EXPECT_EQ(window->collectionBehavior(), 81u);
        EXPECT_TRUE(window->ignoresMouseEvents());
        EXPECT_FALSE(window->isOpaque());
        EXPECT_FALSE(window->hasShadow());
        EXPECT_TRUE(window->isVisible());
        // Seeds follow the index in the list of sky screens.
        EXPECT_EQ(view->seed(), SkyBackdropController::seedBase + i);
        EXPECT_EQ(view->window(), window);
        // The view's frame is relative to its window, so it starts at 0 even on screen 3, whose
        // window starts at 400.
        EXPECT_EQ(view->frame(), (Rect{0, 0, 200, 120}));
        // The alpha value is the target and is reached at once; the presentation value is what
        // shows at the moment and starts the fade at 0.
        EXPECT_EQ(window->alphaValue(), 1);
        EXPECT_EQ(window->presentationAlphaValue(), 0);
    }
    desk.loop.advance(SkyBackdropController::fade / 2);
    EXPECT_GT(controller->windows()[0].window->presentationAlphaValue(), 0.1);
    // Together with the half above this makes one and a half fades, safely past the end.
    desk.loop.advance(SkyBackdropController::fade);
    EXPECT_EQ(controller->windows()[0].window->presentationAlphaValue(), 1);

    // The sky shows on the screen's composite, behind nothing but the desktop.
    const auto picture = desk.composite(3);
    ASSERT_TRUE(picture);
    EXPECT_FALSE(unpremultiplied(picture->pixel(100, 10)) == unpremultiplied(Rgba8{28, 52, 92, 255}));
}

TEST_F(SkyBackdropControllerTest, NoSkyScreenMeansNoWindow) {
    Displays::setSkyOff({"SCREEN-1"});
    controller->setEnabled(true);
    EXPECT_TRUE(controller->windows().empty());
    // Showing a date with no window to draw in must be harmless and must not create one.
    controller->show(morningWithElevation(5), 2);
    EXPECT_TRUE(controller->windows().empty());
}

TEST_F(SkyBackdropControllerTest, ADateShownWhileDisabledIsRenderedOnEnabling) {
    // Until a date has been shown, the controller answers with the loop's current date.
    EXPECT_EQ(controller->date(), desk.loop.date());
    const double noon = morningWithElevation(15);
    // While disabled this only stores the date; the view made on enabling has to pick it up.
    controller->show(noon, 2);
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_EQ(controller->date(), noon);
    controller->setEnabled(true);
    EXPECT_EQ(shownDate(0), noon);
    EXPECT_EQ(controller->windows()[0].view->state()->coordinate, kParis);

    const SkyCoordinate sydney{-33.87, 151.21};
    controller->setCoordinate(sydney);
    EXPECT_EQ(controller->windows()[0].view->state()->coordinate, sydney);
    EXPECT_FALSE(controller->windows()[0].view->pictureLayer()->fadeState()) << "a new place shows at once";
}

TEST_F(SkyBackdropControllerTest, AScreenChangeRebuildsEveryWindowWithoutAFade) {
    controller->setEnabled(true);
    // Lets the first fade finish, so the full alpha expected after the rebuild cannot be confused
    // with a fade still running.
    desk.loop.advance(1);
    // Copying the pointer keeps the old window alive after the controller lets go of it, so its
    // visibility can still be checked.
    const auto first = controller->windows()[0].window;
    useScreens(2);
    ASSERT_EQ(controller->windows().size(), 2u);
    EXPECT_NE(controller->windows()[0].window, first);
    EXPECT_FALSE(first->isVisible());
    for (const auto& entry : controller->windows()) {
        EXPECT_EQ(entry.window->presentationAlphaValue(), 1);
        EXPECT_TRUE(entry.view->motion());
    }
    EXPECT_EQ(controller->windows()[1].view->seed(), SkyBackdropController::seedBase + 1);
}

TEST_F(SkyBackdropControllerTest, EnergyRuleHoldsTheSkyStillMoreReadilyThanScenes) {
    struct Case {
        const char* name;
        void (*change)(EnergyInputs&);
        bool still;
    };
    // The cover limit is inclusive: 0.89 keeps the sky moving and 0.9 stops it. Fair heat is
    // tolerated and serious heat is not. Each row changes one input, so any single reason is
    // enough to hold still.
    const Case cases[] = {
        {"nothing", [](EnergyInputs&) {}, false},
        {"covered 0.89", [](EnergyInputs& i) { i.covered = 0.89; }, false},
        {"covered 0.9", [](EnergyInputs& i) { i.covered = 0.9; }, true},
        {"covered 0.995", [](EnergyInputs& i) { i.covered = 0.995; }, true},
        {"on battery", [](EnergyInputs& i) { i.onBattery = true; }, true},
        {"low power", [](EnergyInputs& i) { i.lowPowerMode = true; }, true},
        {"fair", [](EnergyInputs& i) { i.thermal = EnergyInputs::Thermal::fair; }, false},
        {"serious", [](EnergyInputs& i) { i.thermal = EnergyInputs::Thermal::serious; }, true},
        {"memory warning", [](EnergyInputs& i) { i.memory = EnergyInputs::Memory::warning; }, true},
        {"efficient", [](EnergyInputs& i) { i.mode = PerformanceMode::efficient; }, true},
        {"maximum", [](EnergyInputs& i) { i.mode = PerformanceMode::maximum; }, false},
        {"display asleep", [](EnergyInputs& i) { i.displayAsleep = true; }, true},
        {"locked", [](EnergyInputs& i) { i.screenLocked = true; }, true},
    };
    for (const auto& c : cases) {
        // Fresh inputs for each case, hiding the fixture's member of the same name, so no change
        // carries over into the next row.
        EnergyInputs inputs;
        c.change(inputs);
        EXPECT_EQ(SkyBackdropController::holdsStill(inputs), c.still) << c.name;
    }
}

TEST_F(SkyBackdropControllerTest, OnBatteryTheSkyHoldsStillAndCatchesUpWhenPluggedIn) {
    // The sun is 30 degrees below the horizon, so the stars twinkle and the stop can be seen.
    const double night = morningWithElevation(-30);
    controller->show(night, 0);
    controller->setEnabled(true);
    const auto& view = controller->windows()[0].view;
    EXPECT_TRUE(view->twinklesRunning());

    inputs.onBattery = true;
    useEnergy();
    // Setting the source asks it right away, once for the single window's display, without waiting
    // for a refresh.
    EXPECT_EQ(asked, std::vector<std::uint32_t>{1});
    EXPECT_EQ(motions(), std::vector<bool>{false});
    EXPECT_FALSE(view->twinklesRunning());
    EXPECT_FALSE(view->hasMeteorTimer());

    const double later = night + 20;
    controller->show(later, 2);
    // The view keeps the old picture while the controller's own date moves on. That stored date is
    // what makes catching up possible.
    EXPECT_EQ(shownDate(0), night) << "clock updates are ignored while still";
    EXPECT_EQ(controller->date(), later);

    inputs.onBattery = false;
    // The controller is not told when the inputs change, so it has to be asked to look again. This
    // call restarts the motion and draws the stored date.
    controller->refreshEnergy();
    EXPECT_EQ(motions(), std::vector<bool>{true});
    EXPECT_EQ(shownDate(0), later);
    EXPECT_TRUE(view->twinklesRunning());
    EXPECT_FALSE(view->pictureLayer()->fadeState()) << "catching up shows at once";

    // Holding still by hand wins over the energy source; without a source nothing holds still.
    controller->setHeldStill(true);
    EXPECT_EQ(motions(), std::vector<bool>{false});
    controller->setHeldStill(false);
    inputs.mode = PerformanceMode::efficient;
    controller->refreshEnergy();
    EXPECT_EQ(motions(), std::vector<bool>{false});
    // Taking the source away applies at once. The inputs still say efficient, which would hold the
    // sky still if they were asked.
    controller->setEnergyInputs(nullptr);
    EXPECT_EQ(motions(), std::vector<bool>{true});
}

TEST_F(SkyBackdropControllerTest, WindowsRebuiltAfterAScreenChangeFollowTheEnergyRuleAtOnce) {
    controller->setEnabled(true);
    inputs.onBattery = true;
    useEnergy();
    EXPECT_EQ(motions(), std::vector<bool>{false});

    useScreens(2);
    // The rebuilt views must start out still. If they began in motion and waited for the next
    // refresh, they would animate on battery until then.
    EXPECT_EQ(motions(), (std::vector<bool>{false, false}));
    for (const auto& entry : controller->windows()) {
        EXPECT_FALSE(entry.view->hasMeteorTimer());
        EXPECT_TRUE(entry.view->state()) << "a new view still shows the sky once";
    }
}

TEST_F(SkyBackdropControllerTest, DisablingFadesTheWindowsOutUnlessMotionIsReduced) {
    controller->setEnabled(true);
    desk.loop.advance(1);
    // Both pointers are copied, because disabling empties the controller's list while the window
    // still has to fade out.
    const auto window = controller->windows()[0].window;
    const auto view = controller->windows()[0].view;
    controller->setEnabled(false);
    EXPECT_TRUE(controller->windows().empty());
    EXPECT_FALSE(view->motion());
    // The list is already empty and the view has stopped, yet the window stays on screen until its
    // fade ends.
    EXPECT_TRUE(window->isVisible());
    desk.loop.advance(SkyBackdropController::fade + 0.05);
    EXPECT_FALSE(window->isVisible());

    // Screen changes are no longer followed.
    useScreens(2);
    EXPECT_TRUE(controller->windows().empty());

    // With reduce motion on, windows come and go without fades.
    desk.server->setReduceMotion(true);
    controller->setEnabled(true);
    // The second screen arrived while the controller was disabled; enabling reads the current
    // screens, so it gets a window all the same.
    ASSERT_EQ(controller->windows().size(), 2u);
    // No time has passed since enabling, so full alpha here means that there was no fade at all.
    // The same holds for the window's disappearance below.
    EXPECT_EQ(controller->windows()[0].window->presentationAlphaValue(), 1);
    const auto shown = controller->windows()[0].window;
    controller->setEnabled(false);
    EXPECT_FALSE(shown->isVisible());
}

} // namespace
} // namespace tessaly
