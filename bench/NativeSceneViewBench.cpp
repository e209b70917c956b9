// A native scene view running a full-screen flat test scene in a window on a 1512 x 982 point
// screen at 2 pixels per point (3024 x 1964 frames) with 4 samples, on the software rasteriser:
// one frame through the whole path (the display link's tick, the scene's update, encoding, the
// GPU's work with the multisample resolve, the finished frame handed to the window's layer), the
// same followed by compositing the window's screen, and the cost of a settled scene (the frames
// and frame-loop firings over ten seconds in which nothing moves, which must both be zero).

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "tests/TessalyEngine/Scenes/FlatScene.hpp"

#include <benchmark/benchmark.h>

#include <limits>
#include <memory>

namespace {

using namespace tessaly;
using tessaly::testing::FlatRendererLog;
using tessaly::testing::FlatScene;

constexpr platform::Rect kScreen{0, 0, 1512, 982};

// The default virtual desktop (one 1512 x 982 screen at scale 2, 120 Hz) on a manual clock, with
// a full-screen wallpaper-level window showing a flat scene view at 2 pixels per point.
struct Desk {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter centre;
    std::shared_ptr<platform::VirtualWindowServer> server;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<FlatScene> scene;
    std::shared_ptr<NativeSceneView> view;

    Desk() {
        server = platform::VirtualWindowServer::make(scope.loop(), centre);
        const auto& type = tessaly::testing::flatSceneTypes()[0];
        scene =
            std::static_pointer_cast<FlatScene>(type.make(kScreen.width, kScreen.height, {}, 1, {}));
        view = NativeSceneView::make(scene, type, kScreen, 4, scope.loop(), centre,
                                     tessaly::testing::flatRenderers());
        if (!view) return;
        view->setMaxRenderScale(2);
        window = std::make_shared<platform::Window>(server, kScreen);
        window->contentLayer()->addSublayer(view->layer());
        window->orderFrontRegardless();
        view->setWindow(window);
    }

    // One display-link interval at 60 frames per second, then the frame's completion.
    void frame() {
        scope.loop().advance(1.0 / 60);
        scope.loop().runPending();
    }
};

void skipWithoutView(benchmark::State& state, const Desk& desk) {
    if (!platform::GpuDevice::systemDefault())
        state.SkipWithError("no GPU device");
    else if (!desk.view)
        state.SkipWithError("no scene view");
}

void BM_SceneFrame(benchmark::State& state) {
    Desk desk;
    skipWithoutView(state, desk);
    if (!desk.view) return;
    desk.scene->framesLeft = std::numeric_limits<int>::max();
    desk.frame(); // the first frame makes the surfaces and targets
    const int before = FlatRendererLog::draws;
    for (auto _ : state)
        desk.frame();
    state.counters["frames"] = benchmark::Counter(FlatRendererLog::draws - before);
    state.counters["samples"] = desk.view->sampleCount();
    state.counters["pixels"] = desk.view->pixelSize().width * desk.view->pixelSize().height;
}
BENCHMARK(BM_SceneFrame)->Unit(benchmark::kMillisecond);

void BM_SceneFrameComposited(benchmark::State& state) {
    Desk desk;
    skipWithoutView(state, desk);
    if (!desk.view) return;
    desk.scene->framesLeft = std::numeric_limits<int>::max();
    desk.frame();
    platform::CompositeRequest request;
    request.displayID = platform::VirtualWindowServer::kDefaultDisplayID;
    for (auto _ : state) {
        desk.frame();
        benchmark::DoNotOptimize(desk.server->composite(request));
    }
}
BENCHMARK(BM_SceneFrameComposited)->Unit(benchmark::kMillisecond);

// Ten seconds of a settled scene on the manual clock: every firing of the frame loop would step
// the scene, so zero updates and zero frames mean the settled view costs nothing.
void BM_SettledScene(benchmark::State& state) {
    Desk desk;
    skipWithoutView(state, desk);
    if (!desk.view) return;
    for (int i = 0; i < 10 && desk.view->isMoving(); ++i)
        desk.frame();
    const auto updates = desk.scene->steps.size();
    const int draws = FlatRendererLog::draws;
    for (auto _ : state)
        desk.scope.loop().advance(10);
    state.counters["frames"] = benchmark::Counter(FlatRendererLog::draws - draws);
    state.counters["loopFirings"] =
        benchmark::Counter(static_cast<double>(desk.scene->steps.size() - updates));
    state.counters["moving"] = desk.view->isMoving() ? 1 : 0;
}
BENCHMARK(BM_SettledScene);

} // namespace
