#pragma once

#include "Platform/Gpu/GpuTypes.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly::platform {

class Texture;

// A window of the desktop's X server that GPU frames are shown in directly: an EGL window surface
// on the display the GPU context lives on, filled by a copy of the frame on the GPU and swapped
// with its damage. Made only when the context was put on that X display before it was made.
// Main thread only.
class WindowSurface {
public:
    // Puts the GPU context, when it has not been made yet, on the X display `display` (an Xlib
    // Display* kept open for the rest of the process once the context is made on it); null
    // withdraws an earlier request. False when the context exists already.
    static bool useX11Display(void* display);
    // Whether the GPU context lives on an X display, so windows can have surfaces.
    static bool isAvailable();
    // Whether the GPU rasterises on the CPU (llvmpipe, softpipe).
    static bool isSoftware();

    // A surface for the X window `window` of visual `visualId`; null when there is no GPU context
    // on an X display, no 32-bit ARGB config of that visual, or the surface cannot be made.
    [[nodiscard]] static std::unique_ptr<WindowSurface> make(std::uint64_t window,
                                                             std::uint64_t visualId);

    struct Impl;
    explicit WindowSurface(std::unique_ptr<Impl> impl);
    ~WindowSurface();
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;

    // Shows `texture` (a bgra8Unorm frame of the window's size) in the window. `damage` holds the
    // pixels that differ from the frame shown before (none: all of them); only those are copied
    // where the buffer to draw still holds an earlier frame, and only those are swapped. False
    // when the surface cannot show it (the caller shows it another way).
    bool present(const Texture& texture, const std::optional<std::vector<PixelRect>>& damage);
    // Shows the whole of `texture` (a colour frame of any size, rows from the top) stretched over
    // the window, filtered linearly where the sizes differ, and swaps. The bytes are copied as
    // they are (an sRGB frame is not decoded). False when the surface cannot show it.
    bool presentStretched(const Texture& texture);

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
