#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class SharedSurface;
class Texture;

// A surface of a Wayland compositor that GPU frames are shown in directly: a wl_egl_window over
// the wl_surface, with an EGL window surface on the Wayland connection the GPU context lives on.
// A frame is copied into the surface's back buffer on the GPU (stretched with bilinear filtering
// when it was rendered at another size) and swapped with its damage; where the back buffer still
// holds an earlier frame of the same size (EGL_EXT_buffer_age), only what changed since is
// copied. Mesa's software path swaps through wl_shm buffers where the compositor takes no dmabuf.
// Made only when the context was put on that connection before it was made. Main thread only.
class WaylandEglSurface {
public:
    // Puts the GPU context, when it has not been made yet, on the Wayland connection `display`
    // (a wl_display* kept open for the rest of the process once the context is made on it); null
    // withdraws an earlier request. False when the context exists already.
    static bool useWaylandDisplay(void* display);
    // Whether the GPU context lives on the Wayland connection `display`, so its surfaces can have
    // EGL surfaces.
    static bool isAvailable(void* display);

    // An EGL surface of `width` x `height` pixels over the wl_surface `surface` (a wl_surface*
    // of the connection the context lives on), of an opaque config when `opaque` (one with alpha
    // else); null when there is none or the surface cannot be made.
    [[nodiscard]] static std::unique_ptr<WaylandEglSurface> make(void* surface, int width,
                                                                 int height, bool opaque);

    struct Impl;
    explicit WaylandEglSurface(std::unique_ptr<Impl> impl);
    ~WaylandEglSurface();
    WaylandEglSurface(const WaylandEglSurface&) = delete;
    WaylandEglSurface& operator=(const WaylandEglSurface&) = delete;

    int width() const;
    int height() const;
    // The buffers to come are `width` x `height` pixels.
    void resize(int width, int height);

    // Shows the picture of `frame` stretched over the whole surface and commits the wl_surface
    // (with whatever else is pending on it, such as a frame callback). `damage` holds the
    // frame's pixels that differ from the frame this surface showed before (none: all of them);
    // the swap tells the compositor only those, scaled to the surface. False when the frame could
    // not be shown: then nothing was committed (the caller shows it another way).
    bool present(SharedSurface& frame, const std::optional<std::vector<PixelRect>>& damage);
    // The same for a frame the GPU drew: `frame` is a colour texture of the GPU context (rows
    // from the top; premultiplied where the surface has alpha), copied on the GPU, never read
    // back into memory.
    bool present(const Texture& frame, const std::optional<std::vector<PixelRect>>& damage);

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
