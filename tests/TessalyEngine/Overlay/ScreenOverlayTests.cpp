/*
 * Drives weather overlays on a virtual desktop and checks the panel, mouse handling, snowball
 * throws, screen capture, frame rate and choice of CPU or GPU drawing. Time stands still until a
 * test advances the manual main loop, so a test changes the scene or the pointer, advances by
 * ticks of 1/120 s and then reads what the overlay did. An overlay with nothing to show pauses its
 * own link, so weather added after that has no effect on the panel until the link is woken.
 * Pointer positions are global with y upwards, while the scene measures y downwards from the top
 * of its screen.
 */
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"
#include "tests/TessalyEngine/Overlay/WeatherTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <variant>

namespace tessaly {
namespace {

using namespace platform;

// A virtual desktop on the shared main loop (made manual), where GPU frames complete.
class ScreenOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server runs on the manual loop, so windows, pointer and display link share one clock
        // that moves only when a test advances it.
        server = VirtualWindowServer::make(scope.loop(), centre);
        overlay = ScreenOverlay::make(server, server->screens().front(), 7);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // overlay without checking it for null.
        ASSERT_NE(overlay, nullptr) << "no sprite renderer on the default device";
        overlay->onActivityChange = [this] { ++activityChanges; };
    }

    // Runs the display link (120 Hz) for `seconds` and lets the frames complete.
    void run(double seconds) {
        // The seconds are simulated: 0.05 s gives about six ticks at 120 Hz, however long the
        // machine takes.
        scope.loop().advance(seconds);
        // Frames finish on the loop after the ticks that drew them, so a readback before this wait
        // could miss the newest one. The condition reads the GPU layer, which an overlay drawing
        // on the CPU may not have; the tests of such overlays advance the loop themselves.
        scope.loop().runUntil(
            [&] { return overlay->view()->metalLayer()->drawablesInFlight() == 0; });
    }

    // Wakes a paused overlay the way its controller does.
    void resume() {
        // Zero stands for no earlier tick, so the next step takes a fixed 1/60 s instead of
        // counting the whole pause as elapsed time.
        overlay->setLastTimestamp(0);
        overlay->link()->setPaused(false);
    }

    // Members are destroyed in reverse order, so the loop and the notification centre, which the
    // server was made with, outlive both the server and the overlay.
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server;
    std::shared_ptr<ScreenOverlay> overlay;
    int activityChanges = 0;
};

// Checks the window's settings before any weather, with weather, and after a change of placement,
// then the origin of an overlay on a second screen. Weather is set here without waking the link:
// no tick has run yet, so the overlay has not had the chance to pause itself.
TEST_F(ScreenOverlayTest, CoversItsScreenWithAClickThroughPanel) {
    const auto& window = *overlay->window();
    EXPECT_EQ(window.kind(), WindowKind::panel);
    EXPECT_EQ(window.styleMask(), 128u);
    EXPECT_EQ(window.level(), 23);
    EXPECT_EQ(window.collectionBehavior(), 337u);
    EXPECT_TRUE(window.ignoresMouseEvents());
    EXPECT_FALSE(window.isOpaque());
    EXPECT_FALSE(window.hasShadow());
    EXPECT_EQ(window.frame(), server->screens().front().frame);
    // The key holds the display's ID, its frame in points and its scale. The scale stays 2 here,
    // although the drawable is later held to 1.5 pixels per point.
    EXPECT_EQ(overlay->layoutKey(), (ScreenLayoutKey{1, {0, 0, 1512, 982}, 2}));
    EXPECT_EQ(overlay->view()->pointerTarget(), overlay);
    const auto& drawable = *overlay->view()->metalLayer();
    EXPECT_FALSE(window.isVisible()) << "without weather the panel waits off the screen";
    EXPECT_EQ(drawable.drawableWidth(), 1);

    // Weather comes: the panel shows, its drawable of the screen's size (scale 2 is held to 1.5
    // pixels per point).
    overlay->scene().snow().setTargetIntensity(1);
    scope.loop().advance(1.0 / 30);
    EXPECT_TRUE(window.isVisible());
    // 1512 x 1.5 = 2268 and 982 x 1.5 = 1473; at the screen's full scale the width would be 3024.
    EXPECT_EQ(drawable.drawableWidth(), 2268);
    EXPECT_EQ(drawable.drawableHeight(), 1473);

    overlay->setPlacement(WeatherPlacement::behindWindows);
    EXPECT_EQ(window.level(), WindowLevel::kDesktop + 1);
    // The value drops from 337 to 81, a difference of 256, so the placement changes the collection
    // behaviour as well as the level.
    EXPECT_EQ(window.collectionBehavior(), 81u);
    overlay->setPlacement(WeatherPlacement::overWindows);
    EXPECT_EQ(window.level(), 23);

    // A second screen right of the first, its bottom 200 points below the first's.
    auto second = server->screens().front();
    second.displayID = 2;
    // The copy still carries the first screen's identity, so both its ID and its uuid are replaced
    // to make it a different screen.
    second.uuid.clear();
    second.frame = {1512, -200, 1920, 1080};
    server->setScreens({server->screens().front(), second});
    const auto right = ScreenOverlay::make(server, second, 8);
    // Origins count downwards from the first screen's top, at 982. The second screen's top lies at
    // -200 + 1080 = 880, so its origin is 982 - 880 = 102 points down.
    EXPECT_EQ(right->origin(), (Point{1512, 982 - 880}));
    EXPECT_EQ(overlay->origin(), (Point{0, 0}));
}

// Follows an overlay from idle to snowing. The pause has to come from the overlay itself, and
// waking it must not count the paused time as a step.
TEST_F(ScreenOverlayTest, IdleSceneShowsOneClearFrameAndPausesUntilResumed) {
    ASSERT_TRUE(overlay->scene().isIdle());
    run(0.05);
    EXPECT_TRUE(overlay->link()->isPaused());
    // About six ticks fit into 0.05 s, yet the callback ran once: going idle is reported as a
    // change, not on each idle tick.
    EXPECT_EQ(activityChanges, 1);
    EXPECT_TRUE(overlay->clearedWhileIdle());
    const auto& drawable = *overlay->view()->metalLayer();
    const auto shown = drawable.readBack();
    ASSERT_EQ(shown.width(), 1) << "the idle panel holds a 1 x 1 drawable";
    EXPECT_EQ(shown.pixel(0, 0), (Rgba8{0, 0, 0, 0}));
    EXPECT_EQ(overlay->scene().context().time, 0) << "nothing stepped";
    EXPECT_FALSE(overlay->window()->isVisible()) << "no weather runs: the panel leaves the screen";

    // Snow falls: the controller resumes the link; the first step is 1/60 s, then the link's
    // own interval, and the full drawable comes back.
    overlay->scene().snow().setTargetIntensity(1);
    resume();
    scope.loop().advance(1.0 / 120);
    EXPECT_FLOAT_EQ(overlay->scene().context().time, 1.0f / 60);
    scope.loop().advance(1.0 / 120);
    EXPECT_FLOAT_EQ(overlay->scene().context().time, 1.0f / 60 + 1.0f / 120);
    EXPECT_FALSE(overlay->clearedWhileIdle());
    EXPECT_EQ(drawable.drawableWidth(), 2268);
    EXPECT_TRUE(overlay->window()->isVisible());
    run(1.0);
    EXPECT_FALSE(overlay->sprites().empty());
    const auto frame = drawable.readBack();
    ASSERT_EQ(frame.width(), 2268);
    bool drawn = false;
    // Looking at one pixel in nine is enough to find a flake, and the loops end at the first pixel
    // that is not transparent.
    for (int y = 0; y < frame.height() && !drawn; y += 3)
        for (int x = 0; x < frame.width() && !drawn; x += 3)
            drawn = frame.pixel(x, y).a > 0;
    EXPECT_TRUE(drawn) << "snowflakes on the panel";
    // Still the one call from going idle: waking the link from outside and snowing for a second
    // add none.
    EXPECT_EQ(activityChanges, 1);
}

// Takes one snowball through hover, grab, drag and release, then checks the cases where the panel
// must let the mouse through. Hovering is judged on a tick, hence the run of 1/120 s after each
// move, while pressing and releasing take effect at once.
TEST_F(ScreenOverlayTest, PanelTakesTheMouseOnlyOverSomethingToGrab) {
    auto& scene = overlay->scene();
    const Float2 size = scene.context().size;
    scene.snowballs().setEnabled(true);
    testing::restBallOnGround(scene);
    const auto& window = *overlay->window();
    // Global bottom-left points: the ball's centre is 20 points above the screen's bottom.
    const Point overBall{400, 20};
    const Point empty{1000, 800};

    server->moveMouse(overBall);
    run(1.0 / 120);
    EXPECT_FALSE(window.ignoresMouseEvents());
    EXPECT_EQ(server->cursor(), Cursor::openHand);
    // Only around what can be grabbed: the ball's area holds the pointer, the empty sky does not.
    ASSERT_TRUE(window.mouseAreas());
    // Mouse areas are in the panel's own points with y downwards, so the global point is flipped
    // first: 20 points above the bottom of a screen 982 high becomes y = 962.
    const auto inArea = [&](Point global) {
        const Point local{global.x, size.y - global.y};
        return std::any_of(window.mouseAreas()->begin(), window.mouseAreas()->end(),
                           [&](const Rect& area) { return area.contains(local); });
    };
    EXPECT_TRUE(inArea(overBall));
    EXPECT_FALSE(inArea(empty));

    server->mouseDown(overBall);
    EXPECT_TRUE(overlay->holding());
    EXPECT_EQ(server->cursor(), Cursor::closedHand);
    server->dragMouse({500, 300});
    run(1.0 / 120);
    EXPECT_FALSE(window.ignoresMouseEvents()) << "held: the panel keeps the mouse";
    // An empty optional means that no areas limit the panel. A fast drag can leave the ball's old
    // area, and the panel has to go on getting the events.
    EXPECT_FALSE(window.mouseAreas()) << "all of it while dragging";
    ASSERT_EQ(scene.snowballs().count(), 1);
    // The ball started near x = 400 and the pointer went to 500, so anything past 450 shows that
    // it followed without demanding that it caught up within one tick.
    EXPECT_GT(scene.snowballs().balls()[0].center.x, 450) << "dragged along";
    server->mouseUp({500, 300});
    EXPECT_FALSE(overlay->holding());
    EXPECT_EQ(overlay->lastGrab(), std::nullopt);
    EXPECT_EQ(server->cursor(), Cursor::arrow) << "the closed hand does not stick";

    server->moveMouse(empty);
    run(1.0 / 120);
    EXPECT_TRUE(window.ignoresMouseEvents());
    EXPECT_EQ(server->cursor(), Cursor::arrow);

    // Behind the windows, or with snowballs off, the panel never takes the mouse.
    run(3);
    ASSERT_GE(scene.snowballs().count(), 1);
    // Copied by value, since the ball may move or leave the list during the runs below.
    const Float2 resting = scene.snowballs().balls()[0].center;
    const Point overResting{resting.x, size.y - resting.y};
    overlay->setPlacement(WeatherPlacement::behindWindows);
    server->moveMouse(overResting);
    run(1.0 / 120);
    EXPECT_TRUE(window.ignoresMouseEvents());
    overlay->setPlacement(WeatherPlacement::overWindows);
    // The pointer has not moved since the placement changed, so the tick alone must find the ball
    // under it again.
    run(1.0 / 120);
    EXPECT_FALSE(window.ignoresMouseEvents()) << "the ball is still there";
    scene.snowballs().setEnabled(false);
    scene.snow().setTargetIntensity(1); // keep the scene going without balls
    run(1.0 / 120);
    EXPECT_TRUE(window.ignoresMouseEvents());
}

// Time passes only between the pointer events, so the overlay has to take the throw's speed from
// the clock. Reading the time once per event, or assuming a fixed interval, would fail the upper
// bound.
TEST_F(ScreenOverlayTest, ThrowSpeedFollowsTheRealTimeBetweenPointerEvents) {
    auto& scene = overlay->scene();
    scene.snowballs().setEnabled(true);
    testing::restBallOnGround(scene);

    // Lift the ball well above the snow, then move it 60 points sideways in half a second:
    // 120 points a second. Taking each drag as 1/60 s would make it 3600 and hurl the ball.
    server->moveMouse({400, 20});
    run(1.0 / 120); // over the ball, the panel takes the mouse
    server->mouseDown({400, 20});
    ASSERT_TRUE(overlay->holding());
    scope.loop().advance(0.5);
    server->dragMouse({400, 300});
    scope.loop().advance(0.5);
    server->dragMouse({460, 300});
    // The release comes at the same place and the same moment as the last drag, so it adds neither
    // distance nor time and the throw rests on the drags before it.
    server->mouseUp({460, 300});
    ASSERT_EQ(scene.snowballs().count(), 1);
    const auto& thrown = scene.snowballs().balls()[0];
    ASSERT_TRUE(std::holds_alternative<Snowballs::Falling>(thrown.state));
    EXPECT_GT(thrown.velocity.x, 0);
    // The pointer moved at 120 points a second; the bound of 100 also requires the throw to be
    // slower than the pointer.
    EXPECT_LT(thrown.velocity.x, 100) << "a gentle drag makes a gentle throw";
}

// A capture that records what is asked of it.
struct RecordingCapture : ScreenOverlay::Capture {
    void start() override {
        // Each call counts, also while already active, so a test can tell repeated requests from a
        // single one.
        ++starts;
        active = true;
    }
    void stop() override {
        ++stops;
        active = false;
    }
    bool isActive() const override { return active; }
    int starts = 0;
    int stops = 0;
    bool active = false;
};

// Follows one capture through its life: made when refraction is switched on with a drop on the
// glass, asked to start again while drops remain, stopped three seconds after the last one, and
// started anew by the next drop.
TEST_F(ScreenOverlayTest, CapturesTheScreenWhileDropsNeedItAndThreeSecondsMore) {
    std::shared_ptr<RecordingCapture> capture;
    std::vector<std::uint32_t> madeFor;
    overlay->setCaptureMaker([&](std::uint32_t displayID, const std::shared_ptr<GpuDevice>&) {
        madeFor.push_back(displayID);
        // The test keeps the same object that the overlay receives, so it can hand in frames and
        // read the counts.
        capture = std::make_shared<RecordingCapture>();
        return capture;
    });
    auto& scene = overlay->scene();
    scene.snow().setTargetIntensity(1); // keeps the scene animating once the glass is dry
    GlassDropsEffect::Drop drop;
    drop.position = {300, 300};
    drop.radius = 12;
    // The long life keeps the drop on the glass during the run below, so it is clearing the list
    // that dries the glass.
    drop.life = 1000;
    drop.opacity = 1;
    scene.glass().drops().push_back(drop);

    overlay->setRefraction(true);
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(madeFor, (std::vector<std::uint32_t>{1}));
    // No tick has run yet: switching refraction on with a drop present starts the capture
    // directly.
    EXPECT_EQ(capture->starts, 1);

    auto texture = overlay->renderer().device()->makeTexture(
        TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, 4, 4, false));
    capture->onFrame(texture);
    EXPECT_EQ(overlay->renderer().backdrop(), texture);
    run(0.5);
    EXPECT_GT(capture->starts, 1) << "asked every tick; starting again is harmless";

    scene.glass().drops().clear();
    // The two runs sit either side of the limit: 2.9 s leaves the capture going, and 2.9 + 0.2 =
    // 3.1 s has passed it.
    run(2.9);
    EXPECT_TRUE(capture->active) << "still capturing 2.9 s after the last drop";
    EXPECT_EQ(capture->stops, 0);
    run(0.2);
    EXPECT_EQ(capture->stops, 1);
    EXPECT_EQ(overlay->renderer().backdrop(), nullptr);
    run(1);
    // Another dry second brings no second stop, so the overlay stops a running capture once and
    // not on each tick.
    EXPECT_EQ(capture->stops, 1);
    EXPECT_EQ(madeFor.size(), 1u) << "one capture per overlay";

    // Refraction switched off stops a running capture at once; frames then no longer land.
    scene.glass().drops().push_back(drop);
    run(1.0 / 120);
    EXPECT_TRUE(capture->active);
    overlay->setRefraction(false);
    EXPECT_FALSE(capture->active);
    // A frame that arrives after the stop must be dropped, or the renderer would go on refracting
    // an old picture of the screen.
    capture->onFrame(texture);
    EXPECT_EQ(overlay->renderer().backdrop(), nullptr);
}

// A drop and refraction together are enough to make a capture in the test above, so the zero here
// comes from the missing display ID alone. The layout key then uses 0 in its place.
TEST_F(ScreenOverlayTest, ScreenWithoutDisplayIdGetsNoCapture) {
    auto screen = server->screens().front();
    screen.displayID.reset();
    const auto unnumbered = ScreenOverlay::make(server, screen, 9);
    int made = 0;
    unnumbered->setCaptureMaker([&](std::uint32_t, const std::shared_ptr<GpuDevice>&) {
        ++made;
        return std::make_shared<RecordingCapture>();
    });
    unnumbered->scene().glass().drops().push_back({});
    unnumbered->setRefraction(true);
    EXPECT_EQ(made, 0);
    EXPECT_EQ(unnumbered->capture(), nullptr);
    EXPECT_EQ(unnumbered->layoutKey().displayID, 0u);
}

TEST_F(ScreenOverlayTest, FrameRateCapLowersTheLinkOnlyWhenItChanges) {
    auto& link = *overlay->link();
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 120);
    overlay->setFrameRateCap(60);
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 60);
    // 90 is a marker set behind the overlay's back: if setting the same cap of 60 wrote to the
    // link again, the marker would be lost.
    link.setPreferredFramesPerSecond(90);
    overlay->setFrameRateCap(60);
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 90) << "the same cap does not touch it";
    overlay->setFrameRateCap(10);
    // A cap of 10 is raised to 30, the lowest rate the link is given here.
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 30);
    overlay->setFrameRateCap(std::nullopt);
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 120);
}

TEST_F(ScreenOverlayTest, RetiringStopsEverythingAndNoDeviceMakesNoOverlay) {
    std::shared_ptr<RecordingCapture> capture;
    overlay->setCaptureMaker([&](std::uint32_t, const std::shared_ptr<GpuDevice>&) {
        capture = std::make_shared<RecordingCapture>();
        return capture;
    });
    overlay->scene().glass().drops().push_back({});
    overlay->setRefraction(true);
    // Held separately because the overlay drops its link on retiring, and the test still has to
    // see that the link was invalidated.
    auto link = overlay->link();
    overlay->retire();
    EXPECT_EQ(capture->stops, 1);
    EXPECT_FALSE(link->isValid());
    EXPECT_EQ(overlay->link(), nullptr);
    EXPECT_FALSE(overlay->window()->isVisible());

    // The fault lasts as long as this object, so it comes last, after everything that needs a
    // device.
    GpuFaultScope faults({.noDevice = true});
    EXPECT_EQ(ScreenOverlay::make(server, server->screens().front(), 1), nullptr);
}

// Where CPU frames are preferred the panel shows a pixel layer drawn on the CPU, with no GPU
// layer at all, until drops refract the screen; it shrinks to a pixel while idle.
// The panel waits off the screen until weather comes, also where the drawing changed hands
// (refracting drops take the GPU from the CPU) before the first weather.
TEST_F(ScreenOverlayTest, ThePanelShowsWithItsFirstWeatherWhateverDrawsIt) {
    ::setenv("TESSALY_WEATHER_SPRITES", "cpu", 1);
    const auto cpu = ScreenOverlay::make(server, server->screens().front(), 9);
    ::unsetenv("TESSALY_WEATHER_SPRITES");
    ASSERT_NE(cpu, nullptr);
    EXPECT_FALSE(cpu->window()->isVisible());
    // Refraction alone moves the drawing to the GPU, even with no drop on the glass; the new layer
    // must not bring the panel onto the screen.
    cpu->setRefraction(true);
    ASSERT_FALSE(cpu->drawsOnCpu());
    scope.loop().advance(0.05);
    EXPECT_FALSE(cpu->window()->isVisible()) << "no weather yet";
    cpu->scene().snow().setTargetIntensity(1);
    // The overlay has been idle for several ticks, so it is woken with the same two calls that
    // resume() makes for the fixture's overlay.
    cpu->setLastTimestamp(0);
    cpu->link()->setPaused(false);
    scope.loop().advance(0.1);
    EXPECT_TRUE(cpu->window()->isVisible());
    EXPECT_EQ(cpu->view()->metalLayer()->drawableWidth(), 2268);
}

TEST_F(ScreenOverlayTest, DrawsOnTheCpuWhereCpuFramesArePreferredButForRefraction) {
    ::setenv("TESSALY_WEATHER_SPRITES", "cpu", 1);
    // The variable is set only while the overlay is made. The overlay still returns to the CPU
    // after refraction ends further down, so the choice is kept from here.
    const auto cpu = ScreenOverlay::make(server, server->screens().front(), 9);
    ::unsetenv("TESSALY_WEATHER_SPRITES");
    ASSERT_NE(cpu, nullptr);
    const auto& view = *cpu->view();
    EXPECT_TRUE(cpu->drawsOnCpu());
    EXPECT_EQ(view.metalLayer(), nullptr) << "no GPU layer";
    const auto pixels = view.pixelLayer();
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->width(), 1) << "no weather yet: no screen-sized picture";
    const auto& shown = cpu->window()->contentLayer()->sublayers().front()->contents();
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<PixelLayer>>(shown));
    EXPECT_EQ(std::get<std::shared_ptr<PixelLayer>>(shown), pixels);

    scope.loop().advance(0.05);
    EXPECT_TRUE(cpu->clearedWhileIdle());
    EXPECT_EQ(pixels->width(), 1) << "the idle panel holds a 1 x 1 picture";

    cpu->scene().snow().setTargetIntensity(1);
    cpu->setLastTimestamp(0);
    cpu->link()->setPaused(false);
    scope.loop().advance(1.0);
    ASSERT_EQ(pixels->width(), 2268);
    const auto frames = pixels->presentedFrames();
    // One second holds about 120 ticks; the bound of 100 leaves room for a few that present
    // nothing.
    EXPECT_GT(frames, 100u);
    // A separate drawing of the current sprites at 1.5 pixels per point must equal the panel's
    // picture exactly, although the panel was drawn frame after frame.
    const auto expected = SoftwareSpriteRenderer::renderImage(cpu->sprites(), cpu->scene().context().size, 1.5f, {0, 0, 0, 0});
    ASSERT_TRUE(expected);
    EXPECT_TRUE(pixels->pixels() == *expected) << "the panel shows the scene's sprites";

    cpu->setRefraction(true);
    EXPECT_FALSE(cpu->drawsOnCpu());
    ASSERT_NE(view.metalLayer(), nullptr);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<DrawableLayer>>(
        cpu->window()->contentLayer()->sublayers().front()->contents()));
    scope.loop().advance(0.1);
    scope.loop().runUntil([&] { return view.metalLayer()->drawablesInFlight() == 0; });
    // The count was taken before the switch, so equality shows that no CPU frame was presented
    // alongside the GPU's.
    EXPECT_EQ(pixels->presentedFrames(), frames) << "the GPU draws while drops refract";
    EXPECT_EQ(view.metalLayer()->drawableWidth(), 2268);

    cpu->setRefraction(false);
    EXPECT_TRUE(cpu->drawsOnCpu());
    scope.loop().advance(0.1);
    EXPECT_GT(pixels->presentedFrames(), frames);
    EXPECT_EQ(view.metalLayer()->drawableWidth(), 1) << "the GPU layer lets its frames go";
    cpu->retire();
}

} // namespace
} // namespace tessaly
