#include "Platform/Gpu/GpuProbe.hpp"

#include <epoxy/egl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

namespace tessaly::platform {
namespace {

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
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

bool probe() {
    if (const char* software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
        software && *software && std::strcmp(software, "0") != 0 && std::strcmp(software, "false") != 0)
        return false;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!listsExtension(client, "EGL_EXT_device_enumeration") && !listsExtension(client, "EGL_EXT_device_base"))
        return hasRenderNode();
    EGLint count = 0;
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
    static const bool hardware = probe();
    return hardware;
}

} // namespace tessaly::platform
