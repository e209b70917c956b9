// Every native scene as the user sees it: the real tessaly showing the scene as its wallpaper on a
// private 1512 x 982 Xvfb (with a compositing manager), with LP_NUM_THREADS=4.
//
// For each scene, in one run:
// - `open`: the seconds from the window's showing to its last frame before the rest span, that is
//   how long the scene's opening motion (and any of its own events in that time) lasted;
// - `rest`: with no input at all, once the scene has had time to settle, the frames presented to
//   the wallpaper's X window per second and the whole tessaly process's CPU (percent of a core);
//   `busy`, the share of the span's quarter seconds in which a frame came (a scene that wakes by
//   itself, for its drops, showers or outings, is busy for its wakes only), and `quiet`, tessaly's
//   CPU over the quarter seconds at least a second away from any frame: its cost between wakes;
// - `drag`: while an XTEST pointer presses and circles over the middle of the screen (the dice:
//   presses on a die found in the window's picture, and carries it round), the same, and the X
//   server's and the compositing manager's CPU together (`X %`);
// - `after`: at rest again after the drag (the pointer still, away from where it dragged), with the
//   same columns as `rest`;
// - `RSS / peak`: tessaly's resident memory at the end of the three spans, and its peak;
// - `offscreen`: in this process, the rate at which the same scene renders off screen on the same
//   rasteriser with the same plan (frames drawn back to back under the same circling pointer,
//   frames per second of wall time), and the rate the drag can reach: that rate, lowered to the
//   scene's own frame-rate limit and the 60 frames a second of the display. `ratio` is the drag's
//   presented rate over that.
//
// Frames presented are counted with XDamage on the wallpaper window: each burst of damage (the
// puts of one frame come together) counts once. The table goes to standard output.
//
// TESSALY_SCENE_BENCH_SCENES (a comma-separated list of scene ids) limits the run;
// TESSALY_SCENE_BENCH_SECONDS sets the length of each measured span (6 s by default),
// TESSALY_SCENE_BENCH_SETTLE the time left for coming to rest before each rest span (25 s);
// TESSALY_SCENE_BENCH_APP names another tessaly program to run than the build's own (a copy kept
// beside it in the build folder, so that it finds the same resources), to compare two builds.
// TESSALY_X11_SCENE_PRESENT is handed to tessaly: "window" draws the scene's window whole for
// every frame, as before scene frames went straight to the window; "shm" keeps them on
// shared-memory images stretched by the X server, as before they went through EGL surfaces.
// Needs Xvfb and xcompmgr.
//
// Figures on the 8-core build machine while other builds kept it at a load average of about 30
// (every rate is lower than on a free machine, and the ratios move with the load):
// - at rest, settled, no input: no frames, tessaly 0.3-2 % of a core (1-2 % while quiet windows
//   were looked at 30 times a second, 0.3-0.7 % at 4 a second); fogged glass 4.3 frames a second
//   and 37 % while its default drops and the fog coming back after them ran, firefly meadow 0.7
//   and 5 % with an outing, black hole 7.3 and 93 % still in its opening motion after 25 s
//   (its use was counted in its capped steps, so slow frames stretched it; since it follows the
//   time that passed, the black hole and the cosmos open in 16-17 s at a load of 40-50, and
//   between their wakes the scenes that wake by themselves cost 0.3-0.6 %);
// - dragged, presented / off screen (frames a second): dice 16.5 / 68, fogged glass 12.3 / 18.1,
//   neon ink 7.2 / 4.6, watercolour 10.5 / 14.1, liquify 5.5 / 8.6, rain puddle 12.5 / 16.6,
//   firefly meadow 11.7 / 7.3, zen garden 20.5 / 18.6, leaf wind 4.5 / 4.4, black hole 6.3 / 8.0,
//   cosmos 5.7 / 4.7, petals 6.0 / 6.9, ribbons 6.3 / 7.6, waves 5.6 / 10.7, at 46-94 % of a core;
// - the window drawn whole for every frame (TESSALY_X11_SCENE_PRESENT=window) against the frame
//   put straight to it, each run just before the other: dragged fogged glass 10.3 frames a second
//   at 88 % against 11.0 at 76 %, rain puddle 8.5 at 77 % against 14.1 at 96 %, cosmos 7.5 at
//   80 % against 9.0 at 97 %.
// A profile of a dragged scene there shows tessaly's time almost all in llvmpipe's shading
// threads: the frames reach the window at about the rate they are rendered.

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "bench/BenchScenePicture.hpp"
#include "bench/X11FrameCounter.hpp"
#include "tests/Support/DiceTable.hpp"
#include "tests/Support/SceneWallpaperSettings.hpp"
#include "tests/X11Desktop/DesktopWindowOf.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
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
constexpr double kDisplayRate = 60;

// Each measured span.
double spanSeconds() { return secondsFrom("TESSALY_SCENE_BENCH_SECONDS", 6); }
// The time a scene has to come to rest (its opening motion, the drag's wake) before a rest span.
double settleSeconds() { return secondsFrom("TESSALY_SCENE_BENCH_SETTLE", 25); }

bool wanted(const std::string& id) { return bench::namedIn("TESSALY_SCENE_BENCH_SCENES", id); }

// Counts the frames that reach one window: a damage event that comes more than kBurst after the
// one before starts a new frame.
class FrameCounter {
public:
    explicit FrameCounter(const std::string& display) : mDisplay(XOpenDisplay(display.c_str())) {
        if (mDisplay) XDamageQueryExtension(mDisplay, &mEventBase, &mErrorBase);
    }
    ~FrameCounter() {
        stop();
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    Display* display() const { return mDisplay; }

    void watch(::Window window) {
        stop();
        mDamage = XDamageCreate(mDisplay, window, XDamageReportNonEmpty);
        XSync(mDisplay, False);
        mRunning = true;
        mThread = std::thread([this] { run(); });
    }
    void stop() {
        mRunning = false;
        if (mThread.joinable()) mThread.join();
        if (mDamage) XDamageDestroy(mDisplay, mDamage);
        mDamage = 0;
        if (mDisplay) XSync(mDisplay, True);
    }
    unsigned long frames() const { return mFrames; }
    // The wall clock (wallClock()) of the last frame counted; 0 before any.
    double lastFrameAt() const { return mLastFrameAt; }

private:
    static constexpr double kBurst = 0.004;

    void run() {
        double last = 0;
        while (mRunning) {
            pollfd descriptor{ConnectionNumber(mDisplay), POLLIN, 0};
            if (XPending(mDisplay) == 0 && poll(&descriptor, 1, 20) <= 0) continue;
            while (XPending(mDisplay) > 0) {
                XEvent event;
                XNextEvent(mDisplay, &event);
                if (event.type != mEventBase + XDamageNotify) continue;
                XDamageSubtract(mDisplay, mDamage, None, None);
                const double now = wallClock();
                if (now - last > kBurst) ++mFrames;
                last = now;
                mLastFrameAt = now;
            }
            XFlush(mDisplay);
        }
    }

    Display* mDisplay;
    int mEventBase = 0, mErrorBase = 0;
    Damage mDamage = 0;
    std::atomic<bool> mRunning{false};
    std::atomic<unsigned long> mFrames{0};
    std::atomic<double> mLastFrameAt{0};
    std::thread mThread;
};

struct Span {
    double fps = 0;
    double cpuPercent = 0;
    double serverPercent = 0; // the X server's and the compositing manager's, together
    // Rest spans only: the share of the span's quarter seconds in which a frame came (0-100), and
    // tessaly's CPU over the quarter seconds at least a second away from any frame (between
    // wakes), percent of a core; negative when no such quarter second came.
    double busyPercent = 0;
    double quietPercent = -1;
};

// The X server and the compositing manager of the bench's session.
std::vector<pid_t> gServers;

double serversCpuSeconds() {
    double seconds = 0;
    for (const pid_t pid : gServers)
        if (pid > 0) seconds += cpuSeconds(pid);
    return seconds;
}

// Frames and CPU over `seconds`, while `during` runs (it is given the time since the start).
template <typename During>
Span measure(const FrameCounter& counter, pid_t pid, double seconds, During during) {
    const double began = wallClock();
    const double cpuBefore = cpuSeconds(pid);
    const double serversBefore = serversCpuSeconds();
    const unsigned long framesBefore = counter.frames();
    while (wallClock() - began < seconds) during(wallClock() - began);
    const double wall = wallClock() - began;
    return {double(counter.frames() - framesBefore) / wall,
            100 * (cpuSeconds(pid) - cpuBefore) / wall,
            100 * (serversCpuSeconds() - serversBefore) / wall};
}

// A rest span, told apart into wakes and what lies between them: frames and CPU are read every
// quarter second.
Span measureRest(const FrameCounter& counter, pid_t pid, double seconds) {
    constexpr double kSlot = 0.25;
    constexpr int kReach = 4; // quarter seconds on each side of a frame that count as its wake
    struct Sample {
        unsigned long frames;
        double cpu;
    };
    std::vector<Sample> samples{{counter.frames(), cpuSeconds(pid)}};
    const double began = wallClock();
    const int slots = std::max(1, int(std::lround(seconds / kSlot)));
    for (int slot = 1; slot <= slots; ++slot) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(began + slot * kSlot))));
        samples.push_back({counter.frames(), cpuSeconds(pid)});
    }
    const double wall = wallClock() - began;
    std::vector<bool> framed(slots);
    int busy = 0;
    for (int slot = 0; slot < slots; ++slot) {
        framed[slot] = samples[slot + 1].frames > samples[slot].frames;
        busy += framed[slot];
    }
    double quietCpu = 0;
    int quietSlots = 0;
    for (int slot = 0; slot < slots; ++slot) {
        bool nearFrame = false;
        for (int other = std::max(0, slot - kReach); other <= std::min(slots - 1, slot + kReach);
             ++other)
            nearFrame = nearFrame || framed[other];
        if (nearFrame) continue;
        quietCpu += samples[slot + 1].cpu - samples[slot].cpu;
        ++quietSlots;
    }
    Span span;
    span.fps = double(samples.back().frames - samples.front().frames) / wall;
    span.cpuPercent = 100 * (samples.back().cpu - samples.front().cpu) / wall;
    span.busyPercent = 100.0 * busy / slots;
    if (quietSlots > 0) span.quietPercent = 100 * quietCpu / (quietSlots * kSlot);
    return span;
}

struct OnScreen {
    Span rest, drag, after;
    // Seconds from the window's showing to its last frame before the first rest span: how long the
    // opening (and any own event in it) took, when the scene rested by then.
    double openedIn = 0;
    double residentMiB = 0, peakMiB = 0; // tessaly's, at the end
    bool shown = false;
    std::optional<std::pair<int, int>> pressedOnDie; // where the dice's drag pressed on a die
    long changedInDrag = 0; // the dice's pixels changed by the drag's end
};

// The window's picture; empty when it cannot be read.
platform::Bitmap pictureOf(const std::string& displayName, ::Window window) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (!display) return {};
    platform::Bitmap picture;
    if (XImage* image = XGetImage(display, window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap)) {
        const auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
            if (!mask) return 0;
            while (!(mask & 1)) mask >>= 1, pixel >>= 1;
            return std::uint8_t((pixel & mask) * 255 / mask);
        };
        picture = platform::Bitmap(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                picture.setPixel(x, y, {channel(pixel, image->red_mask), channel(pixel, image->green_mask),
                                        channel(pixel, image->blue_mask), 255});
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return picture;
}

// How many pixels differ between two pictures of one window.
long pixelsChanged(const platform::Bitmap& a, const platform::Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 0;
    long changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) changed += !(a.pixel(x, y) == b.pixel(x, y));
    return changed;
}

OnScreen measureOnScreen(const testing::XvfbSession& x, FrameCounter& counter, const std::string& scene) {
    OnScreen result;
    const auto home = std::filesystem::temp_directory_path() /
                      ("tessaly-scene-bench-" + std::to_string(getpid()) + "-" + scene);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home / "config/tessaly");
    std::filesystem::create_directories(home / "data");
    std::filesystem::create_directories(home / "cache");
    std::ofstream(home / "config/tessaly/tessaly.plist") << testing::sceneWallpaperSettings(scene);

    std::map<std::string, std::string> environment{
        {"DISPLAY", x.display()},
        {"HOME", home.string()},
        {"XDG_CONFIG_HOME", (home / "config").string()},
        {"XDG_DATA_HOME", (home / "data").string()},
        {"XDG_CACHE_HOME", (home / "cache").string()},
        {"PATH", "/usr/bin:/bin"},
        {"LP_NUM_THREADS", "4"},
    };
    for (const char* name : {"TESSALY_X11_PRESENT", "TESSALY_X11_SCENE_PRESENT"})
        if (const char* value = std::getenv(name)) environment[name] = value;
    const char* program = std::getenv("TESSALY_SCENE_BENCH_APP");
    const auto app =
        Process::launch({.executable = program && *program ? program : TESSALY_APP_PATH,
                         .environment = environment,
                         .standardOutput = ProcessStream::null,
                         .standardError = ProcessStream::null});
    const pid_t pid = app->processIdentifier();
    Display* display = counter.display();
    // Away from the middle, where nothing drags.
    XTestFakeMotionEvent(display, -1, kWidth - 20, kHeight - 20, CurrentTime);
    XSync(display, False);
    ::Window wallpaper = 0;
    for (double waited = 0; waited < 30 && !wallpaper && !app->termination(); waited += 0.1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        wallpaper = testing::desktopWindowOf(display, pid, kWidth, kHeight);
    }
    if (wallpaper) {
        result.shown = true;
        counter.watch(wallpaper);
        const double span = spanSeconds();
        // Time for the first picture and for the scene to come to rest.
        const double shownAt = wallClock();
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
        result.openedIn = std::max(0.0, counter.lastFrameAt() - shownAt);
        result.rest = measureRest(counter, pid, span);
        // The pointer presses on the circle's right and goes round it; the dice's circle starts
        // on a die, moved in so that the circle stays on the screen.
        int centreX = kWidth / 2, centreY = kHeight / 2;
        platform::Bitmap pressedOn;
        if (scene == "dice") {
            pressedOn = pictureOf(x.display(), wallpaper);
            if (const auto die = testing::dieOn(pressedOn)) {
                centreX = std::clamp(die->first - 300, 300, kWidth - 300);
                centreY = std::clamp(die->second, 200, kHeight - 200);
                XTestFakeMotionEvent(display, -1, die->first, die->second, CurrentTime);
                result.pressedOnDie = die;
            }
        }
        if (!result.pressedOnDie) XTestFakeMotionEvent(display, -1, centreX + 300, centreY, CurrentTime);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        // tessaly reads where a press happened when it takes the press in: a move sent at once
        // behind it would be read as the press's place (a hand is not that quick).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        result.drag = measure(counter, pid, span, [&](double t) {
            const double angle = t * 2.5;
            XTestFakeMotionEvent(display, -1, int(centreX + 300 * std::cos(angle)),
                                 int(centreY + 200 * std::sin(angle)), CurrentTime);
            XSync(display, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        });
        // Whether the drag moved what it pressed on, read before the die is let go.
        if (result.pressedOnDie) result.changedInDrag = pixelsChanged(pressedOn, pictureOf(x.display(), wallpaper));
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XTestFakeMotionEvent(display, -1, kWidth - 20, kHeight - 20, CurrentTime);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds()));
        result.after = measureRest(counter, pid, span);
        result.residentMiB = bench::memoryMiB(pid);
        result.peakMiB = bench::memoryMiB(pid, "VmHWM");
        counter.stop();
    }
    app->terminate();
    if (!app->waitFor(10)) app->kill();
    app->waitFor(3);
    std::filesystem::remove_all(home);
    return result;
}

struct OffScreen {
    double rate = 0;
    std::optional<int> limit; // the scene's own frame-rate limit while it moves
};

// The scene drawn back to back in this process, as a view on this device plans it.
OffScreen offscreenRate(const SceneType& type) {
    constexpr auto colourFormat = PixelFormat::bgra8Unorm_srgb;
    constexpr auto depthFormat = PixelFormat::depth32Float;
    ManualMainLoopScope scope;
    NotificationCenter notifications;
    auto device = GpuDevice::systemDefault();
    if (!device) return {};
    auto queue = device->makeCommandQueue();
    const bool software = SceneRenderPlan::isSoftwareRasteriser(device->name());
    auto scene = type.make(kWidth, kHeight, {}, 7, sceneClock(scope.loop()));
    scene->setHost(scope.loop(), notifications);
    int samples = SceneRenderPlan::sampleCount(type, 4, software);
    if (!device->supportsSampleCount(samples)) samples = 1;
    const double scale = SceneRenderPlan::scale(type, {double(kWidth), double(kHeight)}, 1.5, 1, software);
    const int width = int(std::round(kWidth * scale)), height = int(std::round(kHeight * scale));
    auto renderer = NativeSceneRenderers::make(*scene, device, colourFormat, depthFormat, samples, platform::IsolatedDecoder::makeForThisProgram());
    if (!renderer) return {};
    auto target = [&](PixelFormat format, int count) {
        auto descriptor = TextureDescriptor::texture2D(format, width, height, false);
        if (count > 1) {
            descriptor.textureType = TextureType::type2DMultisample;
            descriptor.sampleCount = count;
        }
        descriptor.usage = TextureUsage::renderTarget;
        descriptor.storageMode = StorageMode::privateStorage;
        return device->makeTexture(descriptor);
    };
    auto colour = target(colourFormat, 1);
    auto multisample = samples > 1 ? target(colourFormat, samples) : nullptr;
    auto depth = target(depthFormat, samples);
    const Size size{double(width), double(height)};
    const auto draw = [&] {
        auto commands = queue->makeCommandBuffer();
        renderer->prepare(*scene, *commands, size);
        RenderPassDescriptor pass;
        auto& attachment = pass.colorAttachments[0];
        attachment.loadAction = LoadAction::clear;
        attachment.clearColor = {0, 0, 0, 1};
        attachment.texture = multisample ? multisample : colour;
        if (multisample) {
            attachment.resolveTexture = colour;
            attachment.storeAction = StoreAction::multisampleResolve;
        }
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = LoadAction::clear;
        pass.depthAttachment.clearDepth = 1.0;
        auto encoder = commands->makeRenderCommandEncoder(pass);
        renderer->draw(*scene, *encoder, size);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    draw();
    scope.loop().runUntil([&] { return renderer->isComplete(*scene); }, 60);
    scene->pointer(ScenePointerKind::down, kWidth / 2.0 + 300, kHeight / 2.0);
    int frames = 0;
    // The scene's limit as the pointer moves it (fogged glass has none while it is wiped, and
    // its drops' lower one only after a step without a wipe).
    std::optional<int> limit;
    const double began = wallClock();
    while (wallClock() - began < std::min(spanSeconds(), 4.0) || frames < 5) {
        const double angle = ++frames * 0.15;
        scene->pointer(ScenePointerKind::move, kWidth / 2.0 + 300 * std::cos(angle),
                       kHeight / 2.0 + 200 * std::sin(angle));
        limit = scene->frameRateLimit();
        scope.loop().advance(1.0 / 30);
        scene->update(1.0 / 30);
        draw();
    }
    return {frames / (wallClock() - began), limit};
}

void installPictures() {
    ScenePictures::setResolve([](const std::string&) { return std::optional(bench::scenePictureFile()); });
    SceneAssets::setResolve(
        [](const std::string& scene, const std::string& file) -> std::optional<std::filesystem::path> {
            const auto path = std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Scenes" / scene / file;
            if (std::filesystem::exists(path)) return path;
            return bench::scenePictureFile();
        });
}

// A rest span's columns: frames a second, CPU, share of the span with frames, CPU between wakes.
std::string restColumns(const Span& span) {
    char quiet[16] = "    -";
    if (span.quietPercent >= 0) std::snprintf(quiet, sizeof quiet, "%5.1f", span.quietPercent);
    char text[64];
    std::snprintf(text, sizeof text, "%6.1f %7.1f %5.0f %s", span.fps, span.cpuPercent,
                  span.busyPercent, quiet);
    return text;
}

void BM_SceneWallpapers(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "4", 1);
    installPictures();
    for (auto _ : state) {
        testing::XvfbSession x({.width = kWidth, .height = kHeight});
        if (!x.isRunning()) {
            state.SkipWithError(("no X server: " + x.failure()).c_str());
            return;
        }
        gServers = {x.serverProcess(), x.compositorProcess()};
        FrameCounter counter(x.display());
        if (!counter.display()) {
            state.SkipWithError("no connection to the X server");
            return;
        }
        std::printf("%-15s | %5s | %-28s | %-24s | %-28s | %9s %7s %6s | %s\n", "scene", "open",
                    "rest fps  CPU % busy% quiet", "drag fps  CPU %  X %",
                    "after fps CPU % busy% quiet", "offscreen", "target", "ratio",
                    "RSS / peak MiB");
        for (const SceneType& type : NativeScenes::all()) {
            const std::string id(type.descriptor().id);
            if (!wanted(id)) continue;
            const auto screen = measureOnScreen(x, counter, id);
            const auto off = offscreenRate(type);
            const double offscreen = off.rate;
            double target = std::min(offscreen, kDisplayRate);
            if (off.limit) target = std::min(target, double(*off.limit));
            if (!screen.shown) {
                std::printf("%-15s | the wallpaper window did not show\n", id.c_str());
                continue;
            }
            std::printf(
                "%-15s | %5.1f | %s | %6.1f %8.1f %6.1f   | %s | %9.1f %7.1f %6.2f | %5.0f %5.0f\n",
                id.c_str(), screen.openedIn, restColumns(screen.rest).c_str(), screen.drag.fps,
                screen.drag.cpuPercent, screen.drag.serverPercent,
                restColumns(screen.after).c_str(), offscreen, target,
                target > 0 ? screen.drag.fps / target : 0.0, screen.residentMiB, screen.peakMiB);
            if (id == "dice" && screen.pressedOnDie)
                std::printf("%-15s | (the drag pressed on a die at %d, %d; at its end %ld pixels had changed)\n", "",
                            screen.pressedOnDie->first, screen.pressedOnDie->second, screen.changedInDrag);
            else if (id == "dice")
                std::printf("%-15s | (no die found on the screen: the drag pressed on the table)\n", "");
            std::fflush(stdout);
            state.counters[id + "_drag_fps"] = screen.drag.fps;
            state.counters[id + "_rest_cpu"] = screen.rest.cpuPercent;
            state.counters[id + "_rest_quiet_cpu"] = screen.rest.quietPercent;
        }
    }
}
BENCHMARK(BM_SceneWallpapers)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
