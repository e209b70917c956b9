// Windows of the native Wayland window server whose picture is one frame the GPU drew (the
// weather's sprites): shown over the windows below with their transparency, through an EGL
// window surface where the GPU context is on the connection and through shared memory when
// asked, the same; a surface whose swap fails goes on through shared memory; and the real
// application's weather, drawn by the GPU, goes through EGL. Looked at through grim.

#include "tests/WaylandDesktop/SwaySession.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/Window.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace tessaly::testing {
namespace {

using namespace platform;

constexpr int kWidth = 640, kHeight = 480;
// Above the normal windows: over the whole output, an overlay surface, as the weather is.
constexpr std::int32_t kOverWindows = 23;

bool near(Rgba8 pixel, int r, int g, int b) {
    constexpr int kTolerance = 6;
    return std::abs(pixel.r - r) <= kTolerance && std::abs(pixel.g - g) <= kTolerance &&
           std::abs(pixel.b - b) <= kTolerance;
}

// The colour of a pixel of the last screenshot, for failure messages.
std::string colourAt(const std::optional<Bitmap>& shot, int x, int y) {
    if (!shot) return "(no screenshot)";
    const auto pixel = shot->pixel(x, y);
    return std::to_string(pixel.r) + "," + std::to_string(pixel.g) + "," + std::to_string(pixel.b);
}

// A frame of premultiplied BGRA pixels, `kWidth` x `kHeight`, made of rectangles of one colour.
struct Frame {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(std::size_t(kWidth) * kHeight * 4);
    void fill(PixelRect rect, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        for (int y = rect.y; y < rect.y + rect.height; ++y)
            for (int x = rect.x; x < rect.x + rect.width; ++x) {
                auto* pixel = bytes.data() + (std::size_t(y) * kWidth + std::size_t(x)) * 4;
                pixel[0] = b, pixel[1] = g, pixel[2] = r, pixel[3] = a;
            }
    }
};

// A window over the whole output whose one layer shows the frames of a GPU layer.
struct GpuWindow {
    std::shared_ptr<Window> window;
    std::shared_ptr<DrawableLayer> drawable;
    std::shared_ptr<Layer> layer;

    GpuWindow(const std::shared_ptr<WaylandWindowServer>& server, const Screen& screen) {
        window = std::make_shared<Window>(server, screen.frame);
        window->setLevel(kOverWindows);
        window->setIgnoresMouseEvents(true);
        window->setOpaque(false);
        window->setBackgroundColor(Color::clear());
        layer = Layer::make(server->animationContext());
        // Over the whole window from the start, not growing into it as a loose layer would.
        layer->setAnimatesByDefault(false);
        layer->setFrame({0, 0, screen.frame.width, screen.frame.height});
        window->contentLayer()->addSublayer(layer);
    }
    // Shows the GPU layer's frames from now on.
    void showDrawable() {
        if (!drawable) {
            drawable = DrawableLayer::make(GpuDevice::systemDefault());
            drawable->setDrawableSize(kWidth, kHeight);
        }
        layer->setContents(LayerContents(drawable));
    }
    // Presents `frame`, telling the pixels that changed (none: all of them).
    bool present(const Frame& frame, std::optional<std::vector<PixelRect>> damage = {}) {
        const auto next = drawable->nextDrawable();
        if (!next) return false;
        next->texture()->replaceRegion(GpuRegion::make2D(0, 0, kWidth, kHeight), 0,
                                       frame.bytes.data(), std::size_t(kWidth) * 4);
        next->present(std::move(damage));
        return true;
    }
};

// Runs the loop until a screenshot passes `check`, looking every 100 ms; false after 10 s.
bool shows(MainLoop& loop, const SwaySession& sway, const std::function<bool(const Bitmap&)>& check,
           std::optional<Bitmap>& shot) {
    return waitUntil(
        [&] {
            loop.runFor(0.1);
            return (shot = sway.screenshot()) && check(*shot);
        },
        10);
}

// Over a green native window: the left half of the frame clear, its top right opaque red, its
// bottom right white at half coverage (premultiplied). The compositor must show green, red, and
// green lightened by half the white, through EGL as through shared memory. Then frames that
// each change one part, telling only that part, keep every other part as it was: the surface's
// buffers hold older frames, and only what changed since each was drawn may be copied into it.
TEST(WaylandDesktop, AGpuFrameShowsOverTheWindowsBelowWithItsTransparency) {
    SwaySession sway({});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    if (programOnPath("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it)";
    sway.startClient("under", "00ff00");
    std::optional<Bitmap> shot;
    ASSERT_TRUE(waitUntil(
        [&] { return (shot = sway.screenshot()) && near(shot->pixel(320, 240), 0, 255, 0); }, 10))
        << "the native window did not show";
    // EGL first: the GPU context is made with the first GPU layer, on the connection of the
    // server of the time, and stays there (the second server sends through shared memory).
    for (const bool throughEgl : {true, false}) {
        SCOPED_TRACE(throughEgl ? "through EGL" : "through shared memory");
        setenv("TESSALY_WAYLAND_PRESENT", throughEgl ? "egl" : "shm", 1);
        MainLoop loop;
        NotificationCenter centre;
        const auto server = WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
        ASSERT_TRUE(server);
        GpuWindow over(server, server->screens().at(0));
        over.showDrawable();
        Frame frame;
        frame.fill({320, 0, 320, 240}, 255, 0, 0, 255);
        frame.fill({320, 240, 320, 240}, 128, 128, 128, 128);
        ASSERT_TRUE(over.present(frame));
        over.window->orderFront();
        const auto firstFrame = [](const Bitmap& picture) {
            return near(picture.pixel(100, 240), 0, 255, 0) &&
                   near(picture.pixel(500, 100), 255, 0, 0) &&
                   near(picture.pixel(500, 400), 128, 255, 128);
        };
        EXPECT_TRUE(shows(loop, sway, firstFrame, shot))
            << "left, top right, bottom right: " << colourAt(shot, 100, 240) << " "
            << colourAt(shot, 500, 100) << " " << colourAt(shot, 500, 400);
        // The window's first frames may still go through shared memory (on a quiet machine they
        // do, before the surface's EGL side is made); once it is, every frame goes through EGL.
        const auto shmFramesBefore = server->framesPresented() - server->framesPresentedThroughEgl();
        // Each frame changes one band of the left half, blue in turn, and tells only that band.
        for (int band = 0; band < 4; ++band) {
            const PixelRect changed{0, band * 120, 320, 120};
            frame.fill(changed, 0, 0, 255, 255);
            ASSERT_TRUE(over.present(frame, std::vector{changed}));
            loop.runFor(0.1);
        }
        const auto lastFrame = [](const Bitmap& picture) {
            for (const int y : {60, 180, 300, 420})
                if (!near(picture.pixel(100, y), 0, 0, 255)) return false;
            return near(picture.pixel(500, 100), 255, 0, 0) &&
                   near(picture.pixel(500, 400), 128, 255, 128);
        };
        EXPECT_TRUE(shows(loop, sway, lastFrame, shot))
            << "the bands of the left half, top right, bottom right: " << colourAt(shot, 100, 60)
            << " " << colourAt(shot, 100, 180) << " " << colourAt(shot, 100, 300) << " "
            << colourAt(shot, 100, 420) << " " << colourAt(shot, 500, 100) << " "
            << colourAt(shot, 500, 400);
        if (throughEgl) {
            EXPECT_GE(server->framesPresentedThroughEgl(), 4u);
            EXPECT_EQ(server->framesPresented() - server->framesPresentedThroughEgl(), shmFramesBefore)
                << "a GPU frame went through shared memory";
        }
        else
            EXPECT_EQ(server->framesPresentedThroughEgl(), 0u);
        over.window->orderOut();
        loop.runFor(0.2);
    }
}

// A window first shown clear through shared memory, whose GPU layer's first frame (clear too),
// drawn at a tick of the display link as the weather's are, cannot be swapped: the window goes on
// through shared memory, the output's display links keep ticking (nothing waits for a frame
// callback that was never committed), and its next frames show.
TEST(WaylandDesktop, AWindowWhoseSwapFailsGoesOnThroughSharedMemory) {
    SwaySession sway({});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    if (programOnPath("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it)";
    setenv("TESSALY_WAYLAND_PRESENT", "egl", 1);
    MainLoop loop;
    NotificationCenter centre;
    const auto server = WaylandWindowServer::connect(loop, centre, sway.waylandDisplay());
    ASSERT_TRUE(server);
    const auto screen = server->screens().at(0);
    GpuWindow over(server, screen);
    over.window->orderFront();
    ASSERT_TRUE(loop.runUntil([&] { return server->framesPresented() > 0; }, 15));
    int ticks = 0;
    std::optional<Frame> toDraw; // drawn at the next tick
    const auto link = server->makeDisplayLink(screen, [&](const DisplayLinkFrame&) {
        ++ticks;
        if (toDraw && over.present(*toDraw)) toDraw.reset();
    });
    const auto ticksCome = [&] {
        const int before = ticks;
        return loop.runUntil([&] { return ticks >= before + 10; }, 10);
    };
    ASSERT_TRUE(ticksCome()) << "no ticks with the window shown";

    GpuFaultScope failing({.failingSwap = true});
    over.showDrawable();
    toDraw = Frame{};
    ASSERT_TRUE(loop.runUntil([&] { return !toDraw; }, 10)) << "the clear frame was not drawn";
    EXPECT_TRUE(ticksCome()) << "the display link stopped after the failed swap";
    Frame red;
    red.fill({0, 0, kWidth, kHeight}, 255, 0, 0, 255);
    toDraw = red;
    std::optional<Bitmap> shot;
    EXPECT_TRUE(shows(
        loop, sway, [](const Bitmap& picture) { return near(picture.pixel(320, 240), 255, 0, 0); },
        shot))
        << "the frame after the failed swap did not show: " << colourAt(shot, 320, 240);
    EXPECT_EQ(server->framesPresentedThroughEgl(), 0u);
    EXPECT_TRUE(ticksCome()) << "the display link stopped";
}

// tessaly with rain and its sprites drawn by the GPU: the drops show over a native window, and
// their frames reach the compositor through the EGL window surface, not read back.
TEST(WaylandDesktop, TheWeatherDrawnByTheGpuGoesThroughEgl) {
    SwaySession sway({});
    if (!sway.isRunning()) GTEST_SKIP() << "no Wayland compositor: " << sway.failure();
    if (programOnPath("grim").empty())
        GTEST_SKIP() << "grim is not installed (scripts/setup installs it)";
    sway.startClient("under", "ff0000");
    std::optional<Bitmap> shot;
    ASSERT_TRUE(waitUntil(
        [&] { return (shot = sway.screenshot()) && near(shot->pixel(320, 240), 255, 0, 0); }, 10))
        << "the native window did not show";
    TemporaryDirectory home;
    auto environment = sway.appEnvironment(
        home, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
              "<key>onboardingCompleted</key><true/><key>weather.rainOn</key><true/>"
              "<key>sound.ambientOn</key><false/></dict></plist>\n");
    environment["LANG"] = "C.UTF-8";
    environment["TESSALY_WEATHER_SPRITES"] = "gpu";
    // Without a GPU (as here) frames the GPU drew go through shared memory unless asked.
    environment["TESSALY_WAYLAND_PRESENT"] = "egl";
    environment["TESSALY_LOG_LEVEL"] = "debug";
    struct Said {
        std::mutex mutex;
        std::string text;
        int eglFrames = 0, shmFrames = 0;
    };
    auto said = std::make_shared<Said>();
    const auto app =
        Process::launch({.executable = TESSALY_APP_PATH,
                         .environment = environment,
                         .standardOutput = ProcessStream::null,
                         .standardError = ProcessStream::pipe,
                         .onErrorLine = [said](std::string line) {
                             std::lock_guard lock(said->mutex);
                             if (line.find(" presented (egl)") != std::string::npos)
                                 ++said->eglFrames;
                             else if (line.find(" presented (shm)") != std::string::npos)
                                 ++said->shmFrames;
                             else
                                 said->text += line + "\n";
                         }});
    const auto log = [&] {
        std::lock_guard lock(said->mutex);
        return said->text;
    };
    const bool raining = waitUntil(
        [&] {
            const auto shot = sway.screenshot();
            if (!shot) return false;
            int drops = 0;
            for (int y = 0; y < kHeight; y += 2)
                for (int x = 0; x < kWidth; x += 2)
                    drops += !near(shot->pixel(x, y), 255, 0, 0);
            return drops > 20;
        },
        30);
    EXPECT_TRUE(raining) << "no rain showed over the native window; tessaly said:\n" << log();
    EXPECT_TRUE(waitUntil(
        [&] {
            std::lock_guard lock(said->mutex);
            return said->eglFrames > 30;
        },
        15))
        << "the weather's frames did not go through EGL; tessaly said:\n"
        << log();
    {
        std::lock_guard lock(said->mutex);
        EXPECT_GT(said->eglFrames, said->shmFrames)
            << "more frames went through shared memory than through EGL";
    }
    EXPECT_FALSE(app->termination()) << "tessaly ended:\n" << log();
    app->sendSignal(SIGTERM);
    if (!app->waitFor(5)) app->kill();
}

} // namespace
} // namespace tessaly::testing
