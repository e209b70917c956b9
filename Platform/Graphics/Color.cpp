/*
 * Converts colours between bytes and floats, between encoded and linear light, and from Display P3
 * to sRGB. Both P3 conversions decode to linear light, multiply by the same matrix and encode
 * again. They differ outside the sRGB gamut: a single colour has its chroma reduced in OKLab,
 * while bitmap pixels are clipped channel by channel.
 */
#include "Platform/Graphics/Color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tessaly::platform {

namespace {

// Clamping comes first, so out-of-range values end at 0 or 255 instead of wrapping; 0.5 becomes
// 127.5 and rounds to 128.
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
    // Built once, on first use, which spares a power function for each channel of each pixel.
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
    // The curve is evaluated on the magnitude because a negative base with a fractional exponent
    // gives NaN; the sign is put back here.
    return std::copysign(linear, encoded);
}

float linearToSrgb(float linear) {
    const float magnitude = std::fabs(linear);
    const float encoded = magnitude <= 0.0031308f ? magnitude * 12.92f
                                                  : 1.055f * std::pow(magnitude, 1 / 2.4f) - 0.055f;
    return std::copysign(encoded, linear);
}

namespace {

// Linear sRGB to OKLab and back.
std::array<double, 3> okLabFromLinear(const std::array<double, 3>& c) {
    // The sums can be negative for colours outside the gamut, which cbrt accepts and a fractional
    // power would not.
    const double l = std::cbrt(0.4122214708 * c[0] + 0.5363325363 * c[1] + 0.0514459929 * c[2]);
    const double m = std::cbrt(0.2119034982 * c[0] + 0.6806995451 * c[1] + 0.1073969566 * c[2]);
    const double s = std::cbrt(0.0883024619 * c[0] + 0.2817188376 * c[1] + 0.6299787005 * c[2]);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

std::array<double, 3> linearFromOkLab(const std::array<double, 3>& lab) {
    const double l = std::pow(lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2], 3);
    const double m = std::pow(lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2], 3);
    const double s = std::pow(lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2], 3);
    return {4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
            -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
            -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s};
}

bool inGamut(const std::array<double, 3>& c) {
    // Rounded matrix entries take P3 white to a green of about 1.0000002; without the slack it
    // would count as outside.
    constexpr double kSlack = 1e-6;
    return std::ranges::all_of(c, [](double v) { return v >= -kSlack && v <= 1 + kSlack; });
}

} // namespace

Color displayP3ToSRGB(Color p3) {
    const float in[3] = {srgbToLinear(p3.r), srgbToLinear(p3.g), srgbToLinear(p3.b)};
    std::array<double, 3> out{};
    for (int row = 0; row < 3; ++row)
        out[row] = kP3ToSRGB[row][0] * in[0] + kP3ToSRGB[row][1] * in[1] + kP3ToSRGB[row][2] * in[2];
    if (!inGamut(out)) {
        // Less chroma at the same lightness and hue, found by halving the interval.
        const auto lab = okLabFromLinear(out);
        // With lightness within 0...1, the grey at zero chroma lies in the gamut, so the search
        // has a valid lower end.
        const double lightness = std::clamp(lab[0], 0.0, 1.0);
        const double chroma = std::hypot(lab[1], lab[2]);
        const double hue = std::atan2(lab[2], lab[1]);
        double low = 0, high = chroma;
        // low starts at grey and then takes only chromas that tested inside, while high starts at
        // the chroma that failed. Each step halves the gap, so 32 steps leave a negligible one.
        for (int step = 0; step < 32; ++step) {
            const double middle = (low + high) / 2;
            if (inGamut(linearFromOkLab({lightness, middle * std::cos(hue), middle * std::sin(hue)}))) low = middle;
            else high = middle;
        }
        // Uses low rather than the last middle, which may have tested outside.
        out = linearFromOkLab({lightness, low * std::cos(hue), low * std::sin(hue)});
    }
    // The clamp removes what the gamut slack let through.
    const auto encoded = [](double linear) { return std::clamp(linearToSrgb(float(linear)), 0.f, 1.f); };
    return {encoded(out[0]), encoded(out[1]), encoded(out[2]), p3.a};
}

Bitmap convertedToSRGB(const Bitmap& bitmap) {
    Bitmap result = bitmap.tightlyPacked();
    if (bitmap.colorSpace() == ColorSpace::sRGB) return result;
    // This changes only the tag; the loop below converts the pixels.
    result.setColorSpace(ColorSpace::sRGB);
    const auto& linear = linearTable();
    const bool premultipliedPixels = bitmap.alphaMode() == AlphaMode::premultiplied;
    for (int y = 0; y < result.height(); ++y)
        for (int x = 0; x < result.width(); ++x) {
            Rgba8 pixel = result.pixel(x, y);
            // A fully transparent pixel has no colour to recover by dividing by alpha, so it stays
            // as it is.
            if (pixel.a == 0) continue;
            // The transfer curve is not linear, so it has to be applied to the straight colour,
            // not to one already scaled by alpha.
            if (premultipliedPixels) pixel = unpremultiplied(pixel);
            const float in[3] = {linear[pixel.r], linear[pixel.g], linear[pixel.b]};
            std::uint8_t out[3];
            // Opaque P3 red (255, 0, 0) gives linear values of about 1.22, -0.04 and -0.02, which
            // toByte clips back to (255, 0, 0).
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
