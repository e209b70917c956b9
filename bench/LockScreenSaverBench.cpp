// The lock-screen saver's cost: `tessaly --lock-screen-saver` drawing into a 1920 x 1080 window
// on Xvfb (no compositing manager) with a picture wallpaper, the clock and the music card of a
// stand-in player's track (on a private session bus), for 20 s after a 4 s start. It reports the
// saver's CPU share (percent of one core) and peak resident memory, and the X server's share.
// The goal: under 10 % of a core with a picture wallpaper.
//
// Figures on the 8-core build machine, shared with other builds: saver 0.6 % of a core (a frame
// a second, when the elapsed time changes, redrawn and sent only where it changed), peak 106 MiB
// resident; Xvfb 0.15 %.
#include "Platform/Foundation/AtomicFile.hpp"
#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using namespace tessaly;
using namespace tessaly::platform;
using bench::cpuSeconds;

void LockScreenSaverPictureWallpaper(benchmark::State& state) {
    testing::XvfbSession x{{.width = 1920, .height = 1080, .compositor = false, .sessionBus = true}};
    if (!x.isRunning()) {
        state.SkipWithError("no X server");
        return;
    }
    char pattern[] = "/tmp/tessaly-saver-bench-XXXXXX";
    const std::filesystem::path home = mkdtemp(pattern);
    std::filesystem::create_directories(home / "config/tessaly");
    AtomicFile::write(home / "config/tessaly/tessaly.plist",
                      PropertyList(PropertyList::Dictionary{{"lockScreen.player", true}, {"lockScreen.lyrics", false}})
                          .serialize(PropertyList::Format::xml));
    const auto exchange = home / "data/tessaly/Lock Screen Exchange";
    std::filesystem::create_directories(exchange);
    std::filesystem::copy_file(std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Wallpapers/desk-2am.jpg",
                               exchange / "still-1.jpg");
    AtomicFile::write(exchange / "current.json", R"({"revision":1,"picture":"still-1.jpg"})");

    auto environment = testing::inheritedEnvironment();
    environment["DISPLAY"] = x.display();
    environment["DBUS_SESSION_BUS_ADDRESS"] = x.busAddress();
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    const auto player = Process::launch({.executable = std::string(TESSALY_TOOLS_DIR) + "/tessaly-fake-media-player",
                                         .environment = environment,
                                         .standardInput = ProcessStream::pipe,
                                         .standardOutput = ProcessStream::null,
                                         .standardError = ProcessStream::null});
    Display* display = XOpenDisplay(x.display().c_str());
    const ::Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1920, 1080, 0, 0, 0);
    XMapRaised(display, window);
    XSync(display, False);
    environment["XSCREENSAVER_WINDOW"] = std::to_string(window);
    const auto saver = Process::launch({.executable = TESSALY_APP_PATH,
                                        .arguments = {"--lock-screen-saver"},
                                        .environment = environment,
                                        .standardOutput = ProcessStream::null,
                                        .standardError = ProcessStream::null});
    std::this_thread::sleep_for(std::chrono::seconds(4));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double saverBefore = cpuSeconds(saver->processIdentifier());
        const double serverBefore = cpuSeconds(x.serverProcess());
        std::this_thread::sleep_for(std::chrono::seconds(20));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.counters["saver_cpu_percent"] = 100 * (cpuSeconds(saver->processIdentifier()) - saverBefore) / wall;
        state.counters["xvfb_cpu_percent"] = 100 * (cpuSeconds(x.serverProcess()) - serverBefore) / wall;
        state.counters["saver_peak_MiB"] = bench::memoryMiB(saver->processIdentifier(), "VmHWM");
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    if (!saver->waitFor(5)) saver->kill();
    player->closeInput();
    player->waitFor(3);
    std::filesystem::remove_all(home);
}
BENCHMARK(LockScreenSaverPictureWallpaper)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
