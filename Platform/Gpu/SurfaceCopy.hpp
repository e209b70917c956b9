#pragma once

// Private to the GPU layer: how the EGL window surfaces (WindowSurface on X11, WaylandEglSurface
// on Wayland) copy a frame into their back buffer. On the GL thread, with the surface current.

#include "Platform/Gpu/GpuTypes.hpp"

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tessaly::platform::gl {

// Reads the texture `texture` through the framebuffer `framebuffer` into the back buffer while
// `blit` runs, as plain copies (no sRGB conversion, no scissor, every channel); the texture is
// let go after.
void blitFromTexture(unsigned framebuffer, unsigned texture, const std::function<void()>& blit);

// The rectangles of a back buffer `age` swaps old (0: unknown) to draw anew for a frame whose
// damage is `damage`: that damage and that of the frames swapped since the buffer was drawn, of
// which `history` holds the last ones, the latest first. No value (all of it) where the age or
// any of that damage is unknown.
std::optional<std::vector<PixelRect>>
rectsToRedraw(const std::optional<std::vector<PixelRect>>& damage,
              std::span<const std::optional<std::vector<PixelRect>>> history, int age);

} // namespace tessaly::platform::gl
