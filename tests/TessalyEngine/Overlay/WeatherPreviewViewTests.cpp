#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tessaly {
namespace {

using namespace platform;

// A 640 x 480 preview filling a window on the default virtual screen (120 Hz, scale 2).
class WeatherPreviewViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        preview = WeatherPreviewView::make({640, 480}, server);
        ASSERT_NE(preview->renderer(), nullptr) << "no sprite renderer on the default device";
        preview->install(window);
        window->makeKeyAndOrderFront();
    }

    // Runs the display link for `seconds` and lets the frames complete.
    void run(double seconds) {
        scope.loop().advance(seconds);
        scope.loop().runUntil(
            [&] { return preview->overlay()->metalLayer()->drawablesInFlight() == 0; });
    }

    // A point of the view (top-left points) as a global bottom-left point of the window server.
    Point global(Point inView) const { return {100 + inView.x, 100 + 480 - inView.y}; }

    // A ball resting on the ground, at logical x.
    void placeBall(float x) {
        auto& scene = preview->scene();
        const float ground = scene.context().size.y;
        Snowballs::Ball ball;
        ball.id = 1;
        ball.radius = 20;
        ball.center = {x, ground - 20};
        ball.state = Snowballs::Resting{SurfaceBuilder::groundID, x};
        scene.snowballs().balls().push_back(ball);
    }

    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<Window> window =
        std::make_shared<Window>(server, Rect{100, 100, 640, 480}, WindowStyle::kTitled);
    std::shared_ptr<WeatherPreviewView> preview;
};

TEST_F(WeatherPreviewViewTest, IsOneLabelledPictureForAssistiveTechnology) {
    const auto element = preview->accessibilityElement();
    EXPECT_EQ(element.label,
              "Preview of the weather over a sample desktop. Drag the sample window to move it.");
    EXPECT_TRUE(element.hasTrait(platform::AccessibilityTraits::image));
    EXPECT_EQ(element.frame, (platform::Rect{0, 0, 640, 480}));
    EXPECT_TRUE(element.children.empty());
}

TEST_F(WeatherPreviewViewTest, SimulatesADesktop1280PointsWide) {
    EXPECT_EQ(preview->logicalSize(), (Float2{1280, 960}));
    EXPECT_EQ(preview->desktop().logicalSize(), (Float2{1280, 960}));
    EXPECT_EQ(preview->foreground().windowRect(), preview->desktop().windowRect());
    const auto& layers = preview->layer()->sublayers();
    ASSERT_EQ(layers.size(), 3u);
    EXPECT_EQ(layers[0], preview->desktopLayer());
    EXPECT_EQ(layers[1], preview->overlayLayer());
    EXPECT_EQ(layers[2], preview->foregroundLayer());
    EXPECT_TRUE(preview->foregroundLayer()->isHidden()) << "over the windows nothing is in front";

    // Over the windows the sample window's top, the Dock's top and the ground catch weather.
    const auto& surfaces = preview->scene().context().surfaces;
    ASSERT_EQ(surfaces.size(), 3u);
    EXPECT_EQ(surfaces[0].kind, Surface::Kind::window);
    EXPECT_EQ(surfaces[1].kind, Surface::Kind::dock);
    EXPECT_EQ(surfaces[2].id, SurfaceBuilder::groundID);

    // Pointer positions are doubled: a drag of 10 view points moves the window 20 logical ones.
    const ScreenRect start = preview->desktop().windowRect();
    const Point inside{start.x / 2 + 5, start.y / 2 + 5};
    preview->mouseDown(inside, 1);
    preview->mouseDragged({inside.x + 10, inside.y + 10}, 1.1);
    preview->mouseUp({inside.x + 10, inside.y + 10}, 1.2);
    EXPECT_FLOAT_EQ(preview->desktop().windowRect().x, start.x + 20);
    EXPECT_FLOAT_EQ(preview->desktop().windowRect().y, start.y + 20);
    EXPECT_TRUE(preview->desktop().windowPlaced());
    EXPECT_EQ(preview->foreground().windowRect(), preview->desktop().windowRect());
    EXPECT_FLOAT_EQ(preview->scene().context().surfaces[0].y, start.y + 20)
        << "the top moved along";

    // A resize keeps the dragged window where it is, clamped anew.
    preview->setSize({320, 240});
    EXPECT_EQ(preview->logicalSize(), (Float2{1280, 960}));
    EXPECT_FLOAT_EQ(preview->desktop().windowRect().x, start.x + 20);
}

// The weather's drawable follows the scale of the preview's own window, not the main screen's.
TEST_F(WeatherPreviewViewTest, WeatherIsDrawnAtTheScaleOfItsWindow) {
    const auto& drawable = *preview->overlay()->metalLayer();
    EXPECT_EQ(drawable.drawableWidth(), 960) << "scale 2 held to 1.5 pixels per point";
    auto plain = server->screens().front();
    plain.displayID = 2;
    plain.uuid.clear();
    plain.localizedName = "Plain";
    plain.frame = plain.visibleFrame = {1512, 0, 1280, 800};
    plain.backingScaleFactor = 1;
    server->setScreens({server->screens().front(), plain});
    const auto other = std::make_shared<Window>(server, Rect{1600, 100, 640, 480});
    preview->install(other);
    other->makeKeyAndOrderFront();
    EXPECT_EQ(drawable.drawableWidth(), 640);
    EXPECT_EQ(drawable.drawableHeight(), 480);
    other->setFrameOrigin({100, 100}); // onto the main screen
    EXPECT_EQ(drawable.drawableWidth(), 960);
}

TEST_F(WeatherPreviewViewTest, DraggingKeepsTheSampleWindowReachable) {
    const ScreenRect start = preview->desktop().windowRect();
    const Point inside{start.x / 2 + 5, start.y / 2 + 5};
    struct Case {
        Point to;
        float x, y;
    };
    // Far left: 80 logical points stay; far down: the title bar stops 60 above the bottom;
    // far up: 30 below the top; far right: 80 points from the right edge.
    for (const auto& [to, x, y] :
         {Case{{-2000, inside.y}, 80 - 440, start.y}, Case{{inside.x, 5000}, start.x, 960 - 60},
          Case{{inside.x, -5000}, start.x, 30}, Case{{5000, inside.y}, 1280 - 80, start.y}}) {
        preview->mouseDown(inside, 1);
        preview->mouseDragged(to, 1.1);
        EXPECT_FLOAT_EQ(preview->desktop().windowRect().x, x) << to.x << ", " << to.y;
        EXPECT_FLOAT_EQ(preview->desktop().windowRect().y, y) << to.x << ", " << to.y;
        // Back to where it started, for the next case.
        preview->mouseDragged(inside, 1.2);
        preview->mouseUp(inside, 1.3);
        ASSERT_EQ(preview->desktop().windowRect(), start);
    }

    // A press outside the window, or with the window hidden, drags nothing.
    preview->mouseDown({2, 2}, 2);
    preview->mouseDragged({200, 200}, 2.1);
    preview->mouseUp({200, 200}, 2.2);
    EXPECT_EQ(preview->desktop().windowRect(), start);
}

// Through the window server's events, as a person would use it.
TEST_F(WeatherPreviewViewTest, APressOnASnowballRollsItInsteadOfDraggingTheWindow) {
    preview->setSnowballs(true);
    const ScreenRect window = preview->desktop().windowRect();
    // A ball on the ground right under the window's left part (the window does not reach down).
    placeBall(window.x + 100);
    const auto& ball = preview->scene().snowballs().balls()[0];
    const Point onBall{ball.center.x / 2, ball.center.y / 2};

    server->moveMouse(global(onBall));
    EXPECT_EQ(server->cursor(), Cursor::openHand);
    server->moveMouse(global({1, 1}));
    EXPECT_EQ(server->cursor(), Cursor::arrow);

    server->mouseDown(global(onBall));
    EXPECT_EQ(server->cursor(), Cursor::closedHand);
    EXPECT_FALSE(preview->link()->isPaused()) << "a press wakes the preview";
    // 50 view points (100 logical) in 0.05 s: the throw follows the real time between events,
    // not an assumed 1/60 s.
    scope.loop().advance(0.05);
    server->dragMouse(global({onBall.x + 50, onBall.y}));
    EXPECT_NEAR(preview->scene().snowballs().pointerVelocity().x, 0.4f * 100 / 0.05f, 1);
    server->mouseUp(global({onBall.x + 50, onBall.y}));
    EXPECT_EQ(server->cursor(), Cursor::openHand);
    EXPECT_EQ(preview->desktop().windowRect(), window) << "the window stayed";
    EXPECT_FALSE(preview->desktop().windowPlaced());

    // Pressing the sample window itself drags it.
    const Point onWindow{window.x / 2 + 40, window.y / 2 + 40};
    server->mouseDown(global(onWindow));
    server->dragMouse(global({onWindow.x + 30, onWindow.y}));
    server->mouseUp(global({onWindow.x + 30, onWindow.y}));
    EXPECT_FLOAT_EQ(preview->desktop().windowRect().x, window.x + 60);

    // Behind the windows the ball cannot be grabbed: snowballs are off there.
    preview->setPlacement(WeatherPlacement::behindWindows);
    EXPECT_FALSE(preview->scene().snowballs().enabled());
    EXPECT_EQ(preview->scene().snowballs().count(), 0);
}

TEST_F(WeatherPreviewViewTest, BehindTheWindowsWeatherFallsToTheBottomOnly) {
    preview->setGlassDrops(true);
    preview->setSnowman(true);
    preview->setSnowballs(true);
    preview->setRainLandsOnWindows(false);
    preview->setFrameRateCap(30);
    preview->setSnow(1);
    run(8);
    ASSERT_FALSE(preview->scene().context().piles.isEmpty());

    preview->setPlacement(WeatherPlacement::behindWindows);
    auto& scene = preview->scene();
    EXPECT_TRUE(scene.context().piles.isEmpty()) << "the snow lying about vanishes";
    ASSERT_EQ(scene.context().surfaces.size(), 1u);
    EXPECT_EQ(scene.context().surfaces[0].id, SurfaceBuilder::groundID);
    EXPECT_FLOAT_EQ(scene.context().surfaces[0].y, 960);
    EXPECT_FLOAT_EQ(scene.glass().targetIntensity(), 0);
    EXPECT_FALSE(scene.snow().snowmanEnabled());
    EXPECT_FALSE(scene.snowballs().enabled());
    EXPECT_TRUE(scene.rain().landsOnWindows());
    EXPECT_FALSE(preview->foregroundLayer()->isHidden()) << "window and Dock in front";
    EXPECT_NE(preview->foregroundLayer()->contents().index(), 0u) << "drawn as it comes to show";
    EXPECT_EQ(preview->desktop().part(), MockDesktopView::Part::background);

    preview->setPlacement(WeatherPlacement::overWindows);
    EXPECT_FLOAT_EQ(scene.glass().targetIntensity(), 1);
    EXPECT_TRUE(scene.snowballs().enabled());
    EXPECT_FALSE(scene.rain().landsOnWindows());
    EXPECT_TRUE(preview->foregroundLayer()->isHidden());
    EXPECT_EQ(preview->foregroundLayer()->contents().index(), 0u) << "no picture kept for a hidden layer";
    EXPECT_EQ(preview->desktop().part(), MockDesktopView::Part::all);
}

TEST_F(WeatherPreviewViewTest, LinkRunsAtTheCappedRateAndPausesWhenIdleOrHidden) {
    const auto& link = *preview->link();
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 120);
    preview->setFrameRateCap(24);
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 30);
    preview->setFrameRateCap(60);
    EXPECT_DOUBLE_EQ(link.preferredFramesPerSecond(), 60);

    // Nothing to show: one clearing frame, then the link pauses.
    run(0.1);
    EXPECT_TRUE(preview->clearedWhileIdle());
    EXPECT_TRUE(link.isPaused());
    EXPECT_EQ(preview->framesPerSecond(), 0);

    preview->setRain(0.8f);
    EXPECT_FALSE(link.isPaused());
    run(2);
    EXPECT_NEAR(preview->framesPerSecond(), 60, 2);
    EXPECT_GT(preview->particleCount(), 0);

    preview->setPaused(true);
    EXPECT_EQ(preview->framesPerSecond(), 0);
    EXPECT_TRUE(link.isPaused());
    preview->setPaused(true);
    const float time = preview->scene().context().time;
    run(1);
    EXPECT_EQ(preview->scene().context().time, time) << "paused: the scene keeps its state";
    preview->setPaused(false);
    run(1.0 / 60);
    EXPECT_NEAR(preview->scene().context().time, time + 1.0f / 60, 1e-5)
        << "the first step after a pause";
    run(1);
    EXPECT_NEAR(preview->framesPerSecond(), 60, 2);

    // Out of the window: no link; back in: a new one.
    preview->setWindow(nullptr);
    EXPECT_EQ(preview->link(), nullptr);
    preview->setWindow(window);
    EXPECT_NE(preview->link(), nullptr);
}

TEST_F(WeatherPreviewViewTest, WithoutTheDesktopOnlyTheWeatherShows) {
    preview->setRefraction(true);
    preview->setGlassDrops(true);
    EXPECT_NE(preview->renderer()->backdrop(), nullptr) << "drops refract the sample desktop";
    const auto backdrop = preview->renderer()->backdrop();

    // The same wallpaper object changes nothing; another one redraws and renews the backdrop.
    auto wallpaper = std::make_shared<Bitmap>(64, 48);
    wallpaper->fill(Rgba8{200, 30, 30, 255});
    preview->setWallpaper(wallpaper);
    const auto afterWallpaper = preview->renderer()->backdrop();
    EXPECT_NE(afterWallpaper, backdrop);
    preview->setWallpaper(wallpaper);
    EXPECT_EQ(preview->renderer()->backdrop(), afterWallpaper);

    preview->setShowsDesktop(false);
    EXPECT_TRUE(preview->desktopLayer()->isHidden());
    EXPECT_TRUE(preview->foregroundLayer()->isHidden());
    EXPECT_FALSE(preview->showsSampleWindow());
    EXPECT_FALSE(preview->showsDesktopChrome());
    EXPECT_EQ(preview->renderer()->backdrop(), nullptr);
    EXPECT_EQ(preview->desktopLayer()->contents().index(), 0u) << "no picture kept for a hidden layer";
    ASSERT_EQ(preview->scene().context().surfaces.size(), 1u) << "only the ground";

    preview->setShowsDesktop(true);
    EXPECT_FALSE(preview->desktopLayer()->isHidden());
    EXPECT_NE(preview->desktopLayer()->contents().index(), 0u) << "drawn as it comes to show";
    EXPECT_FALSE(preview->showsSampleWindow()) << "stays off";
    EXPECT_NE(preview->renderer()->backdrop(), nullptr);
}

TEST_F(WeatherPreviewViewTest, DockIconsChangeTheLayoutOnlyWhenTheyDiffer) {
    const float width = preview->desktop().dockRect().width;
    EXPECT_FLOAT_EQ(width, 620);
    auto icon = std::make_shared<Bitmap>(8, 8);
    preview->setDockIcons({icon, nullptr, icon});
    EXPECT_FLOAT_EQ(preview->desktop().dockRect().width,
                    MockDesktopView::dockWidth({icon, nullptr, icon}));
    EXPECT_EQ(preview->foreground().dockRect(), preview->desktop().dockRect());
    const auto picture = preview->desktopLayer()->contents();
    preview->setDockIcons({icon, nullptr, icon});
    EXPECT_EQ(preview->desktopLayer()->contents(), picture) << "an equal list redraws nothing";
}

// The preview drawn off screen: the dusk sample desktop with the sample window, snow over it,
// and snow lying on the window's top edge.
TEST_F(WeatherPreviewViewTest, RendersTheWeatherOverTheSampleDesktopToAPicture) {
    preview->setFrameRateCap(30);
    preview->setSnow(1);
    run(15);
    const auto picture = preview->renderImage(1);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->width(), 640);
    ASSERT_EQ(picture->height(), 480);

    const ScreenRect window = preview->desktop().windowRect(); // logical: half in the picture
    const auto body = picture->pixel(int(window.x / 2 + 200), int(window.maxY() / 2 - 10));
    EXPECT_NEAR(body.r, 244, 12);
    EXPECT_NEAR(body.b, 242, 12);
    const auto sky = picture->pixel(600, 2);
    EXPECT_LT(sky.r + sky.g + sky.b, 150) << "dark dusk sky at the top";

    // Snow lies along the window's top edge: white just above it across much of its width,
    // where the open sky higher up has only a few flakes.
    const auto whiteColumns = [&](int y) {
        int white = 0;
        for (int x = int(window.x / 2) + 10; x < int(window.maxX() / 2) - 10; ++x) {
            const auto pixel = picture->pixel(x, y);
            white += pixel.r > 200 && pixel.g > 200 && pixel.b > 200;
        }
        return white;
    };
    const int columns = int(window.width / 2) - 20;
    EXPECT_GT(whiteColumns(int(window.y / 2) - 1), columns / 3);
    EXPECT_LT(whiteColumns(int(window.y / 2) - 30), columns / 10);

    // Without weather the picture is the sample desktop alone.
    const auto desktopOnly =
        WeatherPreviewView::sampleDesktopImage({640, 480}, nullptr, {}, true, true);
    ASSERT_TRUE(desktopOnly);
    EXPECT_EQ(desktopOnly->pixel(600, 2), sky);
    EXPECT_FALSE(WeatherPreviewView::sampleDesktopImage({1, 480}, nullptr, {}, true, true));
}

// Made, laid out and placed in a window, as a window's first frame does with it, the preview
// shows its sample desktop and has set up no GPU side yet; the first frame of its link sets it
// up, and from then on the weather is drawn as always.
TEST(WeatherPreviewViewFirstFrame, SetsUpTheGpuSideOnItsFirstFrame) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    const auto window = std::make_shared<Window>(server, Rect{100, 100, 640, 480}, WindowStyle::kTitled);
    const auto preview = WeatherPreviewView::make({640, 480}, server);
    preview->install(window);
    window->makeKeyAndOrderFront();
    preview->setRain(1);
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<const Bitmap>>(preview->desktopLayer()->contents()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(preview->overlayLayer()->contents()))
        << "no drawable before the first frame";
    ASSERT_NE(preview->link(), nullptr);
    EXPECT_FALSE(preview->link()->isPaused());

    scope.loop().advance(0.5);
    const auto* drawable = std::get_if<std::shared_ptr<DrawableLayer>>(&preview->overlayLayer()->contents());
    ASSERT_NE(drawable, nullptr) << "the first frame sets up the weather's drawable";
    ASSERT_NE(preview->overlay(), nullptr);
    EXPECT_EQ(*drawable, preview->overlay()->metalLayer());
    EXPECT_EQ((*drawable)->drawableWidth(), 960) << "at its window's scale";
    EXPECT_GT(preview->particleCount(), 0);
    scope.loop().runUntil([&] { return (*drawable)->drawablesInFlight() == 0; });
    EXPECT_NE((*drawable)->presentedTexture(), nullptr) << "the rain was drawn";
}

TEST(WeatherPreviewViewWithoutGpu, DrawsTheDesktopAndKeepsTheSettings) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    GpuFaultScope faults({.noDevice = true});
    const auto preview = WeatherPreviewView::make({320, 240}, server);
    EXPECT_EQ(preview->renderer(), nullptr);
    EXPECT_EQ(preview->overlay(), nullptr);
    const auto window = std::make_shared<Window>(server, Rect{0, 0, 320, 240});
    preview->setWindow(window);
    EXPECT_EQ(preview->link(), nullptr);
    preview->setRain(0.5f);
    preview->setRefraction(true);
    EXPECT_FLOAT_EQ(preview->scene().rain().targetIntensity(), 0.5f);
    EXPECT_EQ(preview->framesPerSecond(), 0);
    const auto picture = preview->renderImage(2);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 640);
    EXPECT_EQ(picture->pixel(600, 2).a, 255) << "the desktop is drawn";
}

} // namespace
} // namespace tessaly

namespace tessaly {
namespace {

using namespace platform;

// Where CPU frames are preferred, the weather is drawn on the CPU over the sample desktop, so one
// picture holds the whole preview. It must stay the preview as the layers draw it when the
// desktop changes between frames, and give way to the layers for refracting drops (the GPU's) or
// without the desktop.
TEST(WeatherPreviewViewOnCpu, OnePictureHoldsTheWholePreviewAsItChanges) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto plain = server->screens().front();
    plain.backingScaleFactor = 1; // the weather's pixels are then the desktop's
    server->setScreens({plain});
    const auto window =
        std::make_shared<Window>(server, Rect{100, 100, 320, 240}, WindowStyle::kTitled);
    const auto preview = WeatherPreviewView::make({320, 240}, server);
    preview->install(window);
    window->makeKeyAndOrderFront();
    const auto desktopPicture = [&] {
        return std::get<std::shared_ptr<const Bitmap>>(preview->desktopLayer()->contents());
    };
    EXPECT_EQ(preview->wholePicture(), desktopPicture()) << "before the weather is set up, the desktop is the preview";
    ::setenv("TESSALY_WEATHER_SPRITES", "cpu", 1);
    const bool madeOverlay = preview->overlay() != nullptr;
    ::unsetenv("TESSALY_WEATHER_SPRITES");
    ASSERT_TRUE(madeOverlay);
    EXPECT_TRUE(preview->drawsOnCpu());
    EXPECT_EQ(preview->renderer(), nullptr);
    preview->setFrameRateCap(30);
    preview->setRain(1);
    scope.loop().advance(3);
    ASSERT_GT(preview->particleCount(), 0);

    const auto plainDesktop =
        WeatherPreviewView::sampleDesktopImage({320, 240}, nullptr, {}, false, false);
    ASSERT_TRUE(plainDesktop);
    const auto expectLayers = [&](const char* when) {
        const auto whole = preview->wholePicture();
        ASSERT_NE(whole, nullptr) << when;
        const auto layers = preview->renderImage(1);
        ASSERT_TRUE(layers);
        ASSERT_EQ(whole->width(), layers->width()) << when;
        ASSERT_EQ(whole->height(), layers->height()) << when;
        int worst = 0, rain = 0;
        for (int y = 0; y < whole->height(); ++y)
            for (int x = 0; x < whole->width(); ++x) {
                const auto a = whole->pixel(x, y), b = layers->pixel(x, y);
                const auto c = plainDesktop->pixel(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g),
                                  std::abs(a.b - b.b), std::abs(a.a - b.a)});
                rain += std::abs(a.r - c.r) + std::abs(a.g - c.g) + std::abs(a.b - c.b) > 24;
            }
        EXPECT_LE(worst, 4) << when;
        EXPECT_GT(rain, 50) << when << ": the rain shows";
    };
    preview->setShowsSampleWindow(false);
    preview->setShowsDesktopChrome(false);
    scope.loop().advance(0.5);
    expectLayers("while it rains");

    // The desktop changes while no frame comes: the picture follows at once.
    preview->setPaused(true);
    preview->setShowsSampleWindow(true);
    expectLayers("after the sample window came, paused");
    preview->setShowsSampleWindow(false);
    preview->setPaused(false);

    preview->setRefraction(true);
    EXPECT_FALSE(preview->drawsOnCpu()) << "refracting drops are drawn by the GPU";
    EXPECT_EQ(preview->wholePicture(), nullptr);
    preview->setRefraction(false);
    EXPECT_TRUE(preview->drawsOnCpu());
    expectLayers("back on the CPU");

    preview->setRain(0);
    scope.loop().advance(10);
    ASSERT_EQ(preview->particleCount(), 0);
    EXPECT_EQ(preview->wholePicture(), desktopPicture()) << "an idle weather draws nothing over the desktop";
    preview->setRain(1);
    scope.loop().advance(1);
    expectLayers("raining again");

    preview->setShowsDesktop(false);
    EXPECT_EQ(preview->wholePicture(), nullptr)
        << "weather over transparency is drawn by the layers";
}

// A preview a fraction of a pixel larger than whole pixels (as a page lays it out) still draws
// its weather over the desktop's own picture, both rounded up to whole pixels as the host shows
// them: one picture then holds the whole preview, at the window's scale.
TEST(WeatherPreviewViewOnCpu, FractionalSizesStillMakeOnePicture) {
    struct Case { Size size; double scale; };
    for (const auto& [size, scale] : {Case{{320, 240.4}, 1}, Case{{319.6, 240}, 1}, Case{{200.25, 150.5}, 1.5}}) {
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height) + " at " + std::to_string(scale));
        ManualMainLoopScope scope;
        NotificationCenter centre;
        const auto server = VirtualWindowServer::make(scope.loop(), centre);
        auto screen = server->screens().front();
        screen.backingScaleFactor = scale;
        server->setScreens({screen});
        const auto window = std::make_shared<Window>(server, Rect{100, 100, 400, 300}, WindowStyle::kTitled);
        const auto preview = WeatherPreviewView::make(size, server);
        preview->install(window);
        window->makeKeyAndOrderFront();
        ::setenv("TESSALY_WEATHER_SPRITES", "cpu", 1);
        const bool madeOverlay = preview->overlay() != nullptr;
        ::unsetenv("TESSALY_WEATHER_SPRITES");
        ASSERT_TRUE(madeOverlay);
        preview->setShowsSampleWindow(false);
        preview->setShowsDesktopChrome(false);
        preview->setRain(1);
        scope.loop().advance(2);
        const auto whole = preview->wholePicture();
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(whole->width(), int(std::ceil(size.width * scale)));
        EXPECT_EQ(whole->height(), int(std::ceil(size.height * scale)));
    }
}

} // namespace
} // namespace tessaly
