#include "Platform/Gpu/WaylandEglSurface.hpp"

#include "Platform/Gpu/GlContext.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <wayland-egl.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly::platform {

struct WaylandEglSurface::Impl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
    wl_egl_window* window = nullptr;
    int width = 0, height = 0;
    bool khrDamage = false, extDamage = false;
    bool intervalSet = false;
    // The frame's pixels go into this texture, which a framebuffer reads for the blit.
    GLuint texture = 0, framebuffer = 0;
    int textureWidth = 0, textureHeight = 0;
};

bool WaylandEglSurface::useWaylandDisplay(void* display) {
    return gl::Context::useWaylandDisplay(display);
}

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
    context->perform([&] {
        auto impl = std::make_unique<Impl>();
        impl->display = static_cast<EGLDisplay>(context->eglDisplay());
        impl->context = static_cast<EGLContext>(context->eglContext());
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
            wl_egl_window_destroy(impl->window);
            return;
        }
        impl->width = width;
        impl->height = height;
        impl->khrDamage =
            epoxy_has_egl_extension(impl->display, "EGL_KHR_swap_buffers_with_damage");
        impl->extDamage =
            epoxy_has_egl_extension(impl->display, "EGL_EXT_swap_buffers_with_damage");
        made = std::make_unique<WaylandEglSurface>(std::move(impl));
    });
    return made;
}

WaylandEglSurface::WaylandEglSurface(std::unique_ptr<Impl> impl) : mImpl(std::move(impl)) {}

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

void WaylandEglSurface::resize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == mImpl->width && height == mImpl->height)) return;
    wl_egl_window_resize(mImpl->window, width, height, 0, 0);
    mImpl->width = width;
    mImpl->height = height;
}

bool WaylandEglSurface::present(SharedSurface& frame,
                                const std::optional<std::vector<PixelRect>>& damage) {
    auto& impl = *mImpl;
    const int frameWidth = frame.width(), frameHeight = frame.height();
    if (frameWidth <= 0 || frameHeight <= 0) return false;
    bool shown = false;
    gl::Context::shared()->perform([&] {
        if (!eglMakeCurrent(impl.display, impl.surface, impl.surface, impl.context)) return;
        if (!impl.intervalSet) {
            // Frames are paced by the compositor's frame callbacks, which the caller asks for;
            // a swap never waits for one.
            eglSwapInterval(impl.display, 0);
            impl.intervalSet = true;
        }
        if (!impl.texture || impl.textureWidth != frameWidth || impl.textureHeight != frameHeight) {
            if (impl.framebuffer) glDeleteFramebuffers(1, &impl.framebuffer);
            if (impl.texture) glDeleteTextures(1, &impl.texture);
            glCreateTextures(GL_TEXTURE_2D, 1, &impl.texture);
            glTextureStorage2D(impl.texture, 1, GL_RGBA8, frameWidth, frameHeight);
            glCreateFramebuffers(1, &impl.framebuffer);
            glNamedFramebufferTexture(impl.framebuffer, GL_COLOR_ATTACHMENT0, impl.texture, 0);
            glNamedFramebufferReadBuffer(impl.framebuffer, GL_COLOR_ATTACHMENT0);
            impl.textureWidth = frameWidth;
            impl.textureHeight = frameHeight;
        }
        frame.lock(SharedSurface::LockMode::readOnly);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(frame.bytesPerRow() / 4));
        glTextureSubImage2D(impl.texture, 0, 0, 0, frameWidth, frameHeight, GL_BGRA,
                            GL_UNSIGNED_BYTE, frame.baseAddress());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        frame.unlock(SharedSurface::LockMode::readOnly);
        // The frame's rows count from the top, the surface's from the bottom.
        const bool stretched = frameWidth != impl.width || frameHeight != impl.height;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDrawBuffer(GL_BACK);
        glDisable(GL_FRAMEBUFFER_SRGB);
        glDisable(GL_SCISSOR_TEST);
        glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glBlitNamedFramebuffer(impl.framebuffer, 0, 0, 0, frameWidth, frameHeight, 0, impl.height,
                               impl.width, 0, GL_COLOR_BUFFER_BIT,
                               stretched ? GL_LINEAR : GL_NEAREST);
        glEnable(GL_FRAMEBUFFER_SRGB);
        if (damage && (impl.khrDamage || impl.extDamage)) {
            // The frame's damage in the surface's pixels (rows from the bottom), rounded out.
            const double sx = double(impl.width) / frameWidth,
                         sy = double(impl.height) / frameHeight;
            std::vector<EGLint> boxes;
            boxes.reserve(damage->size() * 4);
            for (const auto& rect : *damage) {
                const int left = int(std::floor(rect.x * sx)) - (stretched ? 1 : 0);
                const int right = int(std::ceil((rect.x + rect.width) * sx)) + (stretched ? 1 : 0);
                const int top = int(std::floor(rect.y * sy)) - (stretched ? 1 : 0);
                const int bottom =
                    int(std::ceil((rect.y + rect.height) * sy)) + (stretched ? 1 : 0);
                const int x0 = std::max(0, left), x1 = std::min(impl.width, right);
                const int y0 = std::max(0, top), y1 = std::min(impl.height, bottom);
                if (x1 <= x0 || y1 <= y0) continue;
                boxes.insert(boxes.end(), {x0, impl.height - y1, x1 - x0, y1 - y0});
            }
            const auto count = EGLint(boxes.size() / 4);
            shown =
                impl.khrDamage
                    ? eglSwapBuffersWithDamageKHR(impl.display, impl.surface, boxes.data(), count)
                    : eglSwapBuffersWithDamageEXT(impl.display, impl.surface, boxes.data(), count);
        } else {
            shown = eglSwapBuffers(impl.display, impl.surface);
        }
        eglMakeCurrent(impl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, impl.context);
    });
    return shown;
}

} // namespace tessaly::platform
