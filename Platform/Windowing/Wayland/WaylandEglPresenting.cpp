// A window whose picture is one opaque scene frame over all of it (a scene wallpaper on a
// background layer surface, a full-screen preview): each new frame goes to the surface through
// an EGL window surface over it, without drawing the window again. The frame is stretched to the
// surface's size on the GPU side (bilinear), so a frame rendered at a reduced size costs the main
// thread one copy in, and the compositor gets the buffer as the EGL platform makes it (through
// wl_shm on Mesa's software path, dmabuf elsewhere). Where no EGL surface can be had the window
// goes through shared-memory buffers like any other.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/SceneCover.hpp"

#include <string>

namespace tessaly::platform {

void WaylandWindowServer::Impl::releaseEglSurface(Hosted& entry) {
    entry.egl.reset();
    entry.eglShownFrame = nullptr;
    entry.opaqueRegion.reset();
}

bool WaylandWindowServer::Impl::presentSceneFrame(WaylandWindowServer& server, Hosted& entry,
                                                  Window& window, int width, int height,
                                                  int scale) {
    if (!gpuOnConnection || window.presentationAlphaValue() < 1) return false;
    const Rect bounds = window.presentationFrame();
    const auto cover = SceneCover::of(*window.contentLayer(), {bounds.width, bounds.height});
    if (!cover || !WaylandEglSurface::isAvailable(display)) return false;
    if (!entry.egl) {
        if (entry.eglTried) return false;
        entry.eglTried = true;
        entry.egl = WaylandEglSurface::make(entry.surface, width, height, true);
        if (!entry.egl) {
            wayland::log().notice("no EGL window surface: scene frames go through shared memory");
            return false;
        }
        wayland::log().info("scene frames go through an EGL window surface");
    }
    const std::uint32_t seed = cover->seed();
    if (entry.eglShownFrame == cover.get() && entry.eglShownSeed == seed &&
        entry.egl->width() == width && entry.egl->height() == height && entry.scale == scale) {
        // The surface shows this frame already.
        entry.dirty = false;
        entry.framePending = false;
        return true;
    }
    entry.egl->resize(width, height);
    // What the swap's commit carries besides the buffer: its scale, that nothing shows through
    // it, and the frame callback that paces the next frame.
    if (compositorVersion >= 3) wl_surface_set_buffer_scale(entry.surface, scale);
    if (entry.opaqueRegion != std::pair(width, height)) {
        wl_region* region = wl_compositor_create_region(compositor);
        wl_region_add(region, 0, 0, width / scale, height / scale);
        wl_surface_set_opaque_region(entry.surface, region);
        wl_region_destroy(region);
        entry.opaqueRegion = std::pair(width, height);
    }
    requestFrame(entry, false);
    if (!entry.egl->present(*cover, std::nullopt)) {
        // The frame callback goes with the next commit, which may carry a frame of its own.
        entry.idleFrame = true;
        releaseEglSurface(entry);
        wayland::log().notice(
            "the EGL window surface failed: scene frames go through shared memory");
        return false;
    }
    entry.dirty = false;
    entry.framePending = false;
    entry.shown = Bitmap{}; // what the shared-memory path last sent no longer shows
    entry.scale = scale;
    entry.mapped = true;
    entry.eglShownFrame = cover.get();
    entry.eglShownSeed = seed;
    ++framesPresented;
    ++eglFramesPresented;
    if (Log::minimumLevel() <= LogLevel::debug)
        wayland::log().debug("frame " + std::to_string(framesPresented) +
                             " presented (egl) for window " +
                             std::to_string(window.windowNumber()));
    // The swap may have read events of ours off the connection while it waited for a buffer:
    // they are dispatched from the main loop, as the watcher thread will not see them come.
    std::weak_ptr<WaylandWindowServer> weak =
        std::static_pointer_cast<WaylandWindowServer>(server.shared_from_this());
    server.mLoop->async([weak] {
        if (const auto self = weak.lock()) self->pump();
    });
    return true;
}

} // namespace tessaly::platform
