// The real tessaly at rest, as the user leaves it most of the day: started on a private
// 1512 x 982 Xvfb with openbox, xcompmgr and a session bus, every weather off, no wallpaper and no
// window of its own showing. After TESSALY_IDLE_BENCH_SETTLE seconds (10) to settle it measures
// TESSALY_IDLE_BENCH_SECONDS (30): tessaly's CPU share (percent of one core, all its threads), the
// X server's and the compositing manager's over the same span, and how often tessaly's main
// thread and the whole process woke up (context switches a second, read from /proc). Then the
// same with a plain window of another application moved about the screen twice a second, which
// is what the desktop does while the user works. At rest nothing on screen changes, so every
// figure should be close to 0. Needs Xvfb, openbox, xcompmgr and dbus-daemon.

#include "Platform/Foundation/Process.hpp"
#include "bench/ProcessMeasures.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace tessaly;
using namespace tessaly::platform;
using bench::cpuSeconds;
using bench::secondsFrom;
using bench::wallClock;

// Voluntary and involuntary context switches of one thread (`task`) or, with task 0, of every
// thread of the process.
double switches(pid_t pid, pid_t task = 0) {
    const auto read = [](const std::string& path) {
        std::ifstream status(path);
        double total = 0;
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stod(line.substr(line.find(':') + 1));
        return total;
    };
    if (task) return read("/proc/" + std::to_string(pid) + "/task/" + std::to_string(task) + "/status");
    double total = 0;
    const std::string folder = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* tasks = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(tasks))
            if (entry->d_name[0] != '.') total += read(folder + "/" + entry->d_name + "/status");
        closedir(tasks);
    }
    return total;
}

struct Figures {
    double cpu = 0, server = 0, compositor = 0, mainWakes = 0, processWakes = 0;
};

// Measures `seconds` while `during` runs every half second.
template <typename During>
Figures measure(pid_t app, const testing::XvfbSession& x, double seconds, During during) {
    const double wall = wallClock();
    const double cpu = cpuSeconds(app), server = cpuSeconds(x.serverProcess()),
                 compositor = cpuSeconds(x.compositorProcess());
    const double mainWakes = switches(app, app), processWakes = switches(app);
    for (int step = 0; wallClock() - wall < seconds; ++step) {
        during(step);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double span = wallClock() - wall;
    return {.cpu = 100 * (cpuSeconds(app) - cpu) / span,
            .server = 100 * (cpuSeconds(x.serverProcess()) - server) / span,
            .compositor = 100 * (cpuSeconds(x.compositorProcess()) - compositor) / span,
            .mainWakes = (switches(app, app) - mainWakes) / span,
            .processWakes = (switches(app) - processWakes) / span};
}

void print(const char* what, const Figures& figures) {
    std::printf("%s: tessaly %.2f %% + X server %.2f %% + compositor %.2f %% = %.2f %%; main thread woken "
                "%.1f times a second, the process %.1f\n",
                what, figures.cpu, figures.server, figures.compositor, figures.cpu + figures.server + figures.compositor,
                figures.mainWakes, figures.processWakes);
}

void BM_TessalyAtRest(benchmark::State& state) {
    testing::XvfbSession x({.width = 1512, .height = 982, .compositor = true, .sessionBus = true,
                            .windowManager = "openbox"});
    if (!x.isRunning()) {
        state.SkipWithError(("no X server: " + x.failure()).c_str());
        return;
    }
    const auto home = std::filesystem::temp_directory_path() / ("tessaly-idle-bench-" + std::to_string(getpid()));
    for (const char* folder : {"config/tessaly", "data", "cache", "runtime"})
        std::filesystem::create_directories(home / folder);
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    std::ofstream(home / "config/tessaly/tessaly.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>onboardingCompleted</key><true/>\n"
           "<key>askedAccessibilityOnce</key><true/>\n"
           "<key>wallpaper.on</key><false/>\n"
           "<key>weather.rainOn</key><false/>\n"
           "<key>weather.snowOn</key><false/>\n"
           "<key>weather.firefliesOn</key><false/>\n"
           "<key>weather.glassDropsOn</key><false/>\n"
           "<key>sound.ambientOn</key><false/>\n"
           "</dict></plist>\n";
    const std::map<std::string, std::string> environment{{"DISPLAY", x.display()},
                                                         {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
                                                         {"HOME", home.string()},
                                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                                         {"XDG_DATA_HOME", (home / "data").string()},
                                                         {"XDG_CACHE_HOME", (home / "cache").string()},
                                                         {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                                         {"PATH", "/usr/bin:/bin"},
                                                         {"LANG", "C.UTF-8"},
                                                         {"LP_NUM_THREADS", "4"}};
    const auto app = Process::launch({.executable = TESSALY_APP_PATH,
                                      .environment = environment,
                                      .standardOutput = ProcessStream::null,
                                      .standardError = ProcessStream::null});
    const pid_t pid = app->processIdentifier();
    Display* display = XOpenDisplay(x.display().c_str());
    const double settle = secondsFrom("TESSALY_IDLE_BENCH_SETTLE", 10);
    const double seconds = secondsFrom("TESSALY_IDLE_BENCH_SECONDS", 30);
    Figures still, moving;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::duration<double>(settle));
        still = measure(pid, x, seconds, [](int) {});
        // Another application's window, moved every half second.
        const ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 200, 200, 400, 300, 0, 0, 0xdddddd);
        XSizeHints hints{};
        hints.flags = USPosition;
        XSetWMNormalHints(display, window, &hints);
        XMapWindow(display, window);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        moving = measure(pid, x, seconds, [&](int step) {
            XMoveWindow(display, window, 200 + 40 * (step % 10), 200 + 20 * (step % 7));
            XSync(display, False);
        });
        XDestroyWindow(display, window);
        XSync(display, False);
    }
    const bool running = app->isRunning();
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    XCloseDisplay(display);
    std::filesystem::remove_all(home);
    if (!running) {
        state.SkipWithError("tessaly ended before the measure did");
        return;
    }
    print("at rest", still);
    print("another window moving", moving);
    state.counters["restCpuPercent"] = still.cpu;
    state.counters["restTotalCpuPercent"] = still.cpu + still.server + still.compositor;
    state.counters["restMainWakesPerSecond"] = still.mainWakes;
    state.counters["movingCpuPercent"] = moving.cpu;
    state.counters["movingMainWakesPerSecond"] = moving.mainWakes;
}
BENCHMARK(BM_TessalyAtRest)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
