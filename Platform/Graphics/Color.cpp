#include "Platform/Graphics/Color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly::platform {

namespace {

std::uint8_t toByte(float value) {
    return std::uint8_t(std::lround(std::clamp(value, 0.f, 1.f) * 255.f));
}

// Linear Display P3 to linear sRGB (both D65), from the two spaces' primaries.
constexpr float kP3ToSRGB[3][3] = {
    {1.2249401f, -0.2249404f, 0.0f},
    {-0.0420569f, 1.0420571f, 0.0f},
    {-0.0196376f, -0.0786361f, 1.0982735f},
};

// One entry per 8-bit encoded value: its linear light.
const std::array<float, 256>& linearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> values{};
        for (int i = 0; i < 256; ++i) values[i] = srgbToLinear(float(i) / 255.f);
        return values;
    }();
    return table;
}

} // namespace

Rgba8 Color::toRgba8() const { return {toByte(r), toByte(g), toByte(b), toByte(a)}; }

Color Color::fromRgba8(Rgba8 c) {
    return {float(c.r) / 255.f, float(c.g) / 255.f, float(c.b) / 255.f, float(c.a) / 255.f};
}

float srgbToLinear(float encoded) {
    const float magnitude = std::fabs(encoded);
    const float linear = magnitude <= 0.04045f ? magnitude / 12.92f
                                               : std::pow((magnitude + 0.055f) / 1.055f, 2.4f);
    return std::copysign(linear, encoded);
}

float linearToSrgb(float linear) {
    const float magnitude = std::fabs(linear);
    const float encoded = magnitude <= 0.0031308f ? magnitude * 12.92f
                                                  : 1.055f * std::pow(magnitude, 1 / 2.4f) - 0.055f;
    return std::copysign(encoded, linear);
}

Color displayP3ToSRGB(Color p3) {
    const float in[3] = {srgbToLinear(p3.r), srgbToLinear(p3.g), srgbToLinear(p3.b)};
    float out[3];
    for (int row = 0; row < 3; ++row)
        out[row] = kP3ToSRGB[row][0] * in[0] + kP3ToSRGB[row][1] * in[1] + kP3ToSRGB[row][2] * in[2];
    return {std::clamp(linearToSrgb(out[0]), 0.f, 1.f), std::clamp(linearToSrgb(out[1]), 0.f, 1.f),
            std::clamp(linearToSrgb(out[2]), 0.f, 1.f), p3.a};
}

Bitmap convertedToSRGB(const Bitmap& bitmap) {
    Bitmap result = bitmap.tightlyPacked();
    if (bitmap.colorSpace() == ColorSpace::sRGB) return result;
    result.setColorSpace(ColorSpace::sRGB);
    const auto& linear = linearTable();
    const bool premultipliedPixels = bitmap.alphaMode() == AlphaMode::premultiplied;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            Rgba8 pixel = result.pixel(x, y);
            if (pixel.a == 0) continue;
            if (premultipliedPixels) pixel = unpremultiplied(pixel);
            const float in[3] = {linear[pixel.r], linear[pixel.g], linear[pixel.b]};
            std::uint8_t out[3];
            for (int row = 0; row < 3; ++row)
                out[row] = toByte(linearToSrgb(kP3ToSRGB[row][0] * in[0] +
                                               kP3ToSRGB[row][1] * in[1] + kP3ToSRGB[row][2] * in[2]));
            Rgba8 converted{out[0], out[1], out[2], pixel.a};
            if (premultipliedPixels) converted = premultiplied(converted);
            result.setPixel(x, y, converted);
        }
    return result;
}

} // namespace tessaly::platform
