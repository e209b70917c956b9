#pragma once

namespace tessaly {

// The GLSL source of the ink renderer: the fluid kernels and the neon and watercolour displays.
extern const char* const kInkShaderSource;

} // namespace tessaly
