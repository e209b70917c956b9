// Tessaly's weather overlay side by side with xsnow, each alone on the same kind of X desktop:
// a 1512 x 982 Xvfb with a compositing manager. For 120 s of default snow (amount 0.6 at the
// default 30 frames a second for tessaly; xsnow with its defaults and no menu) it reports each
// whole process's CPU share (percent of one core) and peak resident memory, and their ratios.
// Then tessaly with every weather off for 10 s: its CPU share, which should be about 0.
//
// The snow builds up over the first minute, so the figures that count are the steady state's:
// it prints every 10 s slice and the last 60 s apart, and the ratios from the last 60 s.
//
// xsnow's flakes are drawn by the X server, tessaly's in its own process: so next to each
// program's own share it prints the X server's (Xvfb's) and the compositing manager's over the
// same span, their total, and the ratio of the totals. TESSALY_SNOW_BENCH_SECONDS sets another
// span for the snowing runs (shorter ones under a profiler); TESSALY_SNOW_BENCH_XSNOW=0
// measures tessaly alone.
//
// It also prints the path tessaly's frames took to the X server and, per frame sent, the pixels
// read back from the GPU and put to the window, and tessaly's CPU time per frame. Where the GPU
// is a software rasteriser tessaly draws the sprites on the CPU and sends only the pixels that
// changed; TESSALY_WEATHER_SPRITES=gpu measures the GPU path there instead.
// TESSALY_X11_PRESENT=egl puts the GPU context on the X display so GPU frames may go through EGL
// window surfaces.
//
// Needs Xvfb and xcompmgr; xsnow is looked for in /usr/games and /usr/bin (without it only
// tessaly's figures are given).
//
// Figures on the 8-core build machine, shared with other builds (so they vary by about 10
// points from run to run):
// - 120 s runs under a load of 15-25 from other builds, steady state (the last 60 s), tessaly
//   alone (TESSALY_SNOW_BENCH_XSNOW=0): sprites drawn on the CPU, only the boxes of changed
//   sprites drawn again and sent: tessaly 14-15 % + Xvfb 8.5-11 % + xcompmgr 0.9-1.3 % =
//   24-26 % in all, peak resident memory 72 MiB, 4.6-5.1 ms of CPU a frame; every 10 s slice
//   after the first 22-33 %. The same run with the GPU path (TESSALY_WEATHER_SPRITES=gpu, frames
//   read back by 16-pixel tiles): tessaly 63.5 % + Xvfb 8.8 % + xcompmgr 0.8 % = 73 %, peak
//   162 MiB, 23 ms of CPU a frame, its slices rising from 29 % to 70-76 % as the snow builds
//   up (1.2 million pixels read back a frame). A settled snow frame damages about 190,000
//   pixels in 1,400 sprite boxes; Xvfb with xcompmgr took fewer, larger rectangles for less
//   (one rectangle costs about as much as several thousand pixels there), so they are joined.
// - settled snow sent as one put of its damage's box instead of 465-472 joined puts (runs
//   alternated in the same minutes, load 9-30): Xvfb 20.8-22.6 % against 30.1-31.5 %,
//   tessaly's total 45.8-49.3 % against 58.9-61.8 %; ratio of the totals 0.57-0.76 against
//   0.79-0.80 (xsnow's own total varied from 65 to 86 % between those runs).
// - every frame cleared, read back and compared whole: tessaly 53-70 % CPU, xsnow 18-27 %.
// - frames cleared and sent by damage (tiles of 16 pixels), shared-memory images: tessaly
//   42-60 % CPU (about 135 MiB), xsnow 16-25 % (about 100 MiB), ratio 2.0-3.7. With snow at its
//   full amount about 0.9 of the 1.48 million pixels are read back and put per frame, in about
//   140 rectangles; while the snow sets in, far fewer.
// - with the X server and the compositing manager counted (30 s): tessaly 41-42 % + Xvfb
//   8-9 % + xcompmgr 0.5 % = 50-51 %, xsnow 18-20 % + Xvfb 11-12 % + xcompmgr 0.6-0.8 % =
//   30-33 %: ratio of the programs 2.1-2.4, of the totals 1.5-1.7 (in 10 s runs, while the
//   snow is still light, 1.0-1.3). Tessaly spends about 14 ms of CPU a frame at full
//   snow, half of it in llvmpipe's rasteriser threads (clearing and shading), the rest in
//   the main thread's GL work, read-back and puts.
// - while the snow sets in (8 s runs), stale tiles cleared whole once they come to more than 32
//   rectangles: 6.8-7.7 ms of CPU a frame against 9.4-9.9 ms with a scissored clear for each.
//   At full snow they cover a third of the screen and were cleared whole already: no change
//   there. Read-back texels swapped eight at a time: the swap fell from about 10 % of
//   tessaly's samples in a profile to under 2 % (too little to show through the noise above).
// - LP_NUM_THREADS=0, 1 or 2 (10 s runs): 7.7-7.9 ms a frame against 9.3 ms with llvmpipe's
//   default of a thread per core, 8.3 ms with 4; not set by tessaly, as the same process-wide
//   GL context draws the full-screen scenes, which need the threads.
// - TESSALY_X11_PRESENT=egl: Mesa's llvmpipe offers no EGL config for Xvfb's 32-bit visual, so
//   frames go through shared memory as above (tessaly 51 %, xsnow 23 % in that run). Window
//   surfaces are used by default only on hardware GPUs: X11PresentBench measures a frame of
//   this damage at 15-16 ms of CPU through an EGL surface on llvmpipe against 0.65 ms through
//   shared memory.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/System/Dock.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/WeatherOverlayController.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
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
using bench::cpuSeconds;
using bench::memoryMiB;
using bench::wallClock;

constexpr double kIdleSeconds = 10;
constexpr double kWarmUp = 3;
// Figures are taken over slices this long; the steady state is the last kSteadySeconds.
constexpr double kSliceSeconds = 10;
constexpr double kSteadySeconds = 60;

// The measured span of each snowing run: 120 s, or TESSALY_SNOW_BENCH_SECONDS (e.g. shorter
// runs under a profiler).
double snowSeconds() {
    if (const char* value = std::getenv("TESSALY_SNOW_BENCH_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (end != value && seconds > 0) return seconds;
    }
    return 120;
}


struct Figures {
    double cpuPercent = 0;
    double residentMiB = 0;
    double peakMiB = 0;
    // The X server's and the compositing manager's CPU share over the same span: xsnow's flakes
    // are drawn by the X server, tessaly's in its own process, so only the sums compare fairly.
    double serverCpuPercent = 0;
    double compositorCpuPercent = 0;
    double cpuSeconds = 0;
    double seconds = 0;
    unsigned long long frames = 0;

    double totalCpuPercent() const { return cpuPercent + serverCpuPercent + compositorCpuPercent; }
};

// CPU seconds of a program, the X server and the compositing manager from construction (or the
// last slice) on.
class CpuSpan {
public:
    CpuSpan(pid_t program, const testing::XvfbSession& x)
        : mProgram(program), mServer(x.serverProcess()), mCompositor(x.compositorProcess()) {
        restart();
    }

    void restart() {
        mProgramBefore = cpuSeconds(mProgram);
        mServerBefore = cpuSeconds(mServer);
        mCompositorBefore = cpuSeconds(mCompositor);
        mWallBefore = wallClock();
    }

    Figures finish() const {
        const double wall = wallClock() - mWallBefore;
        const double programSeconds = cpuSeconds(mProgram) - mProgramBefore;
        return {.cpuPercent = 100 * programSeconds / wall,
                .residentMiB = memoryMiB(mProgram, "VmRSS"),
                .peakMiB = memoryMiB(mProgram, "VmHWM"),
                .serverCpuPercent = 100 * (cpuSeconds(mServer) - mServerBefore) / wall,
                .compositorCpuPercent = 100 * (cpuSeconds(mCompositor) - mCompositorBefore) / wall,
                .cpuSeconds = programSeconds,
                .seconds = wall};
    }

private:
    pid_t mProgram, mServer, mCompositor;
    double mProgramBefore = 0, mServerBefore = 0, mCompositorBefore = 0, mWallBefore = 0;
};

// Figures of a run: each slice's, and the last 60 s together.
struct Run {
    std::vector<Figures> slices;

    // The slices from `from` seconds on, weighed by their length.
    Figures since(double from) const {
        Figures total;
        double at = 0;
        for (const auto& slice : slices) {
            at += slice.seconds;
            if (at - slice.seconds < from - 0.5) continue;
            total.cpuPercent += slice.cpuPercent * slice.seconds;
            total.serverCpuPercent += slice.serverCpuPercent * slice.seconds;
            total.compositorCpuPercent += slice.compositorCpuPercent * slice.seconds;
            total.cpuSeconds += slice.cpuSeconds;
            total.frames += slice.frames;
            total.seconds += slice.seconds;
        }
        if (total.seconds > 0) {
            total.cpuPercent /= total.seconds;
            total.serverCpuPercent /= total.seconds;
            total.compositorCpuPercent /= total.seconds;
        }
        if (!slices.empty()) {
            total.residentMiB = slices.back().residentMiB;
            total.peakMiB = slices.back().peakMiB;
        }
        return total;
    }
    double seconds() const { return since(0).seconds; }
    // The last 60 s, or the whole run when it is shorter.
    Figures steady() const { return since(std::max(0.0, seconds() - kSteadySeconds)); }
};

// Measures `seconds` in slices, `wait` letting each slice's time pass.
template <typename Wait>
Run measureSlices(pid_t program, const testing::XvfbSession& x, double seconds, Wait wait) {
    Run run;
    CpuSpan span(program, x);
    for (double done = 0; done < seconds - 1e-6;) {
        const double slice = std::min(kSliceSeconds, seconds - done);
        const auto frames = wait(slice);
        Figures figures = span.finish();
        figures.frames = frames;
        run.slices.push_back(figures);
        span.restart();
        done += slice;
    }
    return run;
}

void printRun(const char* name, const Run& run) {
    double at = 0;
    for (const auto& slice : run.slices) {
        std::printf("  %s %3.0f-%3.0f s: %5.1f %% CPU + X server %4.1f %% + compositor %4.1f %% = %5.1f %%\n",
                    name, at, at + slice.seconds, slice.cpuPercent, slice.serverCpuPercent,
                    slice.compositorCpuPercent, slice.totalCpuPercent());
        at += slice.seconds;
    }
    const auto steady = run.steady();
    std::printf("%s, steady state (last %.0f s): %.1f %% CPU + X server %.1f %% + compositor %.1f %% = "
                "%.1f %% in all; peak resident memory %.0f MiB\n",
                name, steady.seconds, steady.cpuPercent, steady.serverCpuPercent, steady.compositorCpuPercent,
                steady.totalCpuPercent(), steady.peakMiB);
}

// The weather overlay with `snow` in this process on `display`.
Run measureTessaly(const testing::XvfbSession& x, float snow, double seconds) {
    auto& loop = MainLoop::shared();
    NotificationCenter centre;
    const auto server = X11WindowServer::connect(loop, centre, x.display());
    if (!server) return {};
    // TESSALY_X11_PRESENT=egl measures EGL window surfaces where the X server offers them.
    if (const char* path = std::getenv("TESSALY_X11_PRESENT"); path && std::string(path) == "egl")
        server->shareDisplayWithGpu();
    const auto weather = std::make_shared<WeatherOverlayController>(server, std::make_shared<Dock>());
    weather->setSnow(snow);
    weather->setFrameRateCap(30);
    weather->start();
    loop.runFor(kWarmUp);
    const auto before = server->presentStatistics();
    const auto run = measureSlices(getpid(), x, seconds, [&](double slice) {
        const auto framesBefore = server->presentStatistics().frames;
        loop.runFor(slice);
        return server->presentStatistics().frames - framesBefore;
    });
    const auto statistics = server->presentStatistics();
    const auto frames = statistics.frames - before.frames;
    if (snow > 0 && frames > 0) {
        const char* path = statistics.surfaceFrames > before.surfaceFrames
                               ? "GPU frames through EGL window surfaces, swapped with damage"
                           : statistics.pixelFrames > before.pixelFrames
                               ? "sprites drawn on the CPU, sent through shared-memory images where they changed"
                               : "GPU frames read back, shared-memory images of the damaged rectangles";
        std::printf("tessaly present path: %s\n", path);
        std::printf("  %llu frames sent; per frame %.0f pixels read back, %.0f changed, %.0f pixels in %.1f puts\n",
                    static_cast<unsigned long long>(frames),
                    double(statistics.pixelsRead - before.pixelsRead) / double(frames),
                    double(statistics.pixelsDamaged - before.pixelsDamaged) / double(frames),
                    double(statistics.pixelsPut - before.pixelsPut) / double(frames),
                    double(statistics.puts - before.puts) / double(frames));
    }
    weather->stop();
    loop.runFor(0.3);
    return run;
}

std::optional<Run> measureXsnow(const testing::XvfbSession& x) {
    std::filesystem::path program;
    for (const char* candidate : {"/usr/games/xsnow", "/usr/bin/xsnow"})
        if (std::filesystem::exists(candidate)) program = candidate;
    if (program.empty()) return std::nullopt;
    const auto home = std::filesystem::temp_directory_path() / ("tessaly-xsnow-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    std::map<std::string, std::string> environment{{"DISPLAY", x.display()}, {"HOME", home.string()},
                                                   {"PATH", "/usr/bin:/bin"}};
    const auto xsnow = Process::launch({.executable = program,
                                        .arguments = {"-defaults", "-nomenu", "-noconfig"},
                                        .environment = environment,
                                        .standardOutput = ProcessStream::null,
                                        .standardError = ProcessStream::null});
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    const auto run = measureSlices(xsnow->processIdentifier(), x, snowSeconds(), [](double slice) {
        std::this_thread::sleep_for(std::chrono::duration<double>(slice));
        return 0ull;
    });
    xsnow->terminate();
    if (!xsnow->waitFor(3)) xsnow->kill();
    std::filesystem::remove_all(home);
    return run;
}

bool comparesWithXsnow() {
    const char* value = std::getenv("TESSALY_SNOW_BENCH_XSNOW");
    return !value || std::string(value) != "0";
}

void BM_SnowAgainstXsnow(benchmark::State& state) {
    Run tessaly, idle;
    std::optional<Run> xsnow;
    std::string noComparison; // why xsnow was not measured
    for (auto _ : state) {
        // Tessaly's X server stays up to the end: a GPU context on its display lives as long
        // as the process.
        testing::XvfbSession x;
        if (!x.isRunning()) {
            state.SkipWithError(("no X server: " + x.failure()).c_str());
            return;
        }
        tessaly = measureTessaly(x, 0.6f, snowSeconds());
        idle = measureTessaly(x, 0, kIdleSeconds);
        if (!comparesWithXsnow()) {
            noComparison = "TESSALY_SNOW_BENCH_XSNOW=0";
            continue;
        }
        testing::XvfbSession other;
        if (!other.isRunning()) {
            noComparison = "the X server for xsnow did not start (" + other.failure() + ")";
        } else if (!(xsnow = measureXsnow(other))) {
            noComparison = "xsnow is not installed";
        }
    }
    const auto steady = tessaly.steady();
    const auto whole = tessaly.since(0);
    state.counters["tessalyCpuPercent"] = steady.cpuPercent;
    state.counters["tessalyTotalCpuPercent"] = steady.totalCpuPercent();
    state.counters["tessalyPeakMiB"] = steady.peakMiB;
    state.counters["tessalyIdleCpuPercent"] = idle.since(0).cpuPercent;
    std::printf("tessaly snow, %.0f s in slices of %.0f s (the steady state is the last %.0f s):\n",
                whole.seconds, kSliceSeconds, steady.seconds);
    printRun("tessaly", tessaly);
    if (whole.frames > 0)
        std::printf("  %.2f ms of CPU per frame sent (%llu frames) in the steady state\n",
                    steady.frames > 0 ? 1000 * steady.cpuSeconds / double(steady.frames) : 0.0, whole.frames);
    std::printf("tessaly, weather off: %.2f %% CPU\n", idle.since(0).cpuPercent);
    if (xsnow) {
        const auto other = xsnow->steady();
        state.counters["xsnowCpuPercent"] = other.cpuPercent;
        state.counters["xsnowTotalCpuPercent"] = other.totalCpuPercent();
        state.counters["xsnowPeakMiB"] = other.peakMiB;
        state.counters["cpuRatio"] = other.cpuPercent > 0 ? steady.cpuPercent / other.cpuPercent : 0;
        state.counters["totalCpuRatio"] =
            other.totalCpuPercent() > 0 ? steady.totalCpuPercent() / other.totalCpuPercent() : 0;
        state.counters["peakMemoryRatio"] = other.peakMiB > 0 ? steady.peakMiB / other.peakMiB : 0;
        printRun("xsnow", *xsnow);
        std::printf("tessaly / xsnow in the steady state: CPU %.2f, peak memory %.2f; CPU with X server and "
                    "compositor %.2f\n",
                    state.counters["cpuRatio"].value, state.counters["peakMemoryRatio"].value,
                    state.counters["totalCpuRatio"].value);
    } else {
        std::printf("%s: no comparison\n", noComparison.c_str());
    }
}
BENCHMARK(BM_SnowAgainstXsnow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
