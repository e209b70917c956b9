// A 1080p clip at 30 frames a second as the desktop wallpaper, measured as a user sees it, beside
// mpv playing the same clip: on a private 1512 x 982 Xvfb with a compositing manager, tessaly's
// wallpaper window (the backdrop controller, in this process) plays the clip for 20 s, then mpv
// (`--vo=x11`, filling the screen the same way) plays it for 20 s on the same X server. For each
// it reports the frames that reached its X window (counted with the DAMAGE extension) against
// the clip's 30 a second, and the CPU share of the player, the X server and the compositing
// manager. Goal: at least 95 % of the clip's frames at no more total CPU than mpv's.
//
// The clip (moving gradients and discs, H.264, 4 s looping) is made by the benchmark in the
// temporary folder with FFmpeg's libraries and kept there for the next run.
// TESSALY_VIDEO_BENCH_SECONDS sets another span for each player.
//
// Needs Xvfb and xcompmgr; mpv is optional (without it only tessaly's figures are given).
//
// Figures on the 8-core build machine, shared with other builds (20 s each):
// - see the README's "Video wallpaper" paragraph for the latest run.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"
#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"
#include "tools/tessaly-make-wallpapers/VideoEncoder.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr int kClipWidth = 1920, kClipHeight = 1080, kClipRate = 30, kClipFrames = 120;
constexpr double kWarmUp = 2;

double spanSeconds() {
    if (const char* value = std::getenv("TESSALY_VIDEO_BENCH_SECONDS")) {
        char* end = nullptr;
        const double seconds = std::strtod(value, &end);
        if (end != value && seconds > 0) return seconds;
    }
    return 20;
}

// A frame of the clip: a gradient drifting across the picture and discs moving over it, so every
// frame differs everywhere, as in a filmed clip.
Bitmap clipFrame(int index) {
    Bitmap picture(kClipWidth, kClipHeight, {.layout = PixelLayout::bgra, .alphaMode = AlphaMode::premultiplied});
    const double t = double(index) / kClipRate;
    for (int y = 0; y < kClipHeight; ++y) {
        auto* row = picture.row(y).data();
        for (int x = 0; x < kClipWidth; ++x) {
            const double u = double(x) / kClipWidth, v = double(y) / kClipHeight;
            double r = 0.5 + 0.5 * std::sin(6.0 * u + 2.0 * t), g = 0.5 + 0.5 * std::sin(5.0 * v - 1.5 * t),
                   b = 0.5 + 0.5 * std::sin(4.0 * (u + v) + t);
            for (int disc = 0; disc < 6; ++disc) {
                const double cx = 0.5 + 0.4 * std::sin(t * (0.7 + 0.2 * disc) + disc),
                             cy = 0.5 + 0.4 * std::cos(t * (0.5 + 0.3 * disc) + 2 * disc);
                const double dx = (u - cx) * 1.78, dy = v - cy;
                if (dx * dx + dy * dy < 0.004 * (disc + 1)) r = 1 - r, g = 1 - g, b = 0.2 * disc;
            }
            row[4 * x + 0] = std::uint8_t(255 * b);
            row[4 * x + 1] = std::uint8_t(255 * g);
            row[4 * x + 2] = std::uint8_t(255 * r);
            row[4 * x + 3] = 255;
        }
    }
    return picture;
}

std::filesystem::path clip() {
    const auto path = std::filesystem::temp_directory_path() / "tessaly-video-bench-1080p30.mp4";
    if (!std::filesystem::exists(path)) {
        const auto partial = path.string() + ".part.mp4";
        std::printf("making the 1080p30 clip %s\n", path.c_str());
        encodeVideo(partial, kClipWidth, kClipHeight, kClipFrames, kClipRate, clipFrame);
        std::filesystem::rename(partial, path);
    }
    return path;
}

struct Figures {
    double seconds = 0;
    std::uint64_t frames = 0;
    double program = 0, server = 0, compositor = 0;
    double total() const { return program + server + compositor; }
    double frameShare() const { return seconds > 0 ? double(frames) / (seconds * kClipRate) : 0; }
};

void print(const char* name, const Figures& figures) {
    std::printf("%s: %llu frames in %.1f s = %.1f a second (%.0f %% of the clip's); CPU %.1f %% + X server "
                "%.1f %% + compositor %.1f %% = %.1f %%\n",
                name, static_cast<unsigned long long>(figures.frames), figures.seconds,
                double(figures.frames) / figures.seconds, 100 * figures.frameShare(), figures.program,
                figures.server, figures.compositor, figures.total());
}

// Counts `window`'s frames and the CPU of `program`, the X server and the compositor for `seconds`,
// `wait` letting the time pass.
template <typename Wait>
Figures measure(const testing::XvfbSession& x, bench::DamageCounter& counter, unsigned long window, pid_t program,
                double seconds, Wait wait) {
    counter.watch(window);
    bench::CpuMeter meter({program, x.serverProcess(), x.compositorProcess()});
    const double start = bench::wallClock();
    wait(seconds);
    const auto shares = meter.percents();
    return {.seconds = bench::wallClock() - start,
            .frames = counter.frames(),
            .program = shares[0],
            .server = shares[1],
            .compositor = shares[2]};
}

std::optional<Figures> measureMpv(const testing::XvfbSession& x, bench::DamageCounter& counter,
                                  const std::filesystem::path& file) {
    std::filesystem::path program;
    for (const char* candidate : {"/usr/bin/mpv", "/usr/local/bin/mpv"})
        if (std::filesystem::exists(candidate)) program = candidate;
    if (program.empty()) return std::nullopt;
    const auto home = std::filesystem::temp_directory_path() / ("tessaly-mpv-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    const std::map<std::string, std::string> environment{
        {"DISPLAY", x.display()}, {"HOME", home.string()}, {"PATH", "/usr/bin:/bin"}};
    const auto mpv = Process::launch(
        {.executable = program,
         .arguments = {"--vo=x11", "--no-audio", "--loop-file=inf", "--no-config", "--osc=no", "--hwdec=no",
                       "--geometry=1512x982+0+0", "--no-border", "--panscan=1.0", "--x11-name=mpv-bench",
                       file.string()},
         .environment = environment,
         .standardOutput = ProcessStream::null,
         .standardError = ProcessStream::null});
    std::this_thread::sleep_for(std::chrono::duration<double>(kWarmUp));
    Display* display = XOpenDisplay(x.display().c_str());
    unsigned long window = 0;
    for (int tries = 0; display && !window && tries < 50; ++tries) {
        window = bench::DamageCounter::findWindowByClass(display, "mpv");
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (display) XCloseDisplay(display);
    std::optional<Figures> figures;
    if (window)
        figures = measure(x, counter, window, mpv->processIdentifier(), spanSeconds(), [](double seconds) {
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        });
    mpv->terminate();
    if (!mpv->waitFor(3)) mpv->kill();
    std::filesystem::remove_all(home);
    return figures;
}

void BM_VideoWallpaperAgainstMpv(benchmark::State& state) {
    std::filesystem::path file;
    try {
        file = clip();
    } catch (const std::exception& error) {
        state.SkipWithError((std::string("no clip: ") + error.what()).c_str());
        return;
    }
    Figures tessalyFigures;
    std::optional<Figures> mpvFigures;
    for (auto _ : state) {
        testing::XvfbSession x;
        if (!x.isRunning()) {
            state.SkipWithError(("no X server: " + x.failure()).c_str());
            return;
        }
        bench::DamageCounter counter(x.display());
        MainLoop loop; // the bench's own loop, on the real clock
        NotificationCenter centre;
        const auto server = X11WindowServer::connect(loop, centre, x.display());
        if (!server || !counter.isRunning()) {
            state.SkipWithError("no connection to the X server");
            return;
        }
        {
            const auto conditions = std::make_shared<VirtualSystemConditions>();
            const auto session = std::make_shared<VirtualSession>();
            const auto energy = EnergyMonitor::make(server, conditions, session);
            const auto backdrop = WallpaperBackdropController::make(server, platform::IsolatedDecoder::makeForThisProgram(), energy, nullptr);
            backdrop->setSource(WallpaperSource{.url = file, .kind = WallpaperSource::Kind::video});
            backdrop->setEnabled(true);
            loop.runFor(kWarmUp);
            const auto windows = backdrop->windows();
            if (windows.empty()) {
                state.SkipWithError("no wallpaper window");
                return;
            }
            tessalyFigures = measure(x, counter, static_cast<unsigned long>(windows.front()->windowNumber()), getpid(),
                                     spanSeconds(), [&](double seconds) { loop.runFor(seconds); });
            backdrop->setEnabled(false);
            loop.runFor(0.5);
        }
        counter.watch(0);
        mpvFigures = measureMpv(x, counter, file);
    }
    print("tessaly", tessalyFigures);
    state.counters["tessalyFrameShare"] = tessalyFigures.frameShare();
    state.counters["tessalyTotalCpuPercent"] = tessalyFigures.total();
    if (mpvFigures) {
        print("mpv --vo=x11", *mpvFigures);
        state.counters["mpvFrameShare"] = mpvFigures->frameShare();
        state.counters["mpvTotalCpuPercent"] = mpvFigures->total();
        std::printf("tessaly / mpv, total CPU: %.2f\n",
                    mpvFigures->total() > 0 ? tessalyFigures.total() / mpvFigures->total() : 0.0);
    } else {
        std::printf("mpv is not installed (or showed no window): no comparison\n");
    }
}
BENCHMARK(BM_VideoWallpaperAgainstMpv)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
