// The scenes that wake by themselves (fogged glass's drops, leaf wind's gusts, rain puddle's
// showers, firefly meadow's outings), left alone as the user's wallpaper: the real tessaly shows
// each scene on a private 1512 x 982 Xvfb (with a compositing manager), with LP_NUM_THREADS=4, the
// pointer parked in a corner and nothing touched for the whole span.
//
// For each scene, after the time its opening motion takes (TESSALY_WAKE_BENCH_SETTLE, 20 s):
// - `tessaly %`: the whole tessaly process's CPU averaged over the span (percent of a core);
// - `X %`: the X server's and the compositing manager's, together; `total %` the three;
// - `wakes`: the runs of frames the scene started by itself (frames less than 1.5 s apart count
//   as one run), `wake s` the seconds they lasted in all, `fps` the frames presented a second
//   during them, and `peak %` tessaly's highest CPU over any one second of the span.
//
// Frames presented are counted with XDamage on the wallpaper window. The table goes to standard
// output.
//
// TESSALY_WAKE_BENCH_SECONDS sets the span (180 s by default; a shorter one for a quick look),
// TESSALY_WAKE_BENCH_SCENES (a comma-separated list of scene ids) limits the run, and
// TESSALY_WAKE_BENCH_APP names another tessaly program to run than the build's own (a copy kept
// beside it in the build folder, so that it finds the same resources), to compare two builds.
// Needs Xvfb and xcompmgr.
//
// Figures on the 8-core build machine at a load of 20-24 from other builds, 180 s spans, the build
// before the energy policy lightened these events beside the one after (tessaly / with the X
// server and compositor, percent of a core): fogged glass 55.0 / 56.9 before, 19.1-21.9 /
// 22.7-28.6 after; leaf wind 15.5 / 16.1, 11.3-11.5 / 12.5-12.7; rain puddle 48.6 / 50.9,
// 22.6 / 27.8; firefly meadow 32.6 / 33.4, 26.3 / 27.3 (the first after run, before the fogged
// glass kept its look between frames). Each launch draws its own seed, so the scenes' own events
// come as often and last as long as chance has it: compare runs over several spans.

#include "Platform/Foundation/Process.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/Support/SceneWallpaperSettings.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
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
using bench::cpuSeconds;
using bench::secondsFrom;
using bench::wallClock;

constexpr int kWidth = 1512, kHeight = 982;
constexpr std::array<const char*, 4> kScenes{"fogged-glass", "leaf-wind", "rain-puddle",
                                              "firefly-meadow"};
// Frames closer together than this belong to one wake.
constexpr double kWakeGap = 1.5;

double spanSeconds() { return secondsFrom("TESSALY_WAKE_BENCH_SECONDS", 180); }
double settleSeconds() { return secondsFrom("TESSALY_WAKE_BENCH_SETTLE", 20); }

bool wanted(const std::string& id) { return bench::namedIn("TESSALY_WAKE_BENCH_SCENES", id); }

struct Untouched {
    bool shown = false;
    double appPercent = 0, serverPercent = 0;
    int wakes = 0;
    double wakeSeconds = 0;
    double wakeFps = 0;
    double peakPercent = 0;
};

// Samples the frame count and the CPU times every quarter second over the span, and reads the
// wakes off the times frames came.
Untouched measureSpan(const bench::DamageCounter& counter, pid_t app, const std::vector<pid_t>& servers,
                      double seconds) {
    constexpr double kSlot = 0.25;
    const auto serverSeconds = [&] {
        double sum = 0;
        for (const pid_t pid : servers) sum += cpuSeconds(pid);
        return sum;
    };
    struct Sample {
        double at;
        std::uint64_t frames;
        double app;
    };
    std::vector<Sample> samples{{wallClock(), counter.frames(), cpuSeconds(app)}};
    const double serversBefore = serverSeconds();
    const double began = samples.front().at;
    const int slots = std::max(1, int(std::lround(seconds / kSlot)));
    for (int slot = 1; slot <= slots; ++slot) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(began + slot * kSlot))));
        samples.push_back({wallClock(), counter.frames(), cpuSeconds(app)});
    }
    const double wall = samples.back().at - began;

    Untouched result;
    result.shown = true;
    result.appPercent = 100 * (samples.back().app - samples.front().app) / wall;
    result.serverPercent = 100 * (serverSeconds() - serversBefore) / wall;
    // Wakes: runs of quarter seconds with frames, joined over gaps shorter than kWakeGap.
    double runStart = -1, lastFramed = -1;
    std::uint64_t wakeFrames = 0;
    const auto closeRun = [&] {
        if (runStart < 0) return;
        ++result.wakes;
        result.wakeSeconds += lastFramed - runStart;
        runStart = -1;
    };
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const std::uint64_t frames = samples[i].frames - samples[i - 1].frames;
        if (frames == 0) continue;
        if (runStart >= 0 && samples[i].at - lastFramed > kWakeGap) closeRun();
        if (runStart < 0) runStart = samples[i - 1].at;
        lastFramed = samples[i].at;
        wakeFrames += frames;
    }
    closeRun();
    if (result.wakeSeconds > 0) result.wakeFps = double(wakeFrames) / result.wakeSeconds;
    const std::size_t perSecond = std::size_t(std::lround(1 / kSlot));
    for (std::size_t i = perSecond; i < samples.size(); ++i)
        result.peakPercent = std::max(result.peakPercent, 100 * (samples[i].app - samples[i - perSecond].app) /
                                                              (samples[i].at - samples[i - perSecond].at));
    return result;
}

Untouched runScene(const testing::XvfbSession& x, bench::DamageCounter& counter, Display* display,
                   const std::string& scene) {
    const auto home = std::filesystem::temp_directory_path() /
                      ("tessaly-wake-bench-" + std::to_string(getpid()) + "-" + scene);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config/tessaly");
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "cache");
    std::ofstream(home / "config/tessaly/tessaly.plist") << testing::sceneWallpaperSettings(scene);

    const std::map<std::string, std::string> environment{
        {"DISPLAY", x.display()},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"PATH", "/usr/bin:/bin"},
        {"LP_NUM_THREADS", "4"},
    };
    const char* program = std::getenv("TESSALY_WAKE_BENCH_APP");
    const auto app = Process::launch({.executable = program && *program ? program : TESSALY_APP_PATH,
                                      .environment = environment,
                                      .standardOutput = ProcessStream::null,
                                      .standardError = ProcessStream::null});
    const pid_t pid = app->processIdentifier();
    // In a corner, away from the scene's middle, and never moved again.
    XTestFakeMotionEvent(display, -1, kWidth - 20, kHeight - 20, CurrentTime);
    XSync(display, False);
    ::Window wallpaper = 0;
    for (double waited = 0; waited < 30 && !wallpaper && !app->termination(); waited += 0.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wallpaper = testing::desktopWindowOf(display, pid, kWidth, kHeight);
    }
    Untouched result;
    if (wallpaper) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
        counter.watch(wallpaper);
        result = measureSpan(counter, pid, {x.serverProcess(), x.compositorProcess()}, spanSeconds());
        counter.watch(0);
    }
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    app->waitFor(3);
    std::filesystem::remove_all(home);
    return result;
}

void BM_SelfWakingScenes(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "4", 1);
    for (auto _ : state) {
        testing::XvfbSession x({.width = kWidth, .height = kHeight});
        if (!x.isRunning()) {
            state.SkipWithError(("no X server: " + x.failure()).c_str());
            return;
        }
        bench::DamageCounter counter(x.display());
        Display* display = XOpenDisplay(x.display().c_str());
        if (!counter.isRunning() || !display) {
            state.SkipWithError("no connection to the X server");
            if (display) XCloseDisplay(display);
            return;
        }
        std::printf("untouched for %.0f s each, after %.0f s to open\n", spanSeconds(), settleSeconds());
        std::printf("%-15s | %9s %6s %8s | %5s %7s %6s %7s\n", "scene", "tessaly %", "X %",
                    "total %", "wakes", "wake s", "fps", "peak %");
        for (const char* scene : kScenes) {
            if (!wanted(scene)) continue;
            const auto result = runScene(x, counter, display, scene);
            if (!result.shown) {
                std::printf("%-15s | the wallpaper window did not show\n", scene);
                continue;
            }
            std::printf("%-15s | %9.1f %6.1f %8.1f | %5d %7.1f %6.1f %7.0f\n", scene, result.appPercent,
                        result.serverPercent, result.appPercent + result.serverPercent, result.wakes,
                        result.wakeSeconds, result.wakeFps, result.peakPercent);
            std::fflush(stdout);
            state.counters[std::string(scene) + "_cpu"] = result.appPercent;
            state.counters[std::string(scene) + "_total_cpu"] = result.appPercent + result.serverPercent;
        }
        XCloseDisplay(display);
    }
}
BENCHMARK(BM_SelfWakingScenes)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
