/*
 * Drives the weather overlays of a virtual desktop with two screens and checks what the controller
 * passes on to each screen's overlay, scene and window. Settings go in through the controller;
 * results are read back from the overlays, from their scenes and, for the snow, from the
 * composited picture. Time moves only when a test advances the manual main loop, so a check with
 * no run in between proves that a setting acted within the call itself. Overlays exist only
 * between start and stop, while settings may be made before and outlast both.
 */
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/System/ScreenCaptureStream.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/RefractionCapture.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"
#include "tests/TessalyEngine/Overlay/WeatherTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaly {
namespace {

using namespace platform;

// Two small screens side by side (scale 1, 60 Hz) and three windows of other applications:
// two on the left screen, one on the right. Window bounds are global top-left points.
// The applications' process identifiers lie above 2^22, which no Linux process identifier reaches:
// the window server takes the windows of the test process's own identifier for the weather's own
// and leaves them out, so small made-up identifiers would now and then be the test's own.
const nlohmann::json kDesktop = nlohmann::json::parse(R"({
  "screens": [
    {"frame": [0, 0, 800, 600], "scale": 1, "refreshRate": 60, "displayID": 1, "name": "Left"},
    {"frame": [800, 0, 640, 480], "scale": 1, "refreshRate": 60, "displayID": 2, "name": "Right"}
  ],
  "applications": [
    {"pid": 4194401, "bundleIdentifier": "org.example.editor", "name": "Editor"},
    {"pid": 4194402, "bundleIdentifier": "org.example.viewer", "name": "Viewer"}
  ],
  "windows": [
    {"number": 71, "pid": 4194401, "owner": "Editor", "layer": 0, "alpha": 1,
     "bounds": [100, 200, 300, 200], "color": [40, 50, 70]},
    {"number": 72, "pid": 4194401, "owner": "Editor", "layer": 0, "alpha": 1,
     "bounds": [460, 300, 280, 200], "color": [40, 50, 70]},
    {"number": 81, "pid": 4194402, "owner": "Viewer", "layer": 0, "alpha": 1,
     "bounds": [900, 250, 300, 200], "color": [40, 50, 70]}
  ]
})");

// The window's number sits above the low 8 bits of a surface's id, so number 71 matches the ids
// 18176 to 18431. The kind is tested first because ids of other surfaces need not hold a window
// number. The first match is returned as a copy, which stays valid when the scene's surfaces are
// rebuilt; nullopt means that the window catches nothing on this screen.
std::optional<Surface> surfaceOfWindow(const WeatherScene& scene, std::int64_t number) {
    for (const auto& surface : scene.context().surfaces)
        if (surface.kind == Surface::Kind::window && std::int64_t(surface.id >> 8) == number)
            return surface;
    return std::nullopt;
}

// Fields not named here keep their defaults, so a verdict drawn from the result depends on the
// mode and the display's sleep alone.
EnergyInputs inputs(PerformanceMode mode, bool displayAsleep = false) {
    EnergyInputs inputs;
    inputs.mode = mode;
    inputs.displayAsleep = displayAsleep;
    return inputs;
}

// The controller is constructed but not started, so that a test can make settings or change
// windows first; each test calls start() itself.
class WeatherOverlayControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These lists are static and would outlast a test: the layout test leaves the left display
        // out of the weather, and without this reset a later test would find one overlay where it
        // expects two.
        Displays::setOff({});
        Displays::setWeatherOff({});
        // The desktop must be loaded before start(), which makes one overlay for each of the
        // server's screens.
        server->loadDesktop(kDesktop);
    }
    // Runs after a failed ASSERT too, so the overlays are retired while the server and the loop
    // still exist.
    void TearDown() override { controller->stop(); }

    // Runs the main loop for `seconds`, letting the GPU frames complete every 0.5 s.
    void run(double seconds) {
        // The tolerance keeps a rounding remainder from costing one more tiny step. For example,
        // run(1.2) advances by 0.5, 0.5 and 0.2.
        for (double done = 0; done < seconds - 1e-9;) {
            const double chunk = std::min(0.5, seconds - done);
            scope.loop().advance(chunk);
            done += chunk;
            // Advancing the loop's clock does not finish the GPU's work, so each chunk waits until
            // no overlay has a drawable in flight; otherwise later frames could find no free
            // drawable. With no overlays the condition holds at once.
            scope.loop().runUntil([&] {
                return std::all_of(controller->overlays().begin(), controller->overlays().end(),
                                   [](const auto& overlay) {
                                       return overlay->view()->metalLayer()->drawablesInFlight() ==
                                              0;
                                   });
            });
        }
    }

    // A missing overlay throws here instead of giving a bad reference. The reference lasts only as
    // long as something owns the overlay, so after a layout change or a restart it must be fetched
    // again.
    ScreenOverlay& overlay(std::size_t index) { return *controller->overlays().at(index); }

    // Members are destroyed in reverse order: the controller goes before the server it uses, and
    // the loop and the notification centre go last.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<Dock> dock = std::make_shared<Dock>();
    std::shared_ptr<ScreenCapture> screenCapture = std::make_shared<ScreenCapture>(*server);
    std::shared_ptr<WeatherOverlayController> controller =
        std::make_shared<WeatherOverlayController>(server, dock, screenCapture);
};

// A plan pairs the indices of equal old and current keys and lists the current indices that need a
// new overlay.
TEST(ScreenLayoutKeyPlan, KeepsEqualKeysOnceEachAndMakesTheRest) {
    const ScreenLayoutKey a{1, {0, 0, 800, 600}, 1}, b{2, {800, 0, 640, 480}, 1};
    // The same display and frame at another scale is a different key, so its overlay must be made
    // anew.
    ScreenLayoutKey b2 = b;
    b2.scale = 2;
    struct Case {
        std::vector<ScreenLayoutKey> old, current;
        ScreenLayoutKey::Plan plan;
    };
    // Each row holds the old keys, the current keys and the expected plan. In the fourth row one
    // old key meets two equal current ones: it is used once, and index 1 is made. In the last row
    // nothing is current, and the dropped keys appear nowhere in the plan.
    const Case cases[] = {
        {{a, b}, {a, b}, {{{0, 0}, {1, 1}}, {}}},
        {{a, b}, {b, a}, {{{0, 1}, {1, 0}}, {}}},
        {{a, b}, {a, b2}, {{{0, 0}}, {1}}},
        {{a}, {a, a}, {{{0, 0}}, {1}}},
        {{}, {a}, {{}, {0}}},
        {{a, b}, {}, {{}, {}}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ScreenLayoutKey::plan(cases[i].old, cases[i].current), cases[i].plan)
            << "case " << i;
}

TEST_F(WeatherOverlayControllerTest, SettingsMadeBeforeStartReachEveryNewOverlay) {
    controller->setRain(0.7f);
    controller->setRainKind(RainKind::storm);
    controller->setWind(-0.4f);
    EXPECT_TRUE(controller->overlays().empty());
    controller->start();
    ASSERT_EQ(controller->overlays().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto& scene = overlay(i).scene();
        EXPECT_FLOAT_EQ(scene.rain().targetIntensity(), 0.7f) << i;
        EXPECT_EQ(scene.rain().kind(), RainKind::storm) << i;
        EXPECT_FLOAT_EQ(scene.context().wind.strength, -0.4f) << i;
        // The overlays follow the order of the desktop's screens, whose display IDs are 1 and 2.
        EXPECT_EQ(overlay(i).screen().displayID, std::optional<std::uint32_t>(i + 1)) << i;
        EXPECT_EQ(overlay(i).window()->level(), ScreenOverlay::kOverWindowsLevel) << i;
    }
    // Each screen's simulation is seeded by its place in the list.
    EXPECT_EQ(
        overlay(1).scene().context().random,
        WeatherScene({640, 480}, WeatherOverlayController::kFirstSeed + 7919).context().random);

    run(1);
    EXPECT_GT(controller->particleCount(), 0);
    EXPECT_EQ(controller->particleCount(),
              overlay(0).scene().particleCount() + overlay(1).scene().particleCount());
}

TEST_F(WeatherOverlayControllerTest, BehindTheWindowsGlassSnowballsAndRefractionAreOff) {
    controller->start();
    controller->setSnow(1);
    controller->setGlassDrops(true);
    controller->setRefraction(true);
    controller->setSnowballs(true);
    // This scene and, further down, the window are held by reference across both changes of
    // placement, so the test also relies on the overlay being altered in place and not replaced.
    auto& scene = overlay(0).scene();
    EXPECT_FLOAT_EQ(scene.glass().targetIntensity(), 1);
    EXPECT_TRUE(scene.glass().refraction());
    EXPECT_TRUE(overlay(0).refraction());
    run(3);
    // Without snow here, the check for empty piles after the change of placement would prove
    // nothing.
    ASSERT_FALSE(scene.context().piles.isEmpty()) << "snow lies on the window tops";
    // The hold is set directly, without a ball or a mouse press, so that the change of placement
    // has one to end.
    overlay(0).setHolding(true);

    controller->setPlacement(WeatherPlacement::behindWindows);
    const auto& window = *overlay(0).window();
    EXPECT_EQ(window.level(), WindowLevel::kDesktop + 1);
    EXPECT_EQ(window.collectionBehavior(), 81u);
    EXPECT_TRUE(window.ignoresMouseEvents());
    EXPECT_FALSE(overlay(0).holding());
    EXPECT_TRUE(scene.context().piles.isEmpty());
    // The controller still remembers glass, refraction and snowballs as on; only their effect is
    // withheld, and they return below without being set again.
    EXPECT_FLOAT_EQ(scene.glass().targetIntensity(), 0);
    EXPECT_FALSE(scene.glass().refraction());
    EXPECT_FALSE(overlay(0).refraction());
    EXPECT_FALSE(scene.snowballs().enabled());
    // Landing stays on although the real windows are gone from the surfaces, as the wallpaper
    // scene may offer surfaces of the window kind, like the one below.
    EXPECT_TRUE(scene.snow().landsOnWindows());
    // The ground alone, plus what the wallpaper scene offers.
    ASSERT_EQ(scene.context().surfaces.size(), 1u);
    EXPECT_EQ(scene.context().surfaces[0].id, SurfaceBuilder::groundID);
    controller->setSceneSurfaces([](const Screen&) {
        return std::vector<Surface>{
            Surface(SurfaceBuilder::sceneID + 1, 10, 200, 300, Surface::Kind::window, 10)};
    });
    // Long enough for a surface refresh, which asks the function above for its surfaces: the
    // ground and the one offered make two.
    run(0.2);
    EXPECT_EQ(scene.context().surfaces.size(), 2u);

    controller->setPlacement(WeatherPlacement::overWindows);
    EXPECT_EQ(window.level(), ScreenOverlay::kOverWindowsLevel);
    EXPECT_EQ(window.collectionBehavior(), 337u);
    EXPECT_FLOAT_EQ(scene.glass().targetIntensity(), 1);
    EXPECT_TRUE(overlay(0).refraction());
    EXPECT_TRUE(scene.snowballs().enabled());
    // No time has passed since the change of placement, so the surfaces must have been rebuilt
    // within the call.
    EXPECT_TRUE(surfaceOfWindow(scene, 71)) << "window tops again at once";
}

TEST_F(WeatherOverlayControllerTest, SnowballsOffRemovesEveryBall) {
    controller->start();
    controller->setSnowballs(true);
    auto& balls = overlay(0).scene().snowballs();
    // Put in by hand, and the loop is never run in this test, so only the settings can change the
    // number of balls.
    balls.balls().push_back({});
    controller->setSnow(0.5f); // other settings leave the balls alone
    EXPECT_EQ(balls.count(), 1);
    controller->setSnowballs(false);
    EXPECT_EQ(balls.count(), 0);
    controller->setSnowballs(true);
    EXPECT_EQ(balls.count(), 0);
    EXPECT_TRUE(balls.enabled());
}

// A ball held when snowballs go off vanishes with the rest, and the panel lets the pointer
// through, so no release can come: the hold must end with it, or the panel would keep taking
// the mouse for that ball once snowballs are back.
TEST_F(WeatherOverlayControllerTest, SnowballsOffEndsAHeldBallsHold) {
    controller->start();
    controller->setSnowballs(true);
    auto& scene = overlay(0).scene();
    testing::restBallOnGround(scene);
    controller->setSnow(0.3f); // wakes the overlay
    const auto& panel = *overlay(0).window();
    // Global bottom-left points: the ball's centre is 20 points above the left screen's bottom.
    server->moveMouse({400, 20});
    // The panel decides whether to take the mouse while the loop runs, so the pointer needs this
    // moment over the ball before the press.
    run(0.1);
    // If the panel still let the pointer through, the press would miss it and there would be no
    // hold to test.
    ASSERT_FALSE(panel.ignoresMouseEvents());
    server->mouseDown({400, 20});
    ASSERT_TRUE(overlay(0).holding());

    controller->setSnowballs(false);
    // Checked before the loop runs again: the hold, the grab and the cursor are cleared by the
    // setting itself, while the panel lets the pointer through only after the next run.
    EXPECT_FALSE(overlay(0).holding());
    EXPECT_EQ(overlay(0).lastGrab(), std::nullopt);
    EXPECT_EQ(server->cursor(), Cursor::arrow) << "no closed hand over nothing";
    run(0.1);
    EXPECT_TRUE(panel.ignoresMouseEvents());

    controller->setSnowballs(true);
    // Measured from the bottom of a screen 600 points high, y 300 is also 300 from the top, which
    // puts the pointer on the left edge of window 71 and away from where the ball lay.
    server->moveMouse({100, 300});
    run(0.1);
    EXPECT_TRUE(panel.ignoresMouseEvents()) << "clicks go through to the windows below";
}

TEST_F(WeatherOverlayControllerTest, LightningStrikesOnEveryScreenButOnlyTheFirstReports) {
    controller->start();
    int strikes = 0;
    controller->setOnStrike([&](const StrikeEvent&) { ++strikes; });
    controller->setLightningLevel(LightningLevel::medium);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(overlay(i).scene().lightning().level(), LightningLevel::medium);
        EXPECT_FLOAT_EQ(overlay(i).scene().lightning().targetIntensity(), 1);
    }
    // One listener serves all screens; if every scene carried the callback, it would hear of
    // strikes on each of them.
    EXPECT_TRUE(overlay(0).scene().lightning().onStrike);
    EXPECT_FALSE(overlay(1).scene().lightning().onStrike);
    controller->setLightningLevel(LightningLevel::off);
    EXPECT_FLOAT_EQ(overlay(1).scene().lightning().targetIntensity(), 0);
}

TEST_F(WeatherOverlayControllerTest, EnergyVerdictsCapAndSuspendEachScreen) {
    controller->start();
    controller->setSnow(1);
    struct Case {
        std::optional<int> userCap;
        PerformanceMode mode;
        std::optional<int> expected;
    };
    // The lower of the user's cap and the mode's limit wins: efficient mode turns 60 into 30 but
    // leaves 24, and also gives 30 when the user set none. Automatic mode adds no limit, so 60
    // stays 60 and no cap stays no cap.
    for (const auto& [userCap, mode, expected] :
         {Case{60, PerformanceMode::efficient, 30}, Case{24, PerformanceMode::efficient, 24},
          Case{std::nullopt, PerformanceMode::efficient, 30},
          Case{60, PerformanceMode::automatic, 60},
          Case{std::nullopt, PerformanceMode::automatic, std::nullopt}}) {
        controller->setFrameRateCap(userCap);
        // The mode is captured by value because the controller keeps the function after this round
        // of the loop has ended.
        controller->setEnergyInputs([mode](const Screen&) { return inputs(mode); });
        EXPECT_EQ(overlay(0).frameRateCap(), expected);
        EXPECT_EQ(overlay(1).frameRateCap(), expected);
    }
    // An empty function takes the verdicts away, leaving the user's cap alone in charge until the
    // next line removes that too.
    controller->setEnergyInputs({});
    controller->setFrameRateCap(std::nullopt);
    EXPECT_EQ(overlay(0).frameRateCap(), std::nullopt) << "no verdict and no cap";
    EXPECT_DOUBLE_EQ(overlay(0).link()->preferredFramesPerSecond(), 60);

    // The right screen's display sleeps: only it fades out, though nothing is suspended.
    controller->setEnergyInputs([](const Screen& screen) {
        return inputs(PerformanceMode::automatic, screen.displayID == 2u);
    });
    // This tells only of the controller's own switch; a screen suspended by its verdict shows in
    // its scene.
    EXPECT_FALSE(controller->isSuspended());
    EXPECT_FALSE(overlay(0).scene().isSuspended());
    EXPECT_TRUE(overlay(1).scene().isSuspended());
    controller->setSuspended(true);
    EXPECT_TRUE(overlay(0).scene().isSuspended());
    // The right screen loses its own reason to sleep here, so only the controller's switch can
    // still hold it suspended.
    controller->setEnergyInputs({});
    EXPECT_TRUE(overlay(1).scene().isSuspended()) << "suspended whatever the verdicts say";
    controller->setSuspended(false);
    EXPECT_FALSE(overlay(1).scene().isSuspended());
}

TEST_F(WeatherOverlayControllerTest, ALayoutChangeReplacesOnlyTheChangedDisplaysOverlay) {
    controller->start();
    controller->setSnow(1);
    run(3);
    // These shared pointers keep both overlays alive after the controller lets go of them, so that
    // a retired one can still be examined.
    const auto left = controller->overlays().at(0);
    const auto right = controller->overlays().at(1);
    const auto leftPiles = left->scene().context().piles;
    ASSERT_FALSE(leftPiles.isEmpty());

    auto screens = server->screens();
    // The display ID stays the same; the changed frame alone makes the layout key differ.
    screens[1].frame.width = 1024;
    screens[1].frame.height = 768;
    server->setScreens(screens); // posts the screen-parameters notification
    ASSERT_EQ(controller->overlays().size(), 2u);
    EXPECT_EQ(controller->overlays()[0], left) << "same display, same frame and scale";
    EXPECT_EQ(left->scene().context().piles, leftPiles) << "keeps its snow";
    EXPECT_NE(controller->overlays()[1], right);
    EXPECT_EQ(right->link(), nullptr) << "retired";
    EXPECT_FALSE(right->window()->isVisible());
    EXPECT_EQ(overlay(1).scene().context().size, (Float2{1024, 768}));
    EXPECT_FLOAT_EQ(overlay(1).scene().snow().targetIntensity(), 1);

    // Only the seed decides the starting random state, so the scene compared with can be 1 by 1.
    // This holds as long as the new overlay has not been run.
    EXPECT_EQ(overlay(1).scene().context().random,
              WeatherScene({1, 1}, WeatherOverlayController::kFirstSeed + 7919).context().random)
        << "the new overlay's seed follows its index";

    // A display left out of the weather loses its overlay; the other keeps its own.
    const auto rightNow = controller->overlays()[1];
    Displays::setWeatherOff({Displays::key({1, screens[0].uuid, screens[0].localizedName})});
    // The screens are unchanged; setting them again posts the notification that makes the
    // controller compare the layout anew.
    server->setScreens(screens);
    ASSERT_EQ(controller->overlays().size(), 1u);
    // The overlay moves from index 1 to index 0 and is still kept, because overlays are matched by
    // display and not by place.
    EXPECT_EQ(controller->overlays()[0], rightNow);
    EXPECT_FALSE(left->window()->isVisible());
}

TEST_F(WeatherOverlayControllerTest, WindowsThatCatchNothingStillHideTheGround) {
    // The left window reaches the bottom of the left screen.
    server->updateOtherWindow(71, [](OtherWindow& window) {
        window.info.bounds = Rect{100, 200, 300, 400};
    });
    controller->setRainLandsOnWindows(false);
    controller->setSnowLandsOnWindows(false);
    controller->start();
    // Rain wakes the overlays; idle ones do not have their surfaces refreshed.
    controller->setRain(1);
    run(0.1);
    auto& scene = overlay(0).scene();
    EXPECT_FALSE(surfaceOfWindow(scene, 71));
    EXPECT_FALSE(surfaceOfWindow(scene, 72));
    ASSERT_FALSE(scene.context().surfaces.empty());
    const auto& ground = scene.context().surfaces.back();
    EXPECT_EQ(ground.kind, Surface::Kind::ground);
    // The window covers x from 100 to 400: the ground at 250 lies behind it, and at 50 it is in
    // the open.
    EXPECT_TRUE(ground.isHidden(250));
    EXPECT_FALSE(ground.isHidden(50));

    // Rain still does not land on windows, so one of the two settings is enough to bring their
    // tops back.
    controller->setSnowLandsOnWindows(true);
    run(0.2);
    EXPECT_TRUE(surfaceOfWindow(scene, 71));
    EXPECT_FALSE(surfaceOfWindow(overlay(1).scene(), 71)) << "another screen's window";
    EXPECT_TRUE(surfaceOfWindow(overlay(1).scene(), 81));
}

TEST_F(WeatherOverlayControllerTest, IdleOverlaysCostNothingUntilASettingWakesThem) {
    controller->start();
    run(0.5);
    for (const auto& each : controller->overlays())
        EXPECT_TRUE(each->link()->isPaused());
    EXPECT_EQ(controller->surfaceTimer(), nullptr);
    // Starting may already have refreshed the surfaces, so the checks below compare with this
    // count and not with zero.
    const int refreshes = controller->surfaceRefreshCount();
    run(10);
    EXPECT_EQ(controller->surfaceRefreshCount(), refreshes);
    EXPECT_EQ(overlay(0).scene().context().time, 0);

    controller->setFrameRateCap(30);
    controller->setRain(0.6f);
    for (const auto& each : controller->overlays())
        EXPECT_FALSE(each->link()->isPaused());
    ASSERT_NE(controller->surfaceTimer(), nullptr);
    EXPECT_DOUBLE_EQ(controller->surfaceTimer()->interval(), 0.1);
    run(1);
    // One second at an interval of 0.1 s gives ten refreshes; one made at once by a setting may
    // come on top.
    EXPECT_GE(controller->surfaceRefreshCount() - refreshes, 10);

    // The rain stops; once every scene is idle the timer goes again.
    controller->setRain(0);
    // Drops already falling keep a scene busy after the rain is set to 0, so the wait is up to 20
    // s and ends as soon as the timer is gone.
    for (int i = 0; i < 20 && controller->surfaceTimer(); ++i)
        run(1);
    EXPECT_EQ(controller->surfaceTimer(), nullptr);
    for (const auto& each : controller->overlays())
        EXPECT_TRUE(each->link()->isPaused());
}

// Glass drops over the windows see the real screen through the capture of their display, and
// the screen stops being recorded as soon as refraction goes off.
TEST_F(WeatherOverlayControllerTest, DropsRefractTheCapturedScreenOnlyWhileRefractionIsOn) {
    controller->start();
    controller->setGlassDrops(true);
    controller->setRefraction(true);
    // The cast gives null if the overlay was handed another kind of capture.
    const auto capture = std::dynamic_pointer_cast<RefractionCapture>(overlay(0).capture());
    ASSERT_NE(capture, nullptr);
    EXPECT_FALSE(capture->isActive()) << "no drops yet: nothing captured";
    controller->setRain(1); // drops come with the rain
    for (int i = 0; i < 10 && overlay(0).scene().glass().drops().empty(); ++i)
        run(1);
    ASSERT_FALSE(overlay(0).scene().glass().drops().empty());
    // Capturing begins only once there is a drop, and the first frame then needs time to arrive
    // and become the renderer's backdrop.
    run(0.5);
    EXPECT_EQ(capture->displayID(), 1u);
    ASSERT_TRUE(capture->isCapturing());
    ASSERT_NE(capture->texture(), nullptr);
    EXPECT_EQ(overlay(0).renderer().backdrop(), capture->texture());
    EXPECT_EQ(capture->texture()->width(), 533) << "two thirds of 800 points";
    // Held here so that the stream can still be asked whether it stopped after the capture has let
    // go of it.
    const auto stream = capture->stream();

    controller->setRefraction(false);
    EXPECT_FALSE(capture->isActive());
    EXPECT_FALSE(stream->isCapturing());
    EXPECT_EQ(overlay(0).renderer().backdrop(), nullptr);
    // A frame already on its way when refraction went off would arrive during this second.
    run(1);
    EXPECT_EQ(overlay(0).renderer().backdrop(), nullptr) << "no late frame comes back";

    // Placing the weather behind the windows turns refraction off as well.
    controller->setRefraction(true);
    run(1);
    EXPECT_TRUE(capture->isCapturing());
    controller->setPlacement(WeatherPlacement::behindWindows);
    EXPECT_FALSE(capture->isActive());
}

TEST_F(WeatherOverlayControllerTest, StopRetiresEverythingAndStartBuildsAfresh) {
    controller->start();
    controller->setSnow(1);
    controller->setGlassDrops(true);
    controller->setRefraction(true);
    // A drop placed by hand saves waiting for rain; the capture needs both refraction and a drop,
    // and the next line makes the overlay look again at once.
    overlay(0).scene().glass().drops().push_back({});
    overlay(0).updateCapture();
    const auto capture = std::dynamic_pointer_cast<RefractionCapture>(overlay(0).capture());
    ASSERT_NE(capture, nullptr);
    run(0.2);
    ASSERT_TRUE(capture->isCapturing());
    // A copy of the list, which keeps the retired overlays alive. It also means that a new overlay
    // cannot take an old one's address, so the comparison after the restart is sound.
    const auto before = controller->overlays();

    controller->stop();
    EXPECT_FALSE(controller->isStarted());
    EXPECT_TRUE(controller->overlays().empty());
    EXPECT_EQ(controller->surfaceTimer(), nullptr);
    EXPECT_FALSE(capture->isActive());
    for (const auto& each : before) {
        EXPECT_FALSE(each->window()->isVisible());
        EXPECT_EQ(each->link(), nullptr);
    }
    server->setScreens(server->screens());
    EXPECT_TRUE(controller->overlays().empty()) << "no longer follows the screens";

    controller->start();
    ASSERT_EQ(controller->overlays().size(), 2u);
    EXPECT_NE(controller->overlays()[0], before[0]);
    // Settings belong to the controller and survive stop(), so the new overlay snows without being
    // told again.
    EXPECT_FLOAT_EQ(overlay(0).scene().snow().targetIntensity(), 1);
}

// Snow falls on two screens for 20 s: it piles up on the window tops, falls off a window that
// moves, and shows in the composite picture of the screen on the window's top edge.
TEST_F(WeatherOverlayControllerTest, SnowPilesUpOnWindowTopsOfTheVirtualDesktop) {
    controller->start();
    controller->setFrameRateCap(30);
    controller->setSnow(1);
    run(20);

    // Each pair names a screen's index and a window on it; every window of the desktop is covered.
    for (const auto& [screen, number] : {std::pair{0, 71}, std::pair{0, 72}, std::pair{1, 81}}) {
        const auto& scene = overlay(screen).scene();
        const auto top = surfaceOfWindow(scene, number);
        ASSERT_TRUE(top) << number;
        EXPECT_GT(scene.context().piles.meanHeight(*top), 2) << "snow on window " << number;
    }

    // In the left screen's picture the window's top edge is white with snow; the air above it
    // holds only a few flakes.
    CompositeRequest request;
    request.displayID = 1;
    const auto picture = server->composite(request);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 800);
    // Counts the white pixels of one row from x 120 to 379, which is 260 pixels, staying 20 clear
    // of the window's sides at 100 and 400. The window's own colour, 40, 50, 70, is far below the
    // threshold. At scale 1 pixels and points are the same.
    const auto whiteShare = [&](int y) {
        int white = 0;
        for (int x = 120; x < 380; ++x) {
            const auto pixel = picture->pixel(x, y);
            white += pixel.r > 170 && pixel.g > 170 && pixel.b > 170;
        }
        return white / 260.0;
    };
    // Row 198 is two pixels above the window's top at 200, where the pile lies; more than 156 of
    // the 260 pixels must be white. Row 120 is 80 pixels above the top.
    EXPECT_GT(whiteShare(198), 0.6) << "snow along the top edge";
    EXPECT_LT(whiteShare(120), 0.2) << "open air";

    const auto& scene = overlay(0).scene();
    // Taken before the move, as the surface and its pile change with the window.
    const float before = scene.context().piles.meanHeight(*surfaceOfWindow(scene, 71));
    server->updateOtherWindow(71, [](OtherWindow& window) {
        window.info.bounds = Rect{300, 260, 300, 200};
    });
    run(0.1); // the next surface refresh
    const auto moved = surfaceOfWindow(scene, 71);
    ASSERT_TRUE(moved);
    EXPECT_NEAR(moved->y, 260, 1) << "the top follows the window";
    // A pile with a mean height of 5, for example, must drop below 3; the little snow that falls
    // in 0.1 s does not make up for the loss.
    EXPECT_LT(scene.context().piles.meanHeight(*moved), before * 0.6) << "its snow was shaken off";
}

} // namespace
} // namespace tessaly
