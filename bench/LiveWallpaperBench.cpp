// A video wallpaper playing in the gallery's preview picture (860 x 537.5 points at 2x, rounded
// corners, over a settings-window-sized page) on the virtual window server: the cost of one new
// frame of the video reaching the window, from the player showing it to the window's redraw of
// the damaged region. Goal: the cost of the frame alone, a few milliseconds on a CPU rasteriser,
// and nothing at all between frames.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Media/VideoPlayer.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Wallpaper/LiveWallpaperView.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

struct LiveFixture {
    ManualMainLoopScope scope;
    NotificationCenter centre;
    std::shared_ptr<VirtualWindowServer> server = VirtualWindowServer::make(scope.loop(), centre);
    std::shared_ptr<HostingWindow> hosting;
    std::shared_ptr<LiveWallpaperSurface> surface;

    LiveFixture() {
        auto screen = VirtualWindowServer::defaultScreen();
        screen.backingScaleFactor = 2;
        server->setScreens({screen});
        auto holder = std::make_shared<std::weak_ptr<HostingWindow>>();
        const PreviewHost host{.server = server, .window = [holder]() -> std::shared_ptr<Window> {
                                   const auto window = holder->lock();
                                   return window ? window->window() : nullptr;
                               }};
        const WallpaperSource source{.url = std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Wallpapers" / "night-rain.mp4",
                                     .kind = WallpaperSource::Kind::video};
        const auto corner = RoundedRectangle(12);
        const AnyView picture = AnyView(LiveWallpaperView{.source = source, .host = host, .pictureDecoder = platform::IsolatedDecoder::makeForThisProgram(),
                                                          .made = [this](const auto& made) { surface = made; }})
                                    .frame({.width = 860, .height = 537.5})
                                    .clipShape(corner)
                                    .overlay(corner.strokeBorder(Glass::previewFrame, {.lineWidth = 1}));
        const AnyView page = ZStack({Rectangle().fill(Glass::page), Rectangle().fill(Color::black(0.4f)),
                                     VStack({picture}).padding(20).background(RoundedRectangle(16).fill(Glass::page))});
        hosting = HostingWindow::make(server, {0, 0, 1128, 820}, page, {.styleMask = WindowStyle::kTitled});
        *holder = hosting;
        hosting->window()->makeKeyAndOrderFront();
        hosting->displayIfNeeded();
        scope.loop().runPending();
    }

    std::shared_ptr<VideoPlayer> player() const {
        return surface && surface->view() ? surface->view()->currentPlayer() : nullptr;
    }

    // Lets the decoding thread get the next frame ready (not timed).
    void waitForFrame() {
        const auto shown = player();
        while (shown && shown->framesReady() == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            scope.loop().runPending();
        }
    }
};

void BM_LiveWallpaper_VideoFrame(benchmark::State& state) {
    LiveFixture f;
    const auto player = f.player();
    if (!player) {
        state.SkipWithError("no video player");
        return;
    }
    const double frameTime = 1 / player->frameRate();
    const int drawnBefore = f.hosting->drawCount();
    for (auto _ : state) {
        state.PauseTiming();
        f.waitForFrame();
        state.ResumeTiming();
        f.scope.loop().advance(frameTime);
        f.hosting->displayIfNeeded();
    }
    state.counters["redraws/frame"] = double(f.hosting->drawCount() - drawnBefore) / double(state.iterations());
}
BENCHMARK(BM_LiveWallpaper_VideoFrame)->Unit(benchmark::kMillisecond);

// The video paused (the window hidden): a second of the clock costs nothing.
void BM_LiveWallpaper_HiddenSecond(benchmark::State& state) {
    LiveFixture f;
    f.hosting->window()->orderOut();
    f.scope.loop().runPending();
    for (auto _ : state) {
        f.scope.loop().advance(1);
        f.hosting->displayIfNeeded();
    }
}
BENCHMARK(BM_LiveWallpaper_HiddenSecond)->Unit(benchmark::kMicrosecond);

} // namespace
