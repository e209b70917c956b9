#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "tests/Platform/Gpu/HeldShaderThread.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace tessaly::testing {
namespace {

using platform::Bitmap;
using platform::Rgba8;

::testing::AssertionResult near(Rgba8 actual, Rgba8 expected, int tolerance = 3) {
    auto far = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (far(actual.r, expected.r) || far(actual.g, expected.g) || far(actual.b, expected.b))
        return ::testing::AssertionFailure()
               << "(" << int(actual.r) << ", " << int(actual.g) << ", " << int(actual.b)
               << ") is not near (" << int(expected.r) << ", " << int(expected.g) << ", "
               << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

// A manual main loop, one 400 x 200 screen at scale 2 and 120 Hz, and flat scenes.
class NativeSceneViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
        FlatRendererLog::reset();
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        auto screen = platform::VirtualWindowServer::defaultScreen();
        screen.frame = screen.visibleFrame = {0, 0, 400, 200};
        server->setScreens({screen});
    }

    std::shared_ptr<NativeSceneView> makeView(platform::Rect frame = {0, 0, 40, 20},
                                              const SceneType& type = flatSceneTypes()[0],
                                              int samples = 4) {
        auto scene = type.make(frame.width, frame.height, {}, 7, sceneClock(scope.loop()));
        lastScene = std::static_pointer_cast<FlatScene>(scene);
        return NativeSceneView::make(scene, type, frame, samples, scope.loop(), centre,
                                     flatRenderers());
    }

    // A window over the whole screen that shows the view.
    std::shared_ptr<platform::Window> show(const std::shared_ptr<NativeSceneView>& view) {
        auto window = std::make_shared<platform::Window>(server, platform::Rect{0, 0, 400, 200});
        window->contentLayer()->addSublayer(view->layer());
        window->orderFrontRegardless();
        view->setWindow(window);
        return window;
    }

    void runGpu() { scope.loop().runPending(); }

    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<FlatScene> lastScene;
};

TEST_F(NativeSceneViewTest, SampleCountScaleAndPixelSize) {
    // A CPU rasteriser draws with one sample; a view this small keeps its full scale there too.
    const auto device = platform::GpuDevice::systemDefault();
    const bool software = SceneRenderPlan::isSoftwareRasteriser(device->name());
    const bool four = !software && device->supportsSampleCount(4);
    auto flat = makeView({0, 0, 101, 51});
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->rendersInSoftware(), software);
    EXPECT_EQ(flat->sampleCount(), four ? 4 : 1);
    EXPECT_EQ(flat->rendererKey(), four ? "flat#4#81" : "flat#1#81");
    // Without a window the base scale is 2, capped by maxRenderScale (1.5); halves round away
    // from zero: 151.5 x 76.5 pixels become 152 x 77.
    EXPECT_DOUBLE_EQ(flat->scale(), 1.5);
    EXPECT_EQ(flat->pixelSize(), (platform::Size{152, 77}));
    flat->setMaxRenderScale(1);
    EXPECT_EQ(flat->pixelSize(), (platform::Size{101, 51}));

    // A type that needs no multisampling gets one sample, and its own scale limit.
    auto plain = makeView({0, 0, 100, 50}, flatSceneTypes()[1], 4);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->sampleCount(), 1);
    EXPECT_EQ(plain->rendererKey(), "flat-plain#1#81");
    plain->setOffscreenScale(2);
    EXPECT_DOUBLE_EQ(plain->scale(), 1);
}

// A view larger than its scene's pixel budget renders fewer pixels on a CPU rasteriser, at the
// plan's scale; its still layer keeps the view's bounds, so the picture is stretched over them.
TEST_F(NativeSceneViewTest, ALargeViewOnACpuRasteriserRendersAtThePlansScale) {
    const bool software =
        SceneRenderPlan::isSoftwareRasteriser(platform::GpuDevice::systemDefault()->name());
    auto view = makeView({0, 0, 1600, 1200});
    ASSERT_TRUE(view);
    view->setOffscreenScale(1);
    const double scale =
        SceneRenderPlan::scale(flatSceneTypes()[0], {1600, 1200}, 1.5, 1, software);
    EXPECT_EQ(software, scale < 1);
    EXPECT_DOUBLE_EQ(view->scale(), scale);
    EXPECT_EQ(view->pixelSize(),
              (platform::Size{std::round(1600 * scale), std::round(1200 * scale)}));
    EXPECT_EQ(view->stillLayer()->frame(), (platform::Rect{0, 0, 1600, 1200}));
    scope.loop().advance(0.2);
    runGpu();
    auto picture = view->snapshot(4000);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), int(std::round(1600 * scale)));
}

TEST_F(NativeSceneViewTest, NoViewWithoutDeviceOrRenderer) {
    {
        platform::GpuFaultScope faults({.noDevice = true});
        EXPECT_FALSE(makeView());
    }
    // A scene type the renderer table does not serve.
    const std::vector<SceneRendererRow> none;
    auto scene = flatSceneTypes()[0].make(40, 20, {}, 1, {});
    EXPECT_FALSE(NativeSceneView::make(scene, flatSceneTypes()[0], {0, 0, 40, 20}, 4, scope.loop(),
                                       centre, none));
}

TEST_F(NativeSceneViewTest, OffscreenRunsUntilTheSceneSettlesThenShowsTheLastFrame) {
    auto view = makeView();
    ASSERT_TRUE(view);
    std::vector<bool> motion;
    std::vector<bool> lookAtSettle;
    int firstPictures = 0;
    view->onMotionChange = [&](bool moving) { motion.push_back(moving); };
    view->onSettled = [&] { lookAtSettle.push_back(view->lookChangedSinceSettle()); };
    view->onFirstPicture = [&] { ++firstPictures; };

    // Without a window and without an off-screen scale nothing runs.
    scope.loop().advance(1);
    EXPECT_TRUE(lastScene->steps.empty());
    EXPECT_FALSE(view->hasPicture());

    view->setOffscreenScale(2);
    EXPECT_TRUE(view->isMoving());
    scope.loop().advance(1);
    // The scene moves for three frames; the first step passes one frame interval.
    ASSERT_EQ(lastScene->steps.size(), 3u);
    EXPECT_DOUBLE_EQ(lastScene->steps[0], 1.0 / 60);
    EXPECT_NEAR(lastScene->steps[1], 1.0 / 60, 1e-9);
    EXPECT_EQ(motion, (std::vector<bool>{true, false}));
    EXPECT_EQ(lookAtSettle, (std::vector<bool>{true}));
    EXPECT_FALSE(view->lookChangedSinceSettle());
    EXPECT_EQ(firstPictures, 1);
    ASSERT_TRUE(view->hasPicture());

    // A settled scene costs nothing: no steps and no frames while nothing moves.
    const int draws = FlatRendererLog::draws;
    scope.loop().advance(30);
    EXPECT_EQ(lastScene->steps.size(), 3u);
    EXPECT_EQ(FlatRendererLog::draws, draws);

    // The first step after a new start passes one interval, however long the rest was.
    view->pointer("down", {5, 5});
    scope.loop().advance(1);
    ASSERT_EQ(lastScene->steps.size(), 6u);
    EXPECT_DOUBLE_EQ(lastScene->steps[3], 1.0 / 60);

    auto picture = view->snapshot(1000);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 60);
    EXPECT_EQ(picture->height(), 30);
    EXPECT_TRUE(near(picture->pixel(30, 15), {255, 0, 0, 255}));
}

TEST_F(NativeSceneViewTest, ZeroSizedViewNeverDrawsUntilItGrows) {
    auto view = makeView({0, 0, 0, 20});
    ASSERT_TRUE(view);
    view->setOffscreenScale(1);
    scope.loop().advance(1);
    EXPECT_FALSE(view->isMoving());
    EXPECT_EQ(FlatRendererLog::draws, 0);
    view->setFrame({0, 0, 10, 20});
    EXPECT_TRUE(view->isMoving());
    scope.loop().advance(1);
    EXPECT_TRUE(view->hasPicture());
    EXPECT_EQ(view->pixelSize(), (platform::Size{10, 20}));
}

TEST_F(NativeSceneViewTest, FrameRateInAWindow) {
    struct Case {
        int maxFPS;
        std::optional<int> limit;
        int rate;
    };
    for (const auto& c :
         {Case{60, 24, 24}, Case{60, 0, 1}, Case{120, std::nullopt, 120}, Case{30, 60, 30}}) {
        auto view = makeView();
        ASSERT_TRUE(view);
        lastScene->limit = c.limit;
        lastScene->framesLeft = std::numeric_limits<int>::max();
        view->setMaxFPS(c.maxFPS);
        auto window = show(view);
        EXPECT_EQ(view->linkFPS(), c.rate) << c.maxFPS;
        scope.loop().advance(2);
        EXPECT_NEAR(double(lastScene->steps.size()), 2.0 * c.rate, 1.0) << c.maxFPS;
        EXPECT_NEAR(lastScene->steps.back(), 1.0 / c.rate, 1e-9) << c.maxFPS;
        // Lowering maxFPS takes effect on the running loop at once.
        view->setMaxFPS(1);
        EXPECT_EQ(view->linkFPS(), 1);
        view.reset();
        runGpu();
    }
}

// A window server sends a frame on show on the loop's next turn. A frame that finishes in the same
// turn as a tick falls due goes to the window before that tick's step renders the next one: sent
// after it, it would have waited through the whole next frame and then gone up just before that
// one covered it.
TEST_F(NativeSceneViewTest, AFrameFinishedAsATickFallsDueGoesUpBeforeTheTicksStep) {
    auto view = makeView();
    ASSERT_TRUE(view);
    lastScene->limit = 30;
    lastScene->framesLeft = std::numeric_limits<int>::max();
    std::vector<std::size_t> stepsWhenSent;
    view->stillLayer()->setContentsHandler([&] {
        scope.loop().async([&] { stepsWhenSent.push_back(lastScene->steps.size()); });
    });
    // Due with the link's first tick and scheduled before the link: a frame drawn for a redraw
    // request finishes as the tick falls due.
    scope.loop().after(1.0 / 30, [&] { view->draw(); });
    auto window = show(view);
    scope.loop().advance(1.0 / 30);
    runGpu();
    ASSERT_GE(stepsWhenSent.size(), 2u);
    EXPECT_EQ(stepsWhenSent[0], 0u) << "the tick's step rendered before the finished frame went up";
    EXPECT_EQ(lastScene->steps.size(), 1u);
    view->stillLayer()->setContentsHandler(nullptr);
}

TEST_F(NativeSceneViewTest, WindowShowsTheSceneInTheComposite) {
    auto view = makeView({100, 50, 200, 100});
    ASSERT_TRUE(view);
    auto window = show(view);
    // The window's screen is at scale 2, capped by maxRenderScale.
    EXPECT_EQ(view->pixelSize(), (platform::Size{300, 150}));
    scope.loop().advance(1);
    ASSERT_TRUE(view->hasPicture());
    platform::CompositeRequest request;
    request.displayID = platform::VirtualWindowServer::kDefaultDisplayID;
    const auto picture = server->composite(request);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(picture->pixel(400, 200), {255, 0, 0, 255}));
    EXPECT_FALSE(near(picture->pixel(100, 50), {255, 0, 0, 255}));

    // A new colour reaches the screen after the next frames.
    view->setOption("colour", "#0000ff");
    EXPECT_TRUE(view->lookChangedSinceSettle());
    scope.loop().advance(0.5);
    EXPECT_TRUE(near(server->composite(request)->pixel(400, 200), {0, 0, 255, 255}));
}

TEST_F(NativeSceneViewTest, PausingDrawsOnlyWhatIsMissingAndReleasesLater) {
    // Pausing before any frame was shown draws exactly one frame.
    auto fresh = makeView();
    ASSERT_TRUE(fresh);
    fresh->setOffscreenScale(2);
    fresh->setPaused(true);
    scope.loop().advance(1);
    EXPECT_EQ(FlatRendererLog::draws, 1);
    EXPECT_TRUE(fresh->hasPicture());
    EXPECT_TRUE(lastScene->steps.empty());

    // Pausing a view that shows a picture draws none; resuming within releaseAfter keeps the
    // GPU memory.
    auto view = makeView();
    ASSERT_TRUE(view);
    auto window = show(view);
    scope.loop().advance(1);
    ASSERT_TRUE(view->hasPicture());
    const int draws = FlatRendererLog::draws;
    view->setPaused(true);
    runGpu();
    EXPECT_EQ(FlatRendererLog::draws, draws);
    scope.loop().advance(4.9);
    view->setPaused(false);
    EXPECT_FALSE(view->released());

    // Pausing longer releases it, leaving a snapshot on show; resuming re-renders at once.
    view->setPaused(true);
    scope.loop().advance(5.1);
    EXPECT_TRUE(view->released());
    EXPECT_FALSE(view->hasPicture());
    ASSERT_FALSE(FlatRendererLog::released.empty());
    EXPECT_EQ(FlatRendererLog::released.back(), lastScene->instanceID());
    EXPECT_TRUE(
        std::holds_alternative<std::shared_ptr<const Bitmap>>(view->stillLayer()->contents()));
    view->setPaused(false);
    EXPECT_FALSE(view->released());
    EXPECT_TRUE(view->hasPicture()) << "restored before anything else runs";
    EXPECT_TRUE(std::holds_alternative<std::shared_ptr<platform::SharedSurface>>(
        view->stillLayer()->contents()));

    // A shorter releaseAfter takes effect at the next pause.
    view->setReleaseAfter(0.5);
    view->setPaused(true);
    scope.loop().advance(0.6);
    EXPECT_TRUE(view->released());
}

TEST_F(NativeSceneViewTest, AnIncompleteRendererHoldsTheFirstPictureBack) {
    auto view = makeView();
    ASSERT_TRUE(view);
    FlatRendererLog::incomplete.insert(lastScene->instanceID());
    int firstPictures = 0;
    view->onFirstPicture = [&] { ++firstPictures; };
    view->setOffscreenScale(1);
    scope.loop().advance(0.2);
    EXPECT_EQ(lastScene->steps.size(), 3u);
    EXPECT_FALSE(view->hasPicture());
    // Without a running loop the view tries again every 0.25 s until 1.5 s have passed.
    const int draws = FlatRendererLog::draws;
    scope.loop().advance(1.0);
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(FlatRendererLog::draws, draws + 4);
    scope.loop().advance(0.5);
    EXPECT_TRUE(view->hasPicture());
    EXPECT_EQ(firstPictures, 1);

    // Completion shows a picture at once.
    auto other = makeView();
    ASSERT_TRUE(other);
    FlatRendererLog::incomplete.insert(lastScene->instanceID());
    other->setOffscreenScale(1);
    scope.loop().advance(0.3);
    EXPECT_FALSE(other->hasPicture());
    FlatRendererLog::incomplete.clear();
    scope.loop().advance(0.25);
    EXPECT_TRUE(other->hasPicture());
}

TEST_F(NativeSceneViewTest, DrawsOneFrameAtATime) {
    auto view = makeView();
    ASSERT_TRUE(view);
    view->setPaused(true);
    view->setOffscreenScale(1); // draws the first frame of a paused view
    view->draw();
    EXPECT_EQ(FlatRendererLog::draws, 1) << "the second frame waits for the first";
    runGpu();
    EXPECT_EQ(FlatRendererLog::draws, 2);
    runGpu();
    EXPECT_EQ(FlatRendererLog::draws, 2);
}

// A flat scene whose red rises with every step, so a frame tells which step it shows.
class RisingScene final : public FlatScene {
public:
    static constexpr bool needsMultisampling = false;
    static constexpr double renderScaleLimit = 1.0;
    static constexpr double kRise = 0.02;

    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d = FlatScene::descriptor();
            d.id = "flat-rising";
            return d;
        }();
        return descriptor;
    }
    using FlatScene::FlatScene;

    bool update(double elapsed) override {
        const bool moving = FlatScene::update(elapsed);
        colour = SceneColor(std::min(1.0, kRise * double(steps.size())), 0, 0);
        return moving;
    }
};

struct RisingView {
    std::shared_ptr<RisingScene> scene;
    std::shared_ptr<NativeSceneView> view;
};

// A rising scene with steps to go, and its view in the middle of the screen, which the composite
// shows at scale 2.
RisingView makeRisingView(int framesLeft, platform::MainLoop& loop,
                          platform::NotificationCenter& centre) {
    static const SceneType type = SceneType::of<RisingScene>();
    static const std::vector<SceneRendererRow> rows = {
        SceneRendererRow::of<RisingScene, FlatRenderer>()};
    auto scene = type.make(40, 20, {}, 7, sceneClock(loop));
    const auto rising = std::static_pointer_cast<RisingScene>(scene);
    rising->framesLeft = framesLeft;
    return {rising, NativeSceneView::make(scene, type, {180, 90, 40, 20}, 1, loop, centre, rows)};
}

// Every frame a view puts up goes up in the order of its steps, none is drawn over while it is
// on show (the next ones render into other targets), and the frame of the last step is the one
// that stays once the scene rests. `pass` lets time pass on `loop`, which `server` runs on.
void expectFramesInOrderUntouchedWithTheLastOneStaying(
    platform::MainLoop& loop, platform::NotificationCenter& centre,
    const std::shared_ptr<platform::VirtualWindowServer>& server,
    const std::function<void(double seconds)>& pass) {
    const auto made = makeRisingView(12, loop, centre);
    const auto& rising = made.scene;
    auto view = made.view;
    ASSERT_TRUE(view);

    struct Shown {
        std::shared_ptr<platform::SharedSurface> surface;
        std::uint32_t seed = 0;
    };
    std::optional<Shown> shown;
    std::vector<int> reds;
    const auto redOf = [](platform::SharedSurface& surface) {
        surface.lock(platform::SharedSurface::LockMode::readOnly);
        const int red = surface.baseAddress()[surface.bytesPerRow() * 10 + 20 * 4 + 2];
        surface.unlock(platform::SharedSurface::LockMode::readOnly);
        return red;
    };
    const auto untouched = [&] {
        if (shown) {
            EXPECT_EQ(shown->surface->seed(), shown->seed) << "a frame on show was drawn over";
        }
    };
    view->stillLayer()->setContentsHandler([&] {
        untouched();
        const auto* surface =
            std::get_if<std::shared_ptr<platform::SharedSurface>>(&view->stillLayer()->contents());
        ASSERT_TRUE(surface && *surface);
        reds.push_back(redOf(**surface));
        shown = Shown{*surface, (*surface)->seed()};
    });
    auto window = std::make_shared<platform::Window>(server, platform::Rect{0, 0, 400, 200});
    window->contentLayer()->addSublayer(view->layer());
    window->orderFrontRegardless();
    view->setWindow(window);
    for (int turn = 0; turn < 4000 && (view->isMoving() || reds.empty()); ++turn) {
        pass(1.0 / 480);
        untouched();
    }
    ASSERT_FALSE(view->isMoving());
    ASSERT_GE(reds.size(), 2u);
    for (std::size_t i = 1; i < reds.size(); ++i)
        EXPECT_LT(reds[i - 1], reds[i]) << "frame " << i << " went up after a later one";

    // The last step's red, as the sRGB target stores it.
    const double last = rising->colour.r;
    const int stored = int(std::lround(255 * (1.055 * std::pow(last, 1 / 2.4) - 0.055)));
    EXPECT_NEAR(reds.back(), stored, 1);
    pass(1);
    EXPECT_NEAR(redOf(*shown->surface), stored, 1);
    platform::CompositeRequest request;
    request.displayID = platform::VirtualWindowServer::kDefaultDisplayID;
    const auto picture = server->composite(request);
    ASSERT_TRUE(picture);
    EXPECT_NEAR(picture->pixel(400, 200).r, stored, 2);
    view->stillLayer()->setContentsHandler(nullptr);
    view->setWindow(nullptr);
}

TEST_F(NativeSceneViewTest, FramesShowInOrderUntouchedAndTheLastOneStays) {
    expectFramesInOrderUntouchedWithTheLastOneStaying(
        scope.loop(), centre, server, [&](double seconds) { scope.loop().advance(seconds); });
}

// The same on the process's loop, whose clock is real: there a CPU rasteriser's frames are
// waited for and read back on a thread of their own while the next ones are recorded.
TEST(NativeSceneViewOnARealClock, FramesShowInOrderUntouchedAndTheLastOneStays) {
    if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
    auto& loop = platform::MainLoop::shared();
    ASSERT_EQ(loop.clockKind(), platform::MainLoop::ClockKind::real);
    platform::NotificationCenter centre;
    auto server = platform::VirtualWindowServer::make(loop, centre);
    auto screen = platform::VirtualWindowServer::defaultScreen();
    screen.frame = screen.visibleFrame = {0, 0, 400, 200};
    server->setScreens({screen});
    expectFramesInOrderUntouchedWithTheLastOneStaying(
        loop, centre, server, [&](double seconds) { loop.runFor(seconds); });
}

// In a window the next frame renders while the last one is still on the GPU, into a target of
// its own, and a third waits for a free one. They show in the order they were drawn, each before
// the next is drawn over, and the last one stays.
TEST_F(NativeSceneViewTest, InAWindowTwoFramesRenderAtOnceAndShowInOrder) {
    const auto made = makeRisingView(0, scope.loop(), centre);
    const auto& rising = made.scene;
    auto view = made.view;
    ASSERT_TRUE(view);
    auto window = show(view);
    scope.loop().advance(0.25);
    ASSERT_TRUE(view->hasPicture());

    std::vector<int> reds;
    std::vector<std::shared_ptr<platform::SharedSurface>> shown;
    view->stillLayer()->setContentsHandler([&] {
        const auto* surface =
            std::get_if<std::shared_ptr<platform::SharedSurface>>(&view->stillLayer()->contents());
        ASSERT_TRUE(surface && *surface);
        auto& picture = **surface;
        picture.lock(platform::SharedSurface::LockMode::readOnly);
        reds.push_back(picture.baseAddress()[picture.bytesPerRow() * 10 + 20 * 4 + 2]);
        picture.unlock(platform::SharedSurface::LockMode::readOnly);
        shown.push_back(*surface);
    });
    const int before = FlatRendererLog::draws;
    for (int i = 0; i < 3; ++i) {
        rising->update(0.01);
        view->draw();
    }
    EXPECT_EQ(FlatRendererLog::draws, before + 2) << "the third frame waits for a free target";
    for (int turn = 0; turn < 10; ++turn)
        runGpu();
    EXPECT_EQ(FlatRendererLog::draws, before + 3);
    ASSERT_EQ(reds.size(), 3u);
    EXPECT_LT(reds[0], reds[1]);
    EXPECT_LT(reds[1], reds[2]);
    EXPECT_NE(shown[0], shown[1]) << "the second frame rendered while the first was on its way";
    const double last = rising->colour.r;
    EXPECT_NEAR(reds.back(), std::lround(255 * (1.055 * std::pow(last, 1 / 2.4) - 0.055)), 1);
    EXPECT_FALSE(view->isMoving());
    view->stillLayer()->setContentsHandler(nullptr);
}

TEST_F(NativeSceneViewTest, WakesAfterTheScenesDelayButNotSooner) {
    auto view = makeView();
    ASSERT_TRUE(view);
    lastScene->wake = 0.01;
    view->setOffscreenScale(1);
    // Three steps at 60 frames per second from t = 0: the scene settles at 2/60 s.
    scope.loop().advance(2.0 / 60 + 0.001);
    ASSERT_FALSE(view->isMoving());
    const auto steps = lastScene->steps.size();
    ASSERT_EQ(steps, 3u);
    scope.loop().advance(0.048);
    EXPECT_EQ(lastScene->steps.size(), steps);
    scope.loop().advance(0.002);
    EXPECT_EQ(lastScene->steps.size(), steps + 1);

    // A paused view is not woken.
    scope.loop().advance(1);
    view->setPaused(true);
    const auto pausedSteps = lastScene->steps.size();
    scope.loop().advance(1);
    EXPECT_EQ(lastScene->steps.size(), pausedSteps);
}

// Resting costs no frames: a wake whose step leaves the scene at rest neither starts the loop
// nor draws, and a wake that sets the scene moving runs the loop from that step.
TEST_F(NativeSceneViewTest, AWakeThatLeavesTheSceneAtRestDrawsNothing) {
    auto view = makeView();
    ASSERT_TRUE(view);
    lastScene->wake = 0.2;
    int starts = 0;
    view->onMotionChange = [&](bool moving) { starts += moving ? 1 : 0; };
    view->setOffscreenScale(1);
    scope.loop().advance(0.1);
    runGpu();
    ASSERT_FALSE(view->isMoving());
    ASSERT_TRUE(view->hasPicture());
    const int draws = FlatRendererLog::draws;
    const auto steps = lastScene->steps.size();
    starts = 0;

    scope.loop().advance(1.0);
    EXPECT_GE(lastScene->steps.size(), steps + 4); // every wake steps the scene
    EXPECT_EQ(FlatRendererLog::draws, draws);
    EXPECT_EQ(starts, 0);
    EXPECT_FALSE(view->isMoving());

    lastScene->framesLeft = 3; // the next wake finds the scene moving
    const auto before = lastScene->steps.size();
    scope.loop().advance(0.3);
    runGpu();
    EXPECT_EQ(starts, 1);
    EXPECT_GT(FlatRendererLog::draws, draws);
    // The wake's step, then the loop's: three steps take the scene to rest, none is repeated.
    EXPECT_EQ(lastScene->steps.size(), before + 3);
    EXPECT_FALSE(view->isMoving());
}

// A host that lowers the detail of the scene's own wakes (as the energy pass does on a CPU
// rasteriser) gets the wake's frames at that detail, every frame the user touches in full, and
// the last frame of a wake, the picture that stays, in full.
TEST_F(NativeSceneViewTest, AWakeRunsAtTheHostsDetailUntilTouchedAndEndsInFull) {
    auto view = makeView({0, 0, 40, 20});
    ASSERT_TRUE(view);
    lastScene->wake = 0.5;
    std::vector<bool> changes;
    std::weak_ptr<NativeSceneView> weak = view;
    view->onWakingChange = [&changes, weak](bool waking) {
        changes.push_back(waking);
        if (auto self = weak.lock()) self->setRenderDetail(waking ? 0.5 : 1);
    };
    view->setOffscreenScale(2);
    scope.loop().advance(0.2);
    runGpu();
    ASSERT_FALSE(view->isMoving());
    EXPECT_TRUE(changes.empty()) << "the opening run is not a wake";
    const platform::Size full{60, 30}, half{30, 15}; // 1.5 pixels a point, then half that
    EXPECT_EQ(view->pixelSize(), full);

    // The wake comes at about 0.53 s and runs for a third of a second.
    FlatRendererLog::drawSizes.clear();
    lastScene->framesLeft = 20;
    scope.loop().advance(0.45);
    runGpu();
    EXPECT_TRUE(view->isWakingByItself());
    EXPECT_EQ(view->pixelSize(), half);
    scope.loop().advance(1);
    runGpu();
    ASSERT_FALSE(view->isMoving());
    EXPECT_FALSE(view->isWakingByItself());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    ASSERT_GE(FlatRendererLog::drawSizes.size(), 2u);
    EXPECT_EQ(FlatRendererLog::drawSizes.front(), half);
    EXPECT_EQ(FlatRendererLog::drawSizes.back(), full) << "the picture that stays is drawn in full";
    EXPECT_EQ(view->pixelSize(), full);

    // Touched during the next wake: full detail from the next frame on, and the pointer is there.
    EXPECT_TRUE(view->isPointerAway());
    changes.clear();
    lastScene->framesLeft = 20;
    scope.loop().advance(0.45);
    ASSERT_TRUE(view->isWakingByItself());
    view->pointer("move", {10, 10});
    EXPECT_FALSE(view->isWakingByItself());
    EXPECT_FALSE(view->isPointerAway());
    EXPECT_EQ(view->pixelSize(), full);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    view->pointer("leave", {10, 10});
    EXPECT_TRUE(view->isPointerAway());
}

// A host that paces the scene's own wakes by their motion (as the energy pass does on a CPU
// rasteriser) gets them at the rate the scene's motion needs, a run the user starts and a wake
// the user touches at the full rate, and the scene's own lower cap stays where it is lower.
TEST_F(NativeSceneViewTest, AMotionPacedWakeRunsAtTheRateItsMotionNeedsUntilTouched) {
    auto view = makeView({0, 0, 40, 20});
    ASSERT_TRUE(view);
    lastScene->wake = 0.5;
    lastScene->least = 12;
    std::weak_ptr<NativeSceneView> weak = view;
    view->onWakingChange = [weak](bool waking) {
        if (auto self = weak.lock()) self->setMotionPaced(waking);
    };
    view->setMaxFPS(30);
    view->setOffscreenScale(2);
    scope.loop().advance(0.2);
    ASSERT_FALSE(view->isMoving());
    EXPECT_EQ(view->linkFPS(), 30) << "the opening run is not a wake";

    lastScene->framesLeft = 40;
    scope.loop().advance(0.45);
    ASSERT_TRUE(view->isWakingByItself());
    EXPECT_EQ(view->linkFPS(), 12);
    EXPECT_EQ(view->effectiveFrameRate(), 12);
    const auto before = lastScene->steps.size();
    scope.loop().advance(1);
    const auto steps = lastScene->steps.size() - before;
    EXPECT_GE(steps, 11u);
    EXPECT_LE(steps, 13u) << "a second of the wake";

    lastScene->limit = 8;
    EXPECT_EQ(view->effectiveFrameRate(), 8) << "the scene's own lower cap";
    lastScene->limit.reset();
    view->pointer("move", {10, 10});
    EXPECT_FALSE(view->isWakingByItself());
    EXPECT_EQ(view->linkFPS(), 30) << "touched";
}

// A host that adjusts the view when its motion changes (as an energy pass does) may start the
// loop from inside the callback; the view still runs one loop, which stops when the scene settles.
TEST_F(NativeSceneViewTest, AnotherStartFromTheMotionCallbackRunsOneLoop) {
    auto view = makeView();
    ASSERT_TRUE(view);
    std::weak_ptr<NativeSceneView> weak = view;
    view->onMotionChange = [weak](bool moving) {
        auto self = weak.lock();
        if (!self || !moving) return;
        self->setMaxRenderScale(self->maxRenderScale() == 1.5 ? 1 : 1.5);
    };
    view->setOffscreenScale(2);
    scope.loop().advance(1);
    ASSERT_FALSE(view->isMoving());
    const auto steps = lastScene->steps.size();
    EXPECT_EQ(steps, std::size_t(FlatScene::kMotionFrames));
    scope.loop().advance(1);
    EXPECT_EQ(lastScene->steps.size(), steps) << "a settled scene is stepped no more";

    view->shake();
    scope.loop().advance(1);
    EXPECT_EQ(lastScene->steps.size(), steps + FlatScene::kMotionFrames);
}

// Hosts may let go of a view from its callbacks; the operation that called them still finishes
// on a living view, and the view is gone afterwards.
TEST_F(NativeSceneViewTest, AHostMayDropTheViewFromItsCallbacks) {
    const auto dropFrom = [&](auto wire, auto act) {
        auto view = makeView();
        ASSERT_TRUE(view);
        view->setOffscreenScale(1);
        std::weak_ptr<NativeSceneView> weak = view;
        auto* holder = &view;
        wire(*view, [holder] { holder->reset(); });
        act(*view);
        EXPECT_TRUE(weak.expired());
        scope.loop().advance(1);
    };
    // Pausing settles the running view.
    dropFrom([](NativeSceneView& view, auto drop) { view.onSettled = drop; },
             [](NativeSceneView& view) { view.setPaused(true); });
    // A press starts an interaction.
    dropFrom([](NativeSceneView& view, auto drop) {
                 view.onInteractionChange = [drop](bool) { drop(); };
             },
             [](NativeSceneView& view) { view.pointer("down", {1, 1}); });
    // A shake sets a settled view moving again.
    dropFrom(
        [this](NativeSceneView& view, auto drop) {
            scope.loop().advance(1);
            view.onMotionChange = [drop](bool moving) {
                if (moving) drop();
            };
        },
        [](NativeSceneView& view) { view.shake(); });
}

TEST_F(NativeSceneViewTest, PointerKindsAndInteraction) {
    auto view = makeView();
    ASSERT_TRUE(view);
    std::vector<bool> changes;
    view->onInteractionChange = [&](bool interacting) { changes.push_back(interacting); };
    view->pointer("drag", {1, 2});
    EXPECT_TRUE(lastScene->pointers.empty());
    view->pointer("down", {3, 4});
    view->pointer("move", {5, 6});
    EXPECT_TRUE(view->isInteracting());
    view->pointer("up", {5, 6});
    view->pointer("leave", {5, 6});
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(lastScene->pointers.size(), 4u);
    EXPECT_EQ(lastScene->lastPointer, (std::pair<double, double>{5, 6}));
    EXPECT_TRUE(view->processIDs().empty());
    EXPECT_TRUE(view->coversWallpaper());
}

TEST_F(NativeSceneViewTest, RedrawRequestDrawsOneFrameAndSettlesAgain) {
    auto view = makeView();
    ASSERT_TRUE(view);
    view->setOffscreenScale(1);
    scope.loop().advance(1);
    int settles = 0;
    bool lookChanged = false;
    view->onSettled = [&] {
        ++settles;
        lookChanged = view->lookChangedSinceSettle();
    };
    const int draws = FlatRendererLog::draws;
    const auto steps = lastScene->steps.size();
    postSceneNeedsDrawing(centre, *lastScene);
    runGpu();
    EXPECT_EQ(FlatRendererLog::draws, draws + 1);
    EXPECT_EQ(lastScene->steps.size(), steps) << "no frame loop for a redraw";
    EXPECT_EQ(settles, 1);
    EXPECT_TRUE(lookChanged);

    // Another scene's notification is not ours.
    auto other = FlatScene(1, 1, {}, 1);
    postSceneNeedsDrawing(centre, other);
    runGpu();
    EXPECT_EQ(FlatRendererLog::draws, draws + 1);
}

TEST_F(NativeSceneViewTest, TeardownFreesTheScenesRendererStateAndGivesTheKeyBack) {
    auto view = makeView();
    ASSERT_TRUE(view);
    view->setOffscreenScale(1);
    scope.loop().advance(1);
    ASSERT_GT(FlatRendererLog::liveBuffers, 0);
    const auto id = lastScene->instanceID();
    const int live = FlatRendererLog::liveBuffers;
    view.reset();
    EXPECT_EQ(FlatRendererLog::released, (std::vector<std::uint64_t>{id}));
    EXPECT_EQ(FlatRendererLog::liveBuffers, live - 1);

    // A scene moved into a new view keeps its state when the old view goes.
    auto first = makeView();
    ASSERT_TRUE(first);
    auto moved = NativeSceneView::make(first->scene(), first->sceneType(), first->frame(), 4,
                                       scope.loop(), centre, flatRenderers());
    ASSERT_TRUE(moved);
    first.reset();
    EXPECT_EQ(FlatRendererLog::released.size(), 1u);
    moved.reset();
    EXPECT_EQ(FlatRendererLog::released.size(), 2u);

    // The renderer stays cached for 10 s after its last view, then a new one is built.
    const int built = FlatRendererLog::built;
    scope.loop().advance(5);
    auto again = makeView();
    ASSERT_TRUE(again);
    EXPECT_EQ(FlatRendererLog::built, built);
    again.reset();
    scope.loop().advance(11);
    auto rebuilt = makeView();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(FlatRendererLog::built, built + 1);
}

// A flat scene type of its own, whose renderer (and its shaders) this test alone builds.
class CompilingFlatScene final : public FlatScene {
public:
    static const SceneDescriptor& descriptor() {
        static const SceneDescriptor descriptor = [] {
            SceneDescriptor d = FlatScene::descriptor();
            d.id = "flat-compiling";
            return d;
        }();
        return descriptor;
    }
    using FlatScene::FlatScene;
};

// On a loop with a real clock, a view's shaders compile on the shader thread: while they do, the
// main loop goes on turning and the scene takes its steps, with nothing drawn; once they are in,
// the view draws its picture by itself.
TEST(NativeSceneViewShaders, CompileOffTheMainThreadWhileTheSceneStepsThenTheViewDraws) {
    if (!platform::GpuDevice::systemDefault()) GTEST_SKIP() << "no GPU device";
    auto& loop = platform::MainLoop::shared();
    ASSERT_EQ(loop.clockKind(), platform::MainLoop::ClockKind::real);
    platform::NotificationCenter centre;
    FlatRendererLog::reset();
    HeldShaderThread held;
    const auto type = SceneType::of<CompilingFlatScene>();
    const std::vector rows = {SceneRendererRow::of<CompilingFlatScene, FlatRenderer>()};
    auto scene = std::static_pointer_cast<FlatScene>(type.make(40, 20, {}, 7, sceneClock(loop)));
    auto view = NativeSceneView::make(scene, type, {0, 0, 40, 20}, 1, loop, centre, rows);
    ASSERT_TRUE(view);
    int firstPictures = 0;
    view->onFirstPicture = [&] { ++firstPictures; };
    view->setOffscreenScale(1);

    ASSERT_TRUE(loop.runUntil([&] { return !held.threads().empty() && scene->isAtRest(); }, 30))
        << "the compile never reached the shader thread, or the scene never settled";
    EXPECT_NE(held.threads().front(), std::this_thread::get_id());
    EXPECT_GE(scene->steps.size(), std::size_t(FlatScene::kMotionFrames));
    EXPECT_FALSE(view->hasPicture());
    EXPECT_EQ(FlatRendererLog::draws, 0);

    held.release();
    ASSERT_TRUE(loop.runUntil([&] { return view->hasPicture(); }, 60));
    EXPECT_EQ(firstPictures, 1);
    EXPECT_GE(FlatRendererLog::draws, 1);
    const auto picture = view->snapshot(40);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(picture->pixel(20, 10), {255, 0, 0, 255}));
}

} // namespace
} // namespace tessaly::testing
