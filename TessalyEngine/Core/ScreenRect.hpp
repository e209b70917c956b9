#pragma once

namespace tessaly {

// A rectangle in screen points, origin at the top left, y growing downwards. Window and Dock
// frames reach the surface builder and the sample desktop in this form.
struct ScreenRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr float maxX() const { return x + width; }
    constexpr float maxY() const { return y + height; }
    bool operator==(const ScreenRect&) const = default;
};

} // namespace tessaly
