// The settings window as the user sees it: the real tessaly on a private 1512 x 982 Xvfb with
// openbox, xcompmgr and a session bus, four rasteriser threads, measured from outside.
//
// - `open (launch)`: from starting `tessaly --settings` to the settings window's first drawn
//   frame (the first time a strip across its middle shows anything but the black its X window
//   is cleared to);
// - `open (running)`: the same for a second `tessaly --settings` while tessaly already runs
//   without the window (the running one opens it);
// - per page, reached by a click on its sidebar row (General and Info, in the sidebar's lower
//   group, by their Control shortcuts): from the button's release to the first frame the window
//   receives (XDamage) and to the last one of the switch (no damage for 0.5 s after it), then,
//   once settled, the frames a second and tessaly's CPU (percent of a core) with nothing moving;
// - the Now page with rain on (its live preview): frames a second and CPU;
// - both opens and every page's first frame again while TESSALY_SETTINGS_BENCH_BUSY threads of
//   the bench (4 by default; 0 leaves them out) keep cores busy, as a browser and a build would
//   on the user's machine.
//
// Each figure is the median of TESSALY_SETTINGS_BENCH_ROUNDS rounds (3 by default);
// TESSALY_SETTINGS_BENCH_SECONDS sets the span CPU is measured over (5 s);
// TESSALY_SETTINGS_BENCH_PAGES (page names, e.g. "Sky,Wallpaper") limits the pages visited. The
// table goes to standard output; with TESSALY_SETTINGS_BENCH_LOG=1 tessaly logs at debug level
// to standard error (the moments of each opening among them). Needs Xvfb, openbox, xcompmgr and
// dbus-daemon.

#include "Platform/Foundation/Process.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tessaly;
using namespace tessaly::platform;
using bench::cpuSeconds;
using bench::wallClock;

constexpr int kWidth = 1512, kHeight = 982;

double numberFrom(const char* variable, double fallback) {
    if (const char* value = std::getenv(variable)) {
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        if (end != value && number > 0) return number;
    }
    return fallback;
}

void sleepFor(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

// Threads that keep a core each busy while they live.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i)
            mThreads.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (!mStop.load(std::memory_order_relaxed)) spin = spin + 1;
            });
    }
    ~BusyThreads() {
        mStop = true;
        for (auto& thread : mThreads) thread.join();
    }

private:
    std::atomic<bool> mStop = false;
    std::vector<std::thread> mThreads;
};

double median(std::vector<double> values) {
    if (values.empty()) return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long cardinal(Display* display, ::Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &data) == Success &&
        data && items == 1)
        value = long(*reinterpret_cast<unsigned long*>(data));
    if (data) XFree(data);
    return value;
}

// tessaly's settings window (the client window, inside openbox's frame).
::Window settingsWindow(Display* display, pid_t pid) {
    ::Window found = 0, rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return 0;
    const auto check = [&](::Window window) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            if (std::string(name) == "tessaly Settings" && cardinal(display, window, "_NET_WM_PID") == pid)
                found = window;
        }
        if (name) XFree(name);
    };
    for (unsigned i = 0; i < count && !found; ++i) {
        check(children[i]);
        ::Window* inner = nullptr;
        unsigned innerCount = 0;
        if (!found && XQueryTree(display, children[i], &rootReturn, &parent, &inner, &innerCount))
            for (unsigned j = 0; j < innerCount && !found; ++j) check(inner[j]);
        if (inner) XFree(inner);
    }
    if (children) XFree(children);
    return found;
}

// Whether the window is on screen with something drawn across its middle.
bool drawn(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable ||
        attributes.width < 8 || attributes.height < 8)
        return false;
    XImage* strip = XGetImage(display, window, 0, attributes.height / 2, unsigned(attributes.width), 1, AllPlanes,
                              ZPixmap);
    if (!strip) return false;
    bool any = false;
    for (int x = 0; x < attributes.width && !any; ++x) any = (XGetPixel(strip, x, 0) & 0xffffff) != 0;
    XDestroyImage(strip);
    return any;
}

// From `began` to the settings window of `pid` first drawn; -1 when it does not come in 30 s.
double untilDrawn(Display* display, pid_t pid, double began, ::Window& window) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); // windows may go between look-ups
    while (wallClock() - began < 30) {
        if (!window) window = settingsWindow(display, pid);
        if (window && drawn(display, window)) return wallClock() - began;
        sleepFor(0.002);
    }
    return -1;
}

class Desktop {
public:
    Desktop()
        : x(testing::XvfbSession::Options{.width = kWidth,
                                          .height = kHeight,
                                          .compositor = true,
                                          .sessionBus = true,
                                          .windowManager = "openbox"}) {
        if (!x.isRunning()) return;
        display = XOpenDisplay(x.display().c_str());
        home = std::filesystem::temp_directory_path() / ("tessaly-settings-bench-" + std::to_string(getpid()));
        environment = {{"DISPLAY", x.display()},
                       {"DBUS_SESSION_BUS_ADDRESS", x.busAddress()},
                       {"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                       {"PATH", "/usr/bin:/bin"},
                       {"LANG", "C.UTF-8"},
                       {"LP_NUM_THREADS", "4"}};
        if (logs) environment["TESSALY_LOG_LEVEL"] = "debug";
    }
    ~Desktop() {
        stop();
        if (display) XCloseDisplay(display);
        std::filesystem::remove_all(home);
    }

    // A fresh home whose settings have rain on or off (and nothing else moving on the desktop).
    void reset(bool rain) {
        stop();
        std::filesystem::remove_all(home);
        for (const char* folder : {"config/tessaly", "data", "cache", "runtime"})
            std::filesystem::create_directories(home / folder);
        std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(home / "config/tessaly/tessaly.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\"><dict>\n"
               "<key>onboardingCompleted</key><true/>\n"
               "<key>askedAccessibilityOnce</key><true/>\n"
               "<key>wallpaper.on</key><false/>\n"
               "<key>weather.rainOn</key>"
            << (rain ? "<true/>" : "<false/>")
            << "\n<key>weather.snowOn</key><false/>\n"
               "<key>weather.firefliesOn</key><false/>\n"
               "<key>weather.glassDropsOn</key><false/>\n"
               "<key>sound.ambientOn</key><false/>\n"
               "</dict></plist>\n";
    }

    std::shared_ptr<Process> launch(std::vector<std::string> arguments) {
        return Process::launch({.executable = TESSALY_APP_PATH,
                                .arguments = std::move(arguments),
                                .environment = environment,
                                .standardOutput = ProcessStream::null,
                                .standardError = logs ? ProcessStream::inherit : ProcessStream::null});
    }
    void run(std::vector<std::string> arguments) { app = launch(std::move(arguments)); }
    void stop() {
        if (!app) return;
        app->terminate();
        if (!app->waitFor(10)) app->kill();
        app->waitFor(3);
        app.reset();
    }

    const bool logs = numberFrom("TESSALY_SETTINGS_BENCH_LOG", 0) > 0;
    testing::XvfbSession x;
    Display* display = nullptr;
    std::filesystem::path home;
    std::map<std::string, std::string> environment;
    std::shared_ptr<Process> app;
};

struct Page {
    const char* name;
    int row = -1;          // its place in the sidebar's upper group, or
    KeySym shortcut = 0;   // the digit that reaches it with Control
};
// The sidebar's upper group, top to bottom, then the lower one.
const std::vector<Page> kPages = {{"Now", 0},        {"Weather", 1},          {"Sky", 2},
                                  {"Wallpaper", 3},  {"Lock Screen", 4},      {"Sound", 5},
                                  {"General", -1, XK_7}, {"Info", -1, XK_8}};

struct Switch {
    std::vector<double> first, last, fps, cpu;
    std::vector<double> busyFirst; // release to first frame while the busy threads run
};

// Switches to `page` and returns (release to first frame, release to last frame), -1 where none.
std::pair<double, double> switchTo(Desktop& desktop, bench::DamageCounter& counter, ::Window window,
                                   const Page& page) {
    Display* display = desktop.display;
    int x0 = 0, y0 = 0;
    ::Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x0, &y0, &child);
    double released = 0;
    std::uint64_t before = 0;
    if (page.row >= 0) {
        // Rows of 34 points with 3 between them, the first at 103 points from the top.
        XTestFakeMotionEvent(display, -1, x0 + 70, y0 + 120 + 37 * page.row, CurrentTime);
        XSync(display, False);
        sleepFor(0.6); // the row's hover highlight comes and settles
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        sleepFor(0.02);
        before = counter.frames();
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    } else {
        const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
        const KeyCode digit = XKeysymToKeycode(display, page.shortcut);
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, digit, True, CurrentTime);
        XSync(display, False);
        sleepFor(0.02);
        before = counter.frames();
        XTestFakeKeyEvent(display, digit, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
    }
    released = wallClock();
    double first = -1;
    while (wallClock() - released < 5) {
        if (counter.frames() > before) {
            first = wallClock() - released;
            break;
        }
        sleepFor(0.001);
    }
    if (first < 0) return {-1, -1};
    // The switch is over once nothing has been drawn for half a second.
    while (wallClock() - counter.lastDamage() < 0.5 && wallClock() - released < 10) sleepFor(0.01);
    return {first, counter.lastDamage() - released};
}

// Every page, from Now through the sidebar and back to Now (those TESSALY_SETTINGS_BENCH_PAGES
// names, when set).
std::vector<Page> visitOrder() {
    std::vector<Page> order(kPages.begin() + 1, kPages.end());
    order.push_back(kPages.front());
    if (const char* only = std::getenv("TESSALY_SETTINGS_BENCH_PAGES"))
        std::erase_if(order, [only](const Page& page) { return std::string(only).find(page.name) == std::string::npos; });
    return order;
}

// The two opens: by a second launch while tessaly runs without the window, then by a launch.
// Returns (launch, running) in seconds, -1 where the window did not come; leaves the launched
// tessaly running with its window (`window`).
std::pair<double, double> openBoth(Desktop& desktop, ::Window& window) {
    desktop.reset(false);
    desktop.run({});
    sleepFor(8);
    double running = -1;
    {
        const double began = wallClock();
        auto second = desktop.launch({"--settings"});
        ::Window shown = 0;
        running = untilDrawn(desktop.display, desktop.app->processIdentifier(), began, shown);
        second->waitFor(10);
    }
    desktop.reset(false);
    const double began = wallClock();
    desktop.run({"--settings"});
    window = 0;
    const double launch = untilDrawn(desktop.display, desktop.app->processIdentifier(), began, window);
    return {launch, running};
}

void BM_SettingsWindow(benchmark::State& state) {
    const int rounds = int(numberFrom("TESSALY_SETTINGS_BENCH_ROUNDS", 3));
    const double span = numberFrom("TESSALY_SETTINGS_BENCH_SECONDS", 5);
    const char* busyVariable = std::getenv("TESSALY_SETTINGS_BENCH_BUSY");
    const int busy = busyVariable ? std::max(0, std::atoi(busyVariable)) : 4;
    for (auto _ : state) {
        Desktop desktop;
        if (!desktop.x.isRunning() || !desktop.display) {
            state.SkipWithError(("no X server: " + desktop.x.failure()).c_str());
            return;
        }
        bench::DamageCounter counter(desktop.x.display());
        std::vector<double> openLaunch, openRunning, busyLaunch, busyRunning;
        std::map<std::string, Switch> pages;
        std::vector<double> rainFps, rainCpu;
        for (int round = 0; round < rounds; ++round) {
            ::Window window = 0;
            if (busy > 0) {
                BusyThreads load(busy);
                const auto [launch, running] = openBoth(desktop, window);
                busyLaunch.push_back(launch);
                busyRunning.push_back(running);
                // Every page again, under the same load (first frames only).
                if (window) {
                    counter.watch(window);
                    sleepFor(3);
                    for (const Page& page : visitOrder()) {
                        pages[page.name].busyFirst.push_back(switchTo(desktop, counter, window, page).first);
                        XTestFakeMotionEvent(desktop.display, -1, kWidth - 5, kHeight - 5, CurrentTime);
                        XSync(desktop.display, False);
                        sleepFor(1);
                    }
                    counter.watch(0);
                }
            }
            const auto [launch, running] = openBoth(desktop, window);
            openLaunch.push_back(launch);
            openRunning.push_back(running);
            const pid_t pid = desktop.app->processIdentifier();
            if (!window) continue;
            counter.watch(window);
            sleepFor(3);
            for (const Page& page : visitOrder()) {
                const auto [first, last] = switchTo(desktop, counter, window, page);
                // Out of the way, so no hover shows, then the page's cost with nothing moving.
                XTestFakeMotionEvent(desktop.display, -1, kWidth - 5, kHeight - 5, CurrentTime);
                XSync(desktop.display, False);
                sleepFor(2);
                auto& figures = pages[page.name];
                figures.first.push_back(first);
                figures.last.push_back(last);
                const std::uint64_t framesBefore = counter.frames();
                const double cpuBefore = cpuSeconds(pid), wallBefore = wallClock();
                sleepFor(span);
                const double wall = wallClock() - wallBefore;
                figures.fps.push_back(double(counter.frames() - framesBefore) / wall);
                figures.cpu.push_back(100 * (cpuSeconds(pid) - cpuBefore) / wall);
            }
            // Now with rain on: its preview runs.
            desktop.reset(true);
            desktop.run({"--settings"});
            window = 0;
            if (untilDrawn(desktop.display, desktop.app->processIdentifier(), wallClock(), window) < 0) continue;
            counter.watch(window);
            sleepFor(3);
            const std::uint64_t framesBefore = counter.frames();
            const double cpuBefore = cpuSeconds(desktop.app->processIdentifier()), wallBefore = wallClock();
            sleepFor(span);
            const double wall = wallClock() - wallBefore;
            rainFps.push_back(double(counter.frames() - framesBefore) / wall);
            rainCpu.push_back(100 * (cpuSeconds(desktop.app->processIdentifier()) - cpuBefore) / wall);
            counter.watch(0);
        }
        desktop.stop();

        std::printf("open (launch)   %7.0f ms\n", 1000 * median(openLaunch));
        std::printf("open (running)  %7.0f ms\n", 1000 * median(openRunning));
        if (busy > 0) {
            std::printf("open (launch)   %7.0f ms with %d busy threads\n", 1000 * median(busyLaunch), busy);
            std::printf("open (running)  %7.0f ms with %d busy threads\n", 1000 * median(busyRunning), busy);
            state.counters["open_launch_busy_ms"] = 1000 * median(busyLaunch);
            state.counters["open_running_busy_ms"] = 1000 * median(busyRunning);
        }
        std::printf("%-12s | %9s %9s | %7s %7s | %s\n", "page", "first ms", "last ms", "idle fps", "CPU %",
                    "first ms with the busy threads");
        for (const Page& page : kPages) {
            const auto& figures = pages[page.name];
            std::printf("%-12s | %9.0f %9.0f | %7.1f %7.1f | %9.0f\n", page.name, 1000 * median(figures.first),
                        1000 * median(figures.last), median(figures.fps), median(figures.cpu),
                        busy > 0 ? 1000 * median(figures.busyFirst) : -1.0);
            state.counters[std::string(page.name) + "_switch_ms"] = 1000 * median(figures.first);
            state.counters[std::string(page.name) + "_idle_cpu"] = median(figures.cpu);
            if (busy > 0) state.counters[std::string(page.name) + "_switch_busy_ms"] = 1000 * median(figures.busyFirst);
        }
        std::printf("Now with rain  | %7.1f fps %7.1f %% CPU\n", median(rainFps), median(rainCpu));
        state.counters["open_launch_ms"] = 1000 * median(openLaunch);
        state.counters["open_running_ms"] = 1000 * median(openRunning);
        state.counters["now_rain_cpu"] = median(rainCpu);
    }
}
BENCHMARK(BM_SettingsWindow)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
