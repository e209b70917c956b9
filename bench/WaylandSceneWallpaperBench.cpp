// Scene wallpapers as the user of a Wayland desktop sees them: the real tessaly showing a scene as
// its wallpaper on a private headless sway (pixman renderer) at 1512 x 982, with LP_NUM_THREADS=4.
//
// For each scene, once with scene frames through the EGL window surface and once through shared
// memory (TESSALY_WAYLAND_PRESENT=shm), in one run:
// - `rest`: with no input, once the scene has had time to settle, the frames presented to the
//   compositor per second and the whole tessaly process's CPU (percent of a core);
// - `drag`: while the compositor's virtual pointer presses and circles over the middle of the
//   screen, the same;
// - `after`: at rest again after the drag.
//
// Frames presented are counted from tessaly's own debug lines (TESSALY_LOG_LEVEL=debug), one per
// frame committed to the wallpaper's surface. The table goes to standard output.
//
// TESSALY_SCENE_BENCH_SCENES (a comma-separated list of scene ids; zen-garden, dice and
// rain-puddle by default) picks the scenes; TESSALY_SCENE_BENCH_SECONDS sets the length of each
// measured span (6 s by default), TESSALY_SCENE_BENCH_SETTLE the time left for coming to rest
// before each rest span (15 s). Needs sway.
//
// Figures on the 8-core build machine without a GPU (llvmpipe) while other builds kept it at a
// load average of about 30 (one run, 6 s spans, 15 s to settle), frames a second and percent of
// a core, EGL surface / shared memory:
// - at rest, settled, no input: no frames, 0.5-1.5 % (rain puddle, whose drops still fell after
//   15 s, 10.3 frames a second at 85 % / 4.5 at 41 %);
// - dragged: zen garden 23.3 at 118 % / 19.7 at 116 %, rain puddle 14.5 at 124 % / 6.5 at 81 %,
//   waves 9.3 at 102 % / 6.5 at 99 % (dice, whose drag depends on where its pieces lie after the
//   opening, 0 in both);
// - at rest after the drag: no frames (rain puddle 0.5 through shared memory), 0.2-4.5 %.

#include "Platform/Foundation/Process.hpp"
#include "bench/ProcessMeasures.hpp"
#include "tests/Support/SceneWallpaperSettings.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr int kWidth = 1512, kHeight = 982;

std::vector<std::string> scenes() {
    const char* list = std::getenv("TESSALY_SCENE_BENCH_SCENES");
    std::stringstream names(list && *list ? list : "zen-garden,dice,rain-puddle");
    std::vector<std::string> wanted;
    for (std::string name; std::getline(names, name, ',');)
        if (!name.empty()) wanted.push_back(name);
    return wanted;
}

struct Span {
    double fps = 0, cpuPercent = 0;
};

struct OnScreen {
    Span rest, drag, after;
    bool shown = false;
    bool throughEgl = false;
};

OnScreen measure(const std::string& scene, bool shm) {
    OnScreen result;
    testing::SwaySession sway({.width = kWidth, .height = kHeight});
    if (!sway.isRunning()) {
        std::fprintf(stderr, "no sway: %s\n", sway.failure().c_str());
        return result;
    }
    testing::TemporaryDirectory home;
    auto environment = sway.appEnvironment(home, testing::sceneWallpaperSettings(scene));
    environment["LP_NUM_THREADS"] = "4";
    environment["TESSALY_LOG_LEVEL"] = "debug";
    if (shm) environment["TESSALY_WAYLAND_PRESENT"] = "shm";
    std::atomic<long> frames{0};
    std::atomic<bool> egl{false};
    const auto app = Process::launch({.executable = TESSALY_APP_PATH,
                                      .environment = environment,
                                      .standardOutput = ProcessStream::null,
                                      .standardError = ProcessStream::pipe,
                                      .onErrorLine = [&](std::string line) {
                                          if (line.find(" presented (") == std::string::npos)
                                              return;
                                          ++frames;
                                          if (line.find("(egl)") != std::string::npos) egl = true;
                                      }});
    const pid_t pid = app->processIdentifier();
    const auto span = [&](double seconds, const std::function<void()>& during) {
        const long before = frames;
        const double cpuBefore = bench::cpuSeconds(pid), wallBefore = bench::wallClock();
        std::thread input(during);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const long counted = frames - before;
        const double wall = bench::wallClock() - wallBefore;
        const double cpu = bench::cpuSeconds(pid) - cpuBefore;
        input.join();
        return Span{double(counted) / wall, 100 * cpu / wall};
    };
    result.shown =
        testing::waitUntil([&] { return frames > 0 || app->termination(); }, 30) && frames > 0;
    if (result.shown) {
        const double seconds = bench::secondsFrom("TESSALY_SCENE_BENCH_SECONDS", 6);
        const double settle = bench::secondsFrom("TESSALY_SCENE_BENCH_SETTLE", 15);
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        result.rest = span(seconds, [] {});
        // The pointer tool waits about a second before it presses: the span starts after that.
        std::thread dragger([&] { sway.drag(kWidth / 2, kHeight / 2, 250, seconds + 1.5); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        result.drag = span(seconds, [] {});
        dragger.join();
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        result.after = span(seconds, [] {});
        result.throughEgl = egl;
    }
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    app->waitFor(3);
    return result;
}

void BM_WaylandSceneWallpapers(benchmark::State& state) {
    for (auto _ : state) {
        std::printf("%-12s | %-4s | %-17s | %-17s | %-17s\n", "scene", "path", "rest fps  CPU %",
                    "drag fps  CPU %", "after fps  CPU %");
        for (const auto& scene : scenes())
            for (const bool shm : {false, true}) {
                const auto result = measure(scene, shm);
                if (!result.shown) {
                    std::printf("%-12s | %-4s | the wallpaper did not show\n", scene.c_str(),
                                shm ? "shm" : "egl");
                    continue;
                }
                std::printf("%-12s | %-4s | %6.1f %8.1f   | %6.1f %8.1f   | %6.1f %8.1f%s\n",
                            scene.c_str(), shm ? "shm" : "egl", result.rest.fps,
                            result.rest.cpuPercent, result.drag.fps, result.drag.cpuPercent,
                            result.after.fps, result.after.cpuPercent,
                            !shm && !result.throughEgl ? "   (no EGL surface: through shm)" : "");
                std::fflush(stdout);
                state.counters[scene + (shm ? "_shm" : "_egl") + "_drag_fps"] = result.drag.fps;
            }
    }
}
BENCHMARK(BM_WaylandSceneWallpapers)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
