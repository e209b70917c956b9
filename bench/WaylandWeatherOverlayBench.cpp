// The weather overlay as the user of a Wayland desktop sees it: the real tessaly with rain
// falling over a native window on a private headless sway (pixman renderer) at 1512 x 982, with
// LP_NUM_THREADS=4.
//
// Three ways, in one run, each measured over the same span once the rain has had time to fill
// the screen:
// - `gpu egl`: the sprites drawn by the GPU, their frames sent to the overlay's surface through
//   an EGL window surface (TESSALY_WEATHER_SPRITES=gpu, TESSALY_WAYLAND_PRESENT=egl);
// - `gpu shm`: the same frames read back and sent through shared memory
//   (TESSALY_WEATHER_SPRITES=gpu, TESSALY_WAYLAND_PRESENT=shm);
// - `cpu shm`: the sprites drawn on the CPU into shared memory (TESSALY_WEATHER_SPRITES=cpu).
// For each: the frames presented to the compositor per second, the whole tessaly process's CPU
// and the compositor's (percent of a core), and which way the frames went.
//
// Frames presented are counted from tessaly's own debug lines (TESSALY_LOG_LEVEL=debug), one per
// frame committed to a surface. The table goes to standard output.
//
// TESSALY_OVERLAY_BENCH_WEATHER (rain, snow or both; rain by default) picks the weather;
// TESSALY_OVERLAY_BENCH_SECONDS sets the length of the measured span (8 s by default),
// TESSALY_OVERLAY_BENCH_SETTLE the time left for the weather to fill the screen first (6 s).
// Needs sway.

#include "Platform/Foundation/Process.hpp"
#include "bench/ProcessMeasures.hpp"
#include "tests/WaylandDesktop/SwaySession.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr int kWidth = 1512, kHeight = 982;

std::string weatherSettings() {
    const char* chosen = std::getenv("TESSALY_OVERLAY_BENCH_WEATHER");
    const std::string weather = chosen && *chosen ? chosen : "rain";
    const auto flag = [&](const char* key, bool on) {
        return std::string("<key>") + key + "</key>" + (on ? "<true/>" : "<false/>") + "\n";
    };
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n" +
           flag("onboardingCompleted", true) + flag("askedAccessibilityOnce", true) +
           flag("weather.rainOn", weather == "rain" || weather == "both") +
           flag("weather.snowOn", weather == "snow" || weather == "both") +
           flag("weather.firefliesOn", false) + flag("weather.glassDropsOn", false) +
           flag("sound.ambientOn", false) + "</dict></plist>\n";
}

struct Way {
    const char* name;
    const char* sprites;
    bool shm;
};

struct Measured {
    double fps = 0, cpuPercent = 0, compositorPercent = 0;
    long eglFrames = 0, shmFrames = 0;
    bool shown = false;
};

Measured measure(const Way& way) {
    Measured result;
    testing::SwaySession sway({.width = kWidth, .height = kHeight});
    if (!sway.isRunning()) {
        std::fprintf(stderr, "no sway: %s\n", sway.failure().c_str());
        return result;
    }
    // A native window under the weather, as on a desktop in use.
    sway.startClient("under", "3070a0");
    testing::TemporaryDirectory home;
    auto environment = sway.appEnvironment(home, weatherSettings());
    environment["LP_NUM_THREADS"] = "4";
    environment["TESSALY_LOG_LEVEL"] = "debug";
    environment["TESSALY_WEATHER_SPRITES"] = way.sprites;
    environment["TESSALY_WAYLAND_PRESENT"] = way.shm ? "shm" : "egl";
    std::atomic<long> egl{0}, shm{0};
    const auto app =
        Process::launch({.executable = TESSALY_APP_PATH,
                         .environment = environment,
                         .standardOutput = ProcessStream::null,
                         .standardError = ProcessStream::pipe,
                         .onErrorLine = [&](std::string line) {
                             if (line.find(" presented (egl)") != std::string::npos)
                                 ++egl;
                             else if (line.find(" presented (shm)") != std::string::npos)
                                 ++shm;
                         }});
    const pid_t pid = app->processIdentifier();
    const pid_t compositor = sway.processIdentifier();
    result.shown = testing::waitUntil([&] { return egl + shm > 0 || app->termination(); }, 30) &&
                   egl + shm > 0;
    if (result.shown) {
        std::this_thread::sleep_for(
            std::chrono::duration<double>(bench::secondsFrom("TESSALY_OVERLAY_BENCH_SETTLE", 6)));
        const long eglBefore = egl, shmBefore = shm;
        const double cpuBefore = bench::cpuSeconds(pid),
                     compositorBefore = bench::cpuSeconds(compositor),
                     wallBefore = bench::wallClock();
        std::this_thread::sleep_for(
            std::chrono::duration<double>(bench::secondsFrom("TESSALY_OVERLAY_BENCH_SECONDS", 8)));
        const double wall = bench::wallClock() - wallBefore;
        result.eglFrames = egl - eglBefore;
        result.shmFrames = shm - shmBefore;
        result.fps = double(result.eglFrames + result.shmFrames) / wall;
        result.cpuPercent = 100 * (bench::cpuSeconds(pid) - cpuBefore) / wall;
        result.compositorPercent = 100 * (bench::cpuSeconds(compositor) - compositorBefore) / wall;
    }
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    app->waitFor(3);
    return result;
}

void BM_WaylandWeatherOverlay(benchmark::State& state) {
    const Way ways[] = {
        {"gpu egl", "gpu", false}, {"gpu shm", "gpu", true}, {"cpu shm", "cpu", false}};
    for (auto _ : state) {
        std::printf("%-8s | %6s | %8s | %12s | %s\n", "way", "fps", "CPU %", "compositor %",
                    "frames egl/shm");
        for (const auto& way : ways) {
            const auto result = measure(way);
            if (!result.shown) {
                std::printf("%-8s | the weather did not show\n", way.name);
                continue;
            }
            std::printf("%-8s | %6.1f | %8.1f | %12.1f | %ld/%ld\n", way.name, result.fps,
                        result.cpuPercent, result.compositorPercent, result.eglFrames,
                        result.shmFrames);
            std::fflush(stdout);
            state.counters[std::string(way.name) + " CPU %"] = result.cpuPercent;
        }
    }
}
BENCHMARK(BM_WaylandWeatherOverlay)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
