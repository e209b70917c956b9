#pragma once

#include <algorithm>
#include <cmath>

// The shading language's scalar built-ins, for code that computes on the CPU what a shader
// computes on the GPU and must agree with it.
namespace tessaly::shader {

inline float clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

inline float smoothstep(float edge0, float edge1, float x) {
    const float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

inline float mix(float a, float b, float t) {
    return a + (b - a) * t;
}

inline float fract(float v) {
    return v - std::floor(v);
}

} // namespace tessaly::shader
