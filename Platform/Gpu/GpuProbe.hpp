#pragma once

namespace tessaly::platform {

// Whether the machine has a GPU that draws in hardware, told without making a GPU context: an
// EGL device backed by a DRM device, not the software rasteriser, and LIBGL_ALWAYS_SOFTWARE
// unset. Where EGL cannot list its devices, the presence of a DRM render node answers. Asked
// once; any thread.
bool hasHardwareGpu();

} // namespace tessaly::platform
