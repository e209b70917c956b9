/*
 * Shows finished frames on a Wayland surface through an EGL window surface, and keeps track of
 * which pixels each back buffer still lacks. Both present overloads end in copyAndSwap: a frame in
 * memory is first uploaded to a texture, while a GPU frame is read from its own. copyAndSwap turns
 * the damage into surface pixels, blits what is needed into the back buffer, swaps, and records
 * the damage for later frames. That record is only good while sizes match and swaps succeed, so a
 * resize, a stretched frame or a swap EGL refuses resets it. EGL and GL calls run inside the
 * context's perform.
 */
#include "Platform/Gpu/WaylandEglSurface.hpp"

#include "Platform/Gpu/GlContext.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/GpuObjects.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/SurfaceCopy.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <wayland-egl.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly::platform {

// The display and context are borrowed from the shared GL context. The surface, window,
// framebuffer and texture are owned, but Impl has no destructor, so whoever drops it must release
// them first.
struct WaylandEglSurface::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    wl_egl_window* window = nullptr;
    // The size last given to the wl_egl_window; copyAndSwap takes it as the back buffer's size
    // without asking EGL.
    int width = 0, height = 0;
    bool khrDamage = false, extDamage = false;
    bool knowsBufferAge = false;
    bool intervalSet = false;
    // The framebuffer the copy reads the frame through, and the texture the pixels of a frame in
    // memory are put in first.
    GLuint framebuffer = 0;
    GLuint texture = 0;
    // The size the texture's storage was made with, compared with each frame in memory to decide
    // whether the texture can be used again.
    int textureWidth = 0, textureHeight = 0;
    // The damage of the last frames swapped, the latest first, in the surface's pixels (no value:
    // all of them, or unknown).
    std::vector<std::optional<std::vector<PixelRect>>> history;
};

namespace {

// The damaged frames the surface remembers, for back buffers that many swaps old.
constexpr std::size_t kSwapHistory = 3;

// A frame's damage (rows from the top) in the surface's pixels, rounded out, and a pixel wider
// on every side where the frame is stretched (bilinear filtering reaches that far).
std::vector<PixelRect> damageInSurface(const std::vector<PixelRect>& damage, int frameWidth,
                                       int frameHeight, int width, int height) {
    // For example, a rect at x 10, 5 wide, in a 100-pixel frame on a 150-pixel surface has scale
    // 1.5: the left edge is floor(15) - 1 = 14, the right edge ceil(22.5) + 1 = 24, so the result
    // is 10 wide.
    const bool stretched = frameWidth != width || frameHeight != height;
    const double sx = double(width) / frameWidth, sy = double(height) / frameHeight;
    const int margin = stretched ? 1 : 0;
    std::vector<PixelRect> rects;
    rects.reserve(damage.size());
    for (const auto& rect : damage) {
        const int x0 = std::max(0, int(std::floor(rect.x * sx)) - margin);
        const int x1 = std::min(width, int(std::ceil((rect.x + rect.width) * sx)) + margin);
        const int y0 = std::max(0, int(std::floor(rect.y * sy)) - margin);
        const int y1 = std::min(height, int(std::ceil((rect.y + rect.height) * sy)) + margin);
        // A rect that lies wholly outside the surface ends up with no area after the clamping and
        // is dropped.
        if (x1 > x0 && y1 > y0) rects.push_back({x0, y0, x1 - x0, y1 - y0});
    }
    return rects;
}

// Copies the texture `texture` (`frameWidth` x `frameHeight`, rows from the top) into the
// surface's back buffer, stretched to the surface, and swaps; on the GL thread. Only the pixels
// `damage` names (in the frame) are told to the compositor, and only those the back buffer lacks
// are copied where the frame is not stretched.
bool copyAndSwap(WaylandEglSurface::Impl& impl, GLuint texture, int frameWidth, int frameHeight,
                 const std::optional<std::vector<PixelRect>>& damage) {
    // This leaves before the surface is made current, so the back buffer and the history stay as
    // they were.
    if (GpuFaults::current().failingSwap) return false;
    // Framebuffer 0, the swap interval and the buffer age all refer to the current surface, so
    // this has to come before them.
    if (!eglMakeCurrent(impl.display, impl.surface, impl.surface, impl.context)) return false;
    if (!impl.intervalSet) {
        // Frames are paced by the compositor's frame callbacks, which the caller asks for; a swap
        // never waits for one.
        eglSwapInterval(impl.display, 0);
        impl.intervalSet = true;
    }
    if (!impl.framebuffer) glCreateFramebuffers(1, &impl.framebuffer);
    const int width = impl.width, height = impl.height;
    const bool stretched = frameWidth != width || frameHeight != height;
    std::optional<std::vector<PixelRect>> damaged;
    if (damage) damaged = damageInSurface(*damage, frameWidth, frameHeight, width, height);
    // Age 0 is EGL's answer for a buffer with undefined contents. It also stands when the
    // extension is missing or the frame is stretched, as the history is of no use then.
    EGLint age = 0;
    if (impl.knowsBufferAge && !stretched)
        eglQuerySurface(impl.display, impl.surface, EGL_BUFFER_AGE_EXT, &age);
    // Two sets of rects are in play: `stale` is what this back buffer lacks and gets copied,
    // `damaged` is what changed since the last frame shown and goes to the compositor. An older
    // buffer can lack more than the last change.
    const auto stale = gl::rectsToRedraw(damaged, impl.history, age);
    const std::vector<PixelRect> whole{{0, 0, width, height}};
    // The frame's rows count from the top, the surface's from the bottom.
    gl::blitFromTexture(impl.framebuffer, texture, [&] {
        // A stretched frame is copied whole. The destination runs from `height` down to 0, which
        // turns the rows over.
        if (stretched) {
            glBlitNamedFramebuffer(impl.framebuffer, 0, 0, 0, frameWidth, frameHeight, 0, height,
                                   width, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            return;
        }
        // Both sides have the same size here, so nearest filtering copies texels exactly. On a
        // surface 100 high, a rect at y 10, 20 high, goes to rows 90 down to 70.
        for (const auto& rect : stale ? *stale : whole)
            glBlitNamedFramebuffer(impl.framebuffer, 0, rect.x, rect.y, rect.x + rect.width,
                                   rect.y + rect.height, rect.x, height - rect.y,
                                   rect.x + rect.width, height - rect.y - rect.height,
                                   GL_COLOR_BUFFER_BIT, GL_NEAREST);
    });
    bool shown = false;
    if (damaged && (impl.khrDamage || impl.extDamage)) {
        std::vector<EGLint> boxes;
        boxes.reserve(damaged->size() * 4);
        // EGL wants x, y, width and height with y counted from the bottom to the box's lower edge:
        // on a surface 100 high, a rect at y 10, 20 high, gets y 70.
        for (const auto& rect : *damaged)
            boxes.insert(boxes.end(),
                         {rect.x, height - rect.y - rect.height, rect.width, rect.height});
        const auto count = EGLint(damaged->size());
        shown = impl.khrDamage
                    ? eglSwapBuffersWithDamageKHR(impl.display, impl.surface, boxes.data(), count)
                    : eglSwapBuffersWithDamageEXT(impl.display, impl.surface, boxes.data(), count);
    } else {
        shown = eglSwapBuffers(impl.display, impl.surface);
    }
    // Lets go of the surface but keeps the context current, so later GL work on this thread does
    // not depend on this window.
    eglMakeCurrent(impl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.context);
    if (shown && !stretched) {
        // The newest damage goes in front. The resize drops the oldest entry, or fills a short
        // list with empty values, so after the first frame the two older entries read as unknown.
        impl.history.insert(impl.history.begin(), std::move(damaged));
        impl.history.resize(kSwapHistory);
    } else {
        // What the buffers hold is not known from here on.
        impl.history.assign(kSwapHistory, std::nullopt);
    }
    return shown;
}

} // namespace

bool WaylandEglSurface::useWaylandDisplay(void* display) {
    return gl::Context::useWaylandDisplay(display);
}

// The connection is compared by pointer: a wl_surface belongs to the connection it was made on, so
// another connection to the same compositor does not count.
bool WaylandEglSurface::isAvailable(void* display) {
    auto* context = gl::Context::shared();
    return context != nullptr && context->isOnWayland() && context->nativeDisplay() == display;
}

std::unique_ptr<WaylandEglSurface> WaylandEglSurface::make(void* surface, int width, int height,
                                                           bool opaque) {
    auto* context = gl::Context::shared();
    if (context == nullptr || !context->isOnWayland() || surface == nullptr || width <= 0 ||
        height <= 0)
        return nullptr;
    std::unique_ptr<WaylandEglSurface> made;
    // A return inside the lambda leaves only the lambda; `made` is then still null, which is how
    // each failure below reaches the caller.
    context->perform([&] {
        auto impl = std::make_unique<Impl>();
        impl->display = static_cast<EGLDisplay>(context->eglDisplay());
        impl->context = static_cast<EGLContext>(context->eglContext());
        // EGL treats these sizes as minimums, so alpha 0 lets in configs with and without alpha.
        // The loop below therefore reads the real sizes.
        const EGLint wanted[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_ALPHA_SIZE,
                                 0,
                                 EGL_NONE};
        std::array<EGLConfig, 128> configs{};
        EGLint count = 0;
        if (!eglChooseConfig(impl->display, wanted, configs.data(), EGLint(configs.size()), &count))
            return;
        // Opaque content takes a config without alpha (XRGB buffers the compositor need not
        // blend); the other kind, or any 8-bit one where that is missing.
        EGLConfig chosen = nullptr, fallback = nullptr;
        for (EGLint i = 0; i < count && !chosen; ++i) {
            EGLint alpha = 0, red = 0;
            eglGetConfigAttrib(impl->display, configs[std::size_t(i)], EGL_ALPHA_SIZE, &alpha);
            eglGetConfigAttrib(impl->display, configs[std::size_t(i)], EGL_RED_SIZE, &red);
            if (red != 8) continue;
            // With `opaque` set, a config with alpha 0 is chosen at once and ends the loop, while
            // the first one with alpha 8 is kept as fallback. Without it, a config with alpha is
            // chosen and one with alpha 0 is the fallback.
            if ((alpha == 0) == opaque)
                chosen = configs[std::size_t(i)];
            else if (!fallback && (alpha == 0 || alpha == 8))
                fallback = configs[std::size_t(i)];
        }
        if (!chosen) chosen = fallback;
        if (!chosen) return;
        impl->window = wl_egl_window_create(static_cast<wl_surface*>(surface), width, height);
        if (!impl->window) return;
        impl->surface =
            eglCreatePlatformWindowSurfaceEXT(impl->display, chosen, impl->window, nullptr);
        if (impl->surface == EGL_NO_SURFACE) {
            // Dropping `impl` would not free the window, so it is destroyed by hand here.
            wl_egl_window_destroy(impl->window);
            return;
        }
        impl->width = width;
        impl->height = height;
        impl->khrDamage =
            epoxy_has_egl_extension(impl->display, "EGL_KHR_swap_buffers_with_damage");
        impl->extDamage =
            epoxy_has_egl_extension(impl->display, "EGL_EXT_swap_buffers_with_damage");
        impl->knowsBufferAge = epoxy_has_egl_extension(impl->display, "EGL_EXT_buffer_age");
        made = std::make_unique<WaylandEglSurface>(std::move(impl));
    });
    return made;
}

WaylandEglSurface::WaylandEglSurface(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

// Releases on the GL thread what was made there. The EGL surface goes before the wl_egl_window it
// draws to.
WaylandEglSurface::~WaylandEglSurface() {
    auto* context = gl::Context::shared();
    if (context == nullptr) return;
    context->perform([&] {
        if (mImpl->framebuffer) glDeleteFramebuffers(1, &mImpl->framebuffer);
        if (mImpl->texture) glDeleteTextures(1, &mImpl->texture);
        if (mImpl->surface != EGL_NO_SURFACE) eglDestroySurface(mImpl->display, mImpl->surface);
        if (mImpl->window) wl_egl_window_destroy(mImpl->window);
    });
}

int WaylandEglSurface::width() const {
    return mImpl->width;
}

int WaylandEglSurface::height() const {
    return mImpl->height;
}

// An unchanged size returns early and so keeps the history. After a real change the next back
// buffers have another size and hold no earlier frame, so the history is reset to unknown.
void WaylandEglSurface::resize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == mImpl->width && height == mImpl->height)) return;
    wl_egl_window_resize(mImpl->window, width, height, 0, 0);
    mImpl->width = width;
    mImpl->height = height;
    mImpl->history.assign(kSwapHistory, std::nullopt);
}

bool WaylandEglSurface::present(SharedSurface& frame,
                                const std::optional<std::vector<PixelRect>>& damage) {
    auto& impl = *mImpl;
    const int frameWidth = frame.width(), frameHeight = frame.height();
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    bool shown = false;
    gl::Context::shared()->perform([&] {
        // Storage from glTextureStorage2D cannot change size, so a frame of another size needs a
        // new texture.
        if (!impl.texture || impl.textureWidth != frameWidth || impl.textureHeight != frameHeight) {
            if (impl.texture) glDeleteTextures(1, &impl.texture);
            glCreateTextures(GL_TEXTURE_2D, 1, &impl.texture);
            glTextureStorage2D(impl.texture, 1, GL_RGBA8, frameWidth, frameHeight);
            impl.textureWidth = frameWidth;
            impl.textureHeight = frameHeight;
        }
        // The lock is held just for the upload: glTextureSubImage2D has read the client memory by
        // the time it returns.
        frame.lock(SharedSurface::LockMode::readOnly);
        // The row length is in pixels of 4 bytes: rows 1024 bytes apart give 256, even if the
        // frame is only 250 wide. It is context-wide state, so it goes back to 0 for other
        // uploads.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(frame.bytesPerRow() / 4));
        glTextureSubImage2D(impl.texture, 0, 0, 0, frameWidth, frameHeight, GL_BGRA,
                            GL_UNSIGNED_BYTE, frame.baseAddress());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        frame.unlock(SharedSurface::LockMode::readOnly);
        shown = copyAndSwap(impl, impl.texture, frameWidth, frameHeight, damage);
    });
    return shown;
}

bool WaylandEglSurface::present(const Texture& frame,
                                const std::optional<std::vector<PixelRect>>& damage) {
    const int frameWidth = frame.width(), frameHeight = frame.height();
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    bool shown = false;
    // `shown` is written through a reference and read right after, so this relies on perform
    // returning only once the work is done.
    gl::Context::shared()->perform([&] {
        shown = copyAndSwap(*mImpl, frame.impl().name.id(), frameWidth, frameHeight, damage);
    });
    return shown;
}

} // namespace tessaly::platform
