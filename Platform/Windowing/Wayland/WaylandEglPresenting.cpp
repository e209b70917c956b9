// Windows whose picture is one frame over all of it go to their surfaces through an EGL window
// surface over them, without drawing the window again:
// - one opaque scene frame (a scene wallpaper, a full-screen preview), uploaded from its shared
//   memory and stretched on the GPU side (bilinear), so a frame rendered at a reduced size costs
//   the main thread one copy in;
// - one frame the GPU drew (the weather's sprites), copied on the GPU, never read back, through a
//   surface with alpha, and only what changed where the surface's buffers allow.
// The compositor gets the buffer as the EGL platform makes it (through wl_shm on Mesa's software
// path, dmabuf elsewhere). Where no EGL surface can be had, or its swap fails, the window goes
// through shared-memory buffers like any other.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/SceneCover.hpp"

#include <string>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;

// What a frame through the surface changes besides its buffer: its scale, and the frame callback
// that paces the next frame, both carried by the swap's commit. Returns whether a callback was
// pending already (one asked for by an empty commit, which went out with it).
bool prepareCommit(Impl& impl, Impl::Hosted& entry, int scale) {
    if (impl.compositorVersion >= 3) wl_surface_set_buffer_scale(entry.surface, scale);
    const bool pending = entry.frameCallback != nullptr;
    impl.requestFrame(entry, false);
    return pending;
}

// The swap failed and committed nothing: the frame callback asked for with it would never come
// (and the output's display links would wait for it for ever), so it is let go, or marked again
// as the empty commit's it was; the window goes through shared memory from now on, its whole
// picture first, as what showed was the EGL surface's buffer.
void swapFailed(Impl& impl, Impl::Hosted& entry, bool callbackWasPending) {
    if (callbackWasPending) {
        entry.idleFrame = true;
    } else if (entry.frameCallback) {
        wl_callback_destroy(entry.frameCallback);
        entry.frameCallback = nullptr;
        entry.idleFrame = false;
    }
    impl.releaseEglSurface(entry);
    entry.shown = Bitmap{};
    wayland::log().notice("the EGL window surface failed: frames go through shared memory");
}

} // namespace

// The frame went out through the surface.
void Impl::eglFrameSent(WaylandWindowServer& server, Hosted& entry, const Window& window, int scale,
                        const void* frame) {
    entry.dirty = false;
    entry.framePending = false;
    entry.frameDamage.reset();
    entry.shown = Bitmap{}; // what the shared-memory path last sent no longer shows
    entry.scale = scale;
    entry.mapped = true;
    entry.eglShownFrame = frame;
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
}

void Impl::releaseEglSurface(Hosted& entry) {
    entry.egl.reset();
    entry.eglShownFrame = nullptr;
    entry.opaqueRegion.reset();
}

WaylandEglSurface* Impl::eglSurfaceFor(Hosted& entry, int width, int height, bool opaque) {
    if (!entry.egl) {
        if (entry.eglTried) return nullptr;
        entry.eglTried = true;
        entry.egl = WaylandEglSurface::make(entry.surface, width, height, opaque);
        entry.eglOpaque = opaque;
        if (!entry.egl) {
            wayland::log().notice("no EGL window surface: frames go through shared memory");
            return nullptr;
        }
        wayland::log().info(opaque ? "scene frames go through an EGL window surface"
                                   : "GPU frames go through an EGL window surface");
    }
    // A surface's config is for one kind of frame: the other kind goes through shared memory.
    if (entry.eglOpaque != opaque) return nullptr;
    return entry.egl.get();
}

bool Impl::presentSceneFrame(WaylandWindowServer& server, Hosted& entry, Window& window, int width,
                             int height, int scale) {
    if (!gpuOnConnection || window.presentationAlphaValue() < 1) return false;
    const Rect bounds = window.presentationFrame();
    const auto cover = SceneCover::of(*window.contentLayer(), {bounds.width, bounds.height});
    if (!cover || !WaylandEglSurface::isAvailable(display)) return false;
    auto* egl = eglSurfaceFor(entry, width, height, true);
    if (!egl) return false;
    const std::uint32_t seed = cover->seed();
    if (entry.eglShownFrame == cover.get() && entry.eglShownSeed == seed && egl->width() == width &&
        egl->height() == height && entry.scale == scale) {
        // The surface shows this frame already.
        entry.dirty = false;
        entry.framePending = false;
        return true;
    }
    egl->resize(width, height);
    // Nothing shows through a scene.
    if (entry.opaqueRegion != std::pair(width, height)) {
        wl_region* region = wl_compositor_create_region(compositor);
        wl_region_add(region, 0, 0, width / scale, height / scale);
        wl_surface_set_opaque_region(entry.surface, region);
        wl_region_destroy(region);
        entry.opaqueRegion = std::pair(width, height);
    }
    const bool callbackWasPending = prepareCommit(*this, entry, scale);
    if (!egl->present(*cover, std::nullopt)) {
        swapFailed(*this, entry, callbackWasPending);
        return false;
    }
    entry.eglShownSeed = seed;
    eglFrameSent(server, entry, window, scale, cover.get());
    return true;
}

bool Impl::presentGpuFrame(WaylandWindowServer& server, Hosted& entry, Window& window, int width,
                           int height, int scale) {
    if (!gpuOnConnection || !gpuFramesThroughEgl) return false;
    const auto drawable = wayland::soleLayerOf<DrawableLayer>(window);
    const auto texture = drawable ? drawable->presentedTexture() : nullptr;
    if (!texture || drawable->pixelFormat() != PixelFormat::bgra8Unorm ||
        !WaylandEglSurface::isAvailable(display))
        return false;
    auto* egl = eglSurfaceFor(entry, width, height, false);
    if (!egl) return false;
    const bool sameSize = egl->width() == width && egl->height() == height && entry.scale == scale;
    if (!entry.framePending && entry.eglShownFrame == texture.get() && sameSize) {
        // The surface shows this frame already.
        entry.dirty = false;
        return true;
    }
    // The compositor is told only what changed since the frame the surface shows, where that
    // was the frame before this one.
    std::optional<std::vector<PixelRect>> damage;
    if (sameSize && entry.eglShownFrame && entry.framePending) damage = entry.frameDamage;
    egl->resize(width, height);
    const bool callbackWasPending = prepareCommit(*this, entry, scale);
    if (!egl->present(*texture, damage)) {
        swapFailed(*this, entry, callbackWasPending);
        return false;
    }
    eglFrameSent(server, entry, window, scale, texture.get());
    return true;
}

} // namespace tessaly::platform
