// What one damage-limited frame costs to bring to an X window, by each present path, on a
// 1512 x 982 Xvfb (no compositing manager): 140 damaged rectangles of 64 x 64 pixels (about
// 0.57 of the 1.48 million pixels, as in full snow) of a GPU frame
// - through an EGL window surface: copied on the GPU into the back buffer, swapped with damage;
// - through a shared-memory image: read back into the image, each rectangle put, then synced.
// The figures are process CPU time per frame (the X server's own work is not counted).
//
// Mesa's llvmpipe under Xvfb has EGL configs for 24-bit visuals only, so both paths draw to a
// 24-bit window here. On the build machine (llvmpipe, 8 cores shared with other builds), CPU a
// frame: EGL window surface 15-16 ms (57-70 ms of wall time: the software swap sends the whole
// buffer), shared memory 0.65 ms. So shared memory stays the default on CPU rasterisers; window
// surfaces are used on hardware GPUs.

#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Gpu/WindowSurface.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "tests/X11Desktop/XvfbSession.hpp"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr int kWidth = 1512, kHeight = 982;

// One X server and GPU context on it for the whole process (the context cannot move).
struct Desktop {
    testing::XvfbSession session{{.compositor = false}};
    Display* display = nullptr;
    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<Texture> frame;
    std::vector<PixelRect> damage;

    Desktop() {
        if (!session.isRunning()) return;
        display = XOpenDisplay(session.display().c_str());
        WindowSurface::useX11Display(XOpenDisplay(session.display().c_str()));
        device = GpuDevice::systemDefault();
        if (!device) return;
        frame = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, kWidth, kHeight, false));
        Bitmap pixels(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pixels.setPixel(x, y, {std::uint8_t(x), std::uint8_t(y), 200, 255});
        frame->replaceRegion(GpuRegion::make2D(0, 0, kWidth, kHeight), 0, pixels.bytes().data(), pixels.bytesPerRow());
        for (int i = 0; i < 140; ++i)
            damage.push_back({.x = (i * 97) % (kWidth - 64), .y = (i * 61) % (kHeight - 64), .width = 64, .height = 64});
    }

    ::Window makeWindow() const {
        const ::Window window =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        return window;
    }
};

Desktop& desktop() {
    static Desktop* shared = new Desktop; // lives as long as the GPU context on its display
    return *shared;
}

void BM_EglWindowSurface(benchmark::State& state) {
    auto& d = desktop();
    if (!d.frame) return state.SkipWithError("no X server or GPU");
    const auto window = d.makeWindow();
    auto surface = WindowSurface::make(window, XVisualIDFromVisual(DefaultVisual(d.display, 0)));
    if (!surface) return state.SkipWithError("no EGL window surface");
    surface->present(*d.frame, std::nullopt);
    for (auto _ : state) surface->present(*d.frame, d.damage);
    surface.reset();
    XDestroyWindow(d.display, window);
}
BENCHMARK(BM_EglWindowSurface)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SharedMemoryImage(benchmark::State& state) {
    auto& d = desktop();
    if (!d.frame) return state.SkipWithError("no X server or GPU");
    const auto window = d.makeWindow();
    XShmSegmentInfo shm{};
    XImage* image = XShmCreateImage(d.display, DefaultVisual(d.display, 0), 24, ZPixmap, nullptr, &shm, kWidth, kHeight);
    shm.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * kHeight, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    XShmAttach(d.display, &shm);
    XSync(d.display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    const GC gc = XCreateGC(d.display, window, 0, nullptr);
    for (auto _ : state) {
        d.frame->getRects(image->data, std::size_t(image->bytes_per_line), d.damage);
        for (const auto& rect : d.damage)
            XShmPutImage(d.display, window, gc, image, rect.x, rect.y, rect.x, rect.y, unsigned(rect.width),
                         unsigned(rect.height), False);
        XSync(d.display, False);
    }
    XFreeGC(d.display, gc);
    XShmDetach(d.display, &shm);
    XSync(d.display, False);
    shmdt(shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    XDestroyWindow(d.display, window);
}
BENCHMARK(BM_SharedMemoryImage)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
