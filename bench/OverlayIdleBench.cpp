// The cost of the weather overlays while there is no weather: the controller on the default
// virtual desktop with two screens, started with every weather setting off, then 10 s of manual
// time. An idle overlay shows one clear frame, pauses its display link and draws nothing more,
// and with every link paused the 0.1 s surface timer does not run. Reported per 10 s: the frames
// presented and the surface timer's firings (both must be 0; the benchmark fails otherwise) and
// the time the main loop spends on those 10 s.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/System/ScreenCapture.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

void BM_OverlayIdleTenSeconds(benchmark::State& state) {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    const auto server = VirtualWindowServer::make(scope.loop(), centre);
    auto second = VirtualWindowServer::defaultScreen();
    second.displayID = 2;
    second.uuid.clear();
    second.localizedName = "Second";
    second.frame = {1512, 0, 1920, 1080};
    server->setScreens({VirtualWindowServer::defaultScreen(), second});
    const auto controller = std::make_shared<WeatherOverlayController>(
        server, std::make_shared<Dock>(), std::make_shared<ScreenCapture>(*server));
    controller->start();
    if (controller->overlays().size() != 2) {
        state.SkipWithError("no overlays: no sprite renderer on this machine");
        return;
    }

    // The first tick of each overlay finds its scene idle: one clear frame, then the pause.
    scope.loop().advance(0.1);
    scope.loop().runPending();
    int presented = 0;
    for (const auto& overlay : controller->overlays())
        overlay->view()->metalLayer()->setPresentHandler([&](const auto&) { ++presented; });

    double frames = 0, firings = 0, steps = 0;
    for (auto _ : state) {
        const int refreshesBefore = controller->surfaceRefreshCount();
        const int presentedBefore = presented;
        scope.loop().advance(10);
        frames += presented - presentedBefore;
        firings += controller->surfaceRefreshCount() - refreshesBefore;
    }
    for (const auto& overlay : controller->overlays())
        steps += overlay->scene().context().time;
    state.counters["framesPer10s"] = frames / double(state.iterations());
    state.counters["timerFiringsPer10s"] = firings / double(state.iterations());
    state.counters["secondsSimulated"] = steps;
    bool paused = true;
    for (const auto& overlay : controller->overlays())
        paused = paused && overlay->link()->isPaused();
    if (frames != 0 || firings != 0 || steps != 0 || !paused || controller->surfaceTimer())
        state.SkipWithError("an idle overlay drew frames or ran its timer");
    controller->stop();
}
BENCHMARK(BM_OverlayIdleTenSeconds)->Unit(benchmark::kMicrosecond);

} // namespace
