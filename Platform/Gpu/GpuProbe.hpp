#pragma once

#include <optional>
#include <string>

namespace tessaly::platform {

// Whether the machine has a GPU that draws in hardware, told without making a GPU context: an
// EGL device backed by a DRM device, not the software rasteriser, and LIBGL_ALWAYS_SOFTWARE
// unset. Where EGL cannot list its devices, the presence of a DRM render node answers. Asked
// once; any thread.
bool hasHardwareGpu();

} // namespace tessaly::platform

namespace tessaly::platform {

// The GPU's name as its driver gives it ("llvmpipe (LLVM ...)"), told on any thread without
// waiting for the main thread or taking the process's GL context: that context's own name once it
// has been made, else the name a short-lived GL 4.5 context of the calling thread reads on the
// surfaceless platform. None when it cannot be told so (no such context, or
// GpuFaults::noDevice): GpuDevice::systemDefault() on the main thread then answers.
std::optional<std::string> gpuRendererName();

} // namespace tessaly::platform
