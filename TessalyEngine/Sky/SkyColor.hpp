#pragma once

namespace tessaly {

// A colour of the sky as displayed: sRGB-encoded components 0...1.
struct SkyColor {
    double red = 0;
    double green = 0;
    double blue = 0;

    constexpr SkyColor() = default;
    constexpr SkyColor(double red, double green, double blue)
        : red(red), green(green), blue(blue) {}

    // Rec. 709 weights on the stored (encoded) components as they are.
    constexpr double luminance() const { return 0.2126 * red + 0.7152 * green + 0.0722 * blue; }

    bool operator==(const SkyColor&) const = default;
};

} // namespace tessaly
