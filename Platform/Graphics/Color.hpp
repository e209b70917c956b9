#pragma once

#include "Platform/Graphics/Bitmap.hpp"

namespace tessaly::platform {

// A colour with straight (not premultiplied) alpha, components 0...1, in sRGB unless said
// otherwise.
struct Color {
    float r = 0, g = 0, b = 0, a = 1;

    static constexpr Color rgb(float r, float g, float b, float a = 1) { return {r, g, b, a}; }
    // From 8-bit components (0...255).
    static constexpr Color rgb8(int r, int g, int b, float a = 1) {
        return {float(r) / 255.f, float(g) / 255.f, float(b) / 255.f, a};
    }
    static constexpr Color white(float a = 1) { return {1, 1, 1, a}; }
    static constexpr Color black(float a = 1) { return {0, 0, 0, a}; }
    static constexpr Color clear() { return {0, 0, 0, 0}; }

    Color withAlpha(float alpha) const { return {r, g, b, alpha}; }
    // Rounded to 8 bits per channel, clamped, straight alpha.
    Rgba8 toRgba8() const;
    static Color fromRgba8(Rgba8 straight);
    bool operator==(const Color&) const = default;
};

// The sRGB transfer function and its inverse, on one component (both extend the curve
// symmetrically to negative values so that out-of-gamut colours survive the round trip).
float srgbToLinear(float encoded);
float linearToSrgb(float linear);

// A Display P3 colour (same transfer curve as sRGB) converted to sRGB. A colour outside the sRGB
// gamut keeps its lightness and hue (in OKLab) and loses only as much chroma as it must, so a
// vivid orange red stays an orange red instead of becoming pure red.
Color displayP3ToSRGB(Color p3);

// The bitmap's pixels in sRGB: a copy when it is already tagged sRGB, else each pixel converted
// from Display P3 (through linear light, alpha and layout kept).
[[nodiscard]] Bitmap convertedToSRGB(const Bitmap& bitmap);

} // namespace tessaly::platform
