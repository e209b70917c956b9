/*
 * Answers two questions without making the GPU device: whether a hardware GPU is present, and what
 * the driver calls its renderer. The first checks the environment, then EGL's device list, with
 * the render nodes in /dev/dri as the fallback where EGL cannot list devices, and keeps its answer
 * for the process. The second reads the name from the process's context when there is one, and
 * otherwise from a short-lived context of its own.
 */
#include "Platform/Gpu/GpuProbe.hpp"

#include "Platform/Gpu/GlContext.hpp"
#include "Platform/Gpu/GpuFaults.hpp"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tessaly::platform {
namespace {

// Compares whole space-separated words, so EGL_EXT_device_drm is not found in a list that holds
// only EGL_EXT_device_drm_render_node. A null list holds nothing.
bool listsExtension(const char* extensions, std::string_view name) {
    if (extensions == nullptr) return false;
    for (std::string_view rest = extensions; !rest.empty();) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

bool hasRenderNode() {
    std::error_code error;
    // With the error code passed in, a missing /dev/dri gives an empty range, and so false,
    // instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

bool probe() {
    // Unset, empty, "0" and "false" let the probe go on; another value, such as "1", answers no
    // hardware at once.
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        software && *software && std::strcmp(software, "0") != 0 && std::strcmp(software, "false") != 0)
        return false;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!listsExtension(client, "EGL_EXT_device_enumeration") && !listsExtension(client, "EGL_EXT_device_base"))
        return hasRenderNode();
    EGLint count = 0;
    // This call asks only for the count, which sizes the array that the next call fills.
    if (!eglQueryDevicesEXT(0, nullptr, &count) || count <= 0) return hasRenderNode();
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(count));
    if (!eglQueryDevicesEXT(count, devices.data(), &count)) return hasRenderNode();
    for (EGLint i = 0; i < count; ++i) {
        const char* extensions = eglQueryDeviceStringEXT(devices[std::size_t(i)], EGL_EXTENSIONS);
        if (listsExtension(extensions, "EGL_EXT_device_drm") &&
            !listsExtension(extensions, "EGL_MESA_device_software"))
            return true;
    }
    return false;
}

} // namespace

bool hasHardwareGpu() {
    // Probed once, on the first call; later changes to the environment are not seen.
    static const bool hardware = probe();
    return hardware;
}

std::optional<std::string> gpuRendererName() {
    if (GpuFaults::current().noDevice) return std::nullopt;
    if (const auto* context = gl::Context::existing()) return context->renderer();
    // As the process's context is made: libepoxy aborts where EGL cannot be loaded.
    if (dlopen("libEGL.so.1", RTLD_NOW | RTLD_GLOBAL) == nullptr ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base") ||
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
        return std::nullopt;
    // The surfaceless display is one per process, and the process's context may live on it: it is
    // initialised (again, harmlessly) but never terminated here.
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_API))
        return std::nullopt;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return std::nullopt;
    std::optional<std::string> name;
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // The name is copied while the context is current, since the text belongs to the driver.
        if (epoxy_gl_version() >= 45)
            if (const auto* text = glGetString(GL_RENDERER); text != nullptr && *text != 0)
                name = reinterpret_cast<const char*>(text);
        // A context that is still current would outlive eglDestroyContext, so it is released
        // first.
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    eglDestroyContext(display, context);
    return name;
}

} // namespace tessaly::platform
