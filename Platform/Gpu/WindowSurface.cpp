/*
 * Shows GPU textures in an X11 window through an EGL window surface. make ties the surface to a
 * config of the window's visual. present then copies a texture of exactly the window's size,
 * limited to the pixels the back buffer lacks, while presentStretched scales any texture over the
 * whole window. The two share the damage history: present reads and extends it, and
 * presentStretched resets it, so the next present does not build on buffers it knows nothing
 * about. Each present makes the surface current, blits, swaps and lets the surface go again, all
 * inside the context's perform.
 */
#include "Platform/Gpu/WindowSurface.hpp"

#include "Platform/Gpu/GlContext.hpp"
#include "Platform/Gpu/GpuObjects.hpp"
#include "Platform/Gpu/SurfaceCopy.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <string>

namespace tessaly::platform {

// The display and context belong to the shared GL context. The surface and framebuffer are owned
// and released by WindowSurface's destructor.
struct WindowSurface::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    // Says that a swap with damage is possible at all; `khrDamage` then picks which of the two
    // entry points to call.
    bool swapsWithDamage = false; // the KHR or EXT form, below
    bool khrDamage = false;
    bool knowsBufferAge = false;
    bool intervalSet = false;
    GLuint framebuffer = 0;
    // The damage of the last frames shown, the latest first (no value: all pixels).
    std::vector<std::optional<std::vector<PixelRect>>> history;
};

namespace {

constexpr std::size_t kHistory = 3;

// Frames are paced by the display link, not by the swap.
void swapWithoutWaiting(WindowSurface::Impl& impl) {
    // eglSwapInterval acts on the current surface, so the caller must have made it current first.
    // The setting stays with the surface, so once is enough.
    if (impl.intervalSet) return;
    eglSwapInterval(impl.display, 0);
    impl.intervalSet = true;
}

} // namespace

bool WindowSurface::useX11Display(void* display) {
    return gl::Context::useX11Display(display);
}

bool WindowSurface::isAvailable() {
    auto* context = gl::Context::shared();
    return context != nullptr && context->isOnX11();
}

// With no GL context at all the answer is true, so callers need no separate check for that case.
bool WindowSurface::isSoftware() {
    auto* context = gl::Context::shared();
    if (context == nullptr) return true;
    return context->isSoftware();
}

std::unique_ptr<WindowSurface> WindowSurface::make(std::uint64_t window, std::uint64_t visualId) {
    auto* context = gl::Context::shared();
    if (context == nullptr || !context->isOnX11()) return nullptr;
    std::unique_ptr<WindowSurface> made;
    // Each early return below leaves `made` null, and the caller gets null.
    context->perform([&] {
        auto impl = std::make_unique<Impl>();
        impl->display = static_cast<EGLDisplay>(context->eglDisplay());
        impl->context = static_cast<EGLContext>(context->eglContext());
        // A 32-bit config of the window's own visual, so its alpha reaches the compositing
        // manager.
        const EGLint wanted[] = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                 EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                                 EGL_NONE};
        std::array<EGLConfig, 128> configs{};
        EGLint count = 0;
        if (!eglChooseConfig(impl->display, wanted, configs.data(), EGLint(configs.size()), &count)) return;
        EGLConfig chosen = nullptr;
        for (EGLint i = 0; i < count && !chosen; ++i) {
            EGLint visual = 0, alpha = 0;
            eglGetConfigAttrib(impl->display, configs[std::size_t(i)], EGL_NATIVE_VISUAL_ID, &visual);
            eglGetConfigAttrib(impl->display, configs[std::size_t(i)], EGL_ALPHA_SIZE, &alpha);
            // EGL treats the requested sizes as minimums and does not filter by visual here, so
            // both are checked exactly. There is no fallback: a window surface needs a config that
            // matches the window's visual.
            if (std::uint64_t(visual) == visualId && alpha == 8) chosen = configs[std::size_t(i)];
        }
        if (!chosen) return;
        // On X11 this call takes a pointer to the window id, not the id itself, and the id has
        // Xlib's type, unsigned long. Hence the local copy.
        unsigned long native = static_cast<unsigned long>(window);
        impl->surface = eglCreatePlatformWindowSurfaceEXT(impl->display, chosen, &native, nullptr);
        if (impl->surface == EGL_NO_SURFACE) return;
        impl->khrDamage = epoxy_has_egl_extension(impl->display, "EGL_KHR_swap_buffers_with_damage");
        impl->swapsWithDamage =
            impl->khrDamage || epoxy_has_egl_extension(impl->display, "EGL_EXT_swap_buffers_with_damage");
        impl->knowsBufferAge = epoxy_has_egl_extension(impl->display, "EGL_EXT_buffer_age");
        // Made once here, so both present methods can use it without a check.
        glCreateFramebuffers(1, &impl->framebuffer);
        made = std::make_unique<WindowSurface>(std::move(impl));
    });
    return made;
}

WindowSurface::WindowSurface(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

// Both objects are released on the GL thread, where they were made.
WindowSurface::~WindowSurface() {
    auto* context = gl::Context::shared();
    if (context == nullptr) return;
    context->perform([&] {
        if (mImpl->framebuffer) glDeleteFramebuffers(1, &mImpl->framebuffer);
        if (mImpl->surface != EGL_NO_SURFACE) eglDestroySurface(mImpl->display, mImpl->surface);
    });
}

bool WindowSurface::present(const Texture& texture, const std::optional<std::vector<PixelRect>>& damage) {
    auto& impl = *mImpl;
    const int width = texture.width(), height = texture.height();
    bool shown = false;
    gl::Context::shared()->perform([&] {
        if (!eglMakeCurrent(impl.display, impl.surface, impl.surface, impl.context)) return;
        EGLint surfaceWidth = 0, surfaceHeight = 0, age = 0;
        // The window's size can change without this class being told, so it is asked for at each
        // present.
        eglQuerySurface(impl.display, impl.surface, EGL_WIDTH, &surfaceWidth);
        eglQuerySurface(impl.display, impl.surface, EGL_HEIGHT, &surfaceHeight);
        // On a size mismatch nothing is copied or swapped and the history stays as it is. The
        // result is false, and the surface is still let go below.
        if (surfaceWidth == width && surfaceHeight == height) {
            swapWithoutWaiting(impl);
            // Without the extension the age stays 0, which in EGL means that the buffer's contents
            // are undefined.
            if (impl.knowsBufferAge) eglQuerySurface(impl.display, impl.surface, EGL_BUFFER_AGE_EXT, &age);
            // The back buffer holds the frame `age` swaps old: it needs this frame's damage and
            // that of the frames since.
            const auto copy = gl::rectsToRedraw(damage, impl.history, age);
            const std::vector<PixelRect> whole{{.x = 0, .y = 0, .width = width, .height = height}};
            // No value from rectsToRedraw means the whole window is copied.
            const auto& rects = copy ? *copy : whole;
            // Texture rows count from the top, the window's from the bottom.
            gl::blitFromTexture(impl.framebuffer, texture.impl().name.id(), [&] {
                // The destination's y edges are swapped to turn the rows over: in a window 600
                // high, a rect at y 50, 100 high, goes to rows 550 down to 450.
                for (const auto& rect : rects)
                    glBlitNamedFramebuffer(impl.framebuffer, 0, rect.x, rect.y, rect.x + rect.width,
                                           rect.y + rect.height, rect.x, height - rect.y, rect.x + rect.width,
                                           height - rect.y - rect.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            });
            // The swap reports `damage`, not `rects`: the extra pixels copied for an older back
            // buffer are already right on screen.
            if (damage && impl.swapsWithDamage) {
                std::vector<EGLint> boxes;
                boxes.reserve(damage->size() * 4);
                // A box's y is its lower edge counted from the bottom, so the same rect gives 600
                // - 50 - 100 = 450.
                for (const auto& rect : *damage)
                    boxes.insert(boxes.end(), {rect.x, height - rect.y - rect.height, rect.width, rect.height});
                const auto count = EGLint(damage->size());
                shown = impl.khrDamage
                            ? eglSwapBuffersWithDamageKHR(impl.display, impl.surface, boxes.data(), count)
                            : eglSwapBuffersWithDamageEXT(impl.display, impl.surface, boxes.data(), count);
            } else {
                shown = eglSwapBuffers(impl.display, impl.surface);
            }
            // Recorded only after rectsToRedraw has read the list, so that during the copy the
            // first entry is still the previous frame's damage. The list grows to kHistory
            // entries, then loses its oldest.
            impl.history.insert(impl.history.begin(), damage);
            if (impl.history.size() > kHistory) impl.history.pop_back();
        }
        // The context stays current without a surface, so later GL work does not draw into this
        // window.
        eglMakeCurrent(impl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.context);
    });
    return shown;
}

// Takes no damage: the whole window is copied and a plain swap presents all of it, whatever the
// back buffer held.
bool WindowSurface::presentStretched(const Texture& texture) {
    auto& impl = *mImpl;
    const int width = texture.width(), height = texture.height();
    bool shown = false;
    gl::Context::shared()->perform([&] {
        if (!eglMakeCurrent(impl.display, impl.surface, impl.surface, impl.context)) return;
        EGLint surfaceWidth = 0, surfaceHeight = 0;
        eglQuerySurface(impl.display, impl.surface, EGL_WIDTH, &surfaceWidth);
        eglQuerySurface(impl.display, impl.surface, EGL_HEIGHT, &surfaceHeight);
        if (surfaceWidth > 0 && surfaceHeight > 0) {
            swapWithoutWaiting(impl);
            // Texture rows count from the top, the window's from the bottom.
            const bool sameSize = surfaceWidth == width && surfaceHeight == height;
            gl::blitFromTexture(impl.framebuffer, texture.impl().name.id(), [&] {
                // The destination runs from surfaceHeight down to 0, which turns the rows over
                // while scaling. At equal sizes nearest filtering keeps the texels exact.
                glBlitNamedFramebuffer(impl.framebuffer, 0, 0, 0, width, height, 0, surfaceHeight,
                                       surfaceWidth, 0, GL_COLOR_BUFFER_BIT,
                                       sameSize ? GL_NEAREST : GL_LINEAR);
            });
            shown = eglSwapBuffers(impl.display, impl.surface);
            // The next damaged present cannot know what this swap left in its buffers.
            impl.history.assign(kHistory, std::nullopt);
        }
        eglMakeCurrent(impl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.context);
    });
    return shown;
}

} // namespace tessaly::platform
