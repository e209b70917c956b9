#pragma once

#include "Platform/Graphics/Canvas.hpp"
#include "Platform/UI/Environment.hpp"

#include <variant>
#include <vector>

namespace tessaly::platform {

// A colour that depends on the appearance.
struct DynamicColor {
    Color light, dark;
    Color resolve(ColorScheme appearance) const { return appearance == ColorScheme::dark ? dark : light; }
    bool operator==(const DynamicColor&) const = default;
};

// A point in a view's bounds as fractions of its size: (0, 0) top-left, (1, 1) bottom-right.
struct UnitPoint {
    double x = 0.5, y = 0.5;
    static constexpr UnitPoint center() { return {0.5, 0.5}; }
    static constexpr UnitPoint top() { return {0.5, 0}; }
    static constexpr UnitPoint bottom() { return {0.5, 1}; }
    static constexpr UnitPoint leading() { return {0, 0.5}; }
    static constexpr UnitPoint trailing() { return {1, 0.5}; }
    static constexpr UnitPoint topLeading() { return {0, 0}; }
    static constexpr UnitPoint topTrailing() { return {1, 0}; }
    static constexpr UnitPoint bottomLeading() { return {0, 1}; }
    static constexpr UnitPoint bottomTrailing() { return {1, 1}; }
    Point in(const Rect& rect) const { return {rect.x + x * rect.width, rect.y + y * rect.height}; }
    bool operator==(const UnitPoint&) const = default;
};

struct StyleStop {
    double location = 0;
    std::variant<Color, DynamicColor> color;
    bool operator==(const StyleStop&) const = default;
};

struct LinearGradientStyle {
    std::vector<StyleStop> stops;
    UnitPoint start = UnitPoint::top(), end = UnitPoint::bottom();
    bool operator==(const LinearGradientStyle&) const = default;
};

// Sweeps once around `center`; `angle` in degrees from the trailing side, clockwise on screen.
struct ConicGradientStyle {
    std::vector<StyleStop> stops;
    UnitPoint center = UnitPoint::center();
    double angle = 0;
    bool operator==(const ConicGradientStyle&) const = default;
};

// The fill of a shape or the colour of text: a colour, an appearance-dependent colour, a
// gradient laid over the bounds of what is painted, or the environment's foreground.
class ShapeStyle {
public:
    struct Foreground {
        bool operator==(const Foreground&) const = default;
    };
    using Value = std::variant<Foreground, Color, DynamicColor, LinearGradientStyle, ConicGradientStyle>;

    ShapeStyle() = default;
    ShapeStyle(Color color) : mValue(color) {}
    ShapeStyle(DynamicColor color) : mValue(color) {}
    ShapeStyle(LinearGradientStyle gradient) : mValue(std::move(gradient)) {}
    ShapeStyle(ConicGradientStyle gradient) : mValue(std::move(gradient)) {}

    static ShapeStyle foreground() { return {}; }
    // A Display P3 colour, shown as its sRGB equivalent.
    static ShapeStyle displayP3(float r, float g, float b, float a = 1) {
        return ShapeStyle(displayP3ToSRGB({r, g, b, a}));
    }

    const Value& value() const { return mValue; }
    // The paint for something drawn in `bounds`, as seen in `environment`.
    Paint resolve(const Environment& environment, const Rect& bounds) const;
    // A single colour (gradients give their first stop).
    Color resolveColor(const Environment& environment) const;
    bool operator==(const ShapeStyle&) const = default;

private:
    Value mValue;
};

} // namespace tessaly::platform
