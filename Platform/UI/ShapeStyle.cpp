/*
 * Turns a style into a paint or a single colour once the environment and the painted bounds are
 * known. Appearance-dependent colours are settled here, down to each gradient stop, and unit
 * points become absolute points. The resulting paint therefore holds fixed values and has to be
 * resolved again when the appearance or the bounds change.
 */
#include "Platform/UI/ShapeStyle.hpp"

#include <cmath>
#include <numbers>

namespace tessaly::platform {

namespace {

Color resolveStop(const std::variant<Color, DynamicColor>& color, ColorScheme appearance) {
    if (const auto* dynamic = std::get_if<DynamicColor>(&color)) return dynamic->resolve(appearance);
    return std::get<Color>(color);
}

std::vector<GradientStop> resolveStops(const std::vector<StyleStop>& stops, ColorScheme appearance) {
    std::vector<GradientStop> resolved;
    resolved.reserve(stops.size());
    for (const auto& stop : stops) resolved.push_back({stop.location, resolveStop(stop.color, appearance)});
    return resolved;
}

} // namespace

Paint ShapeStyle::resolve(const Environment& environment, const Rect& bounds) const {
    const ColorScheme appearance = environment.appearance;
    return std::visit(
        [&](const auto& value) -> Paint {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, Foreground>) {
                return environment.primaryColor();
            } else if constexpr (std::is_same_v<T, Color>) {
                return value;
            } else if constexpr (std::is_same_v<T, DynamicColor>) {
                return value.resolve(appearance);
            } else if constexpr (std::is_same_v<T, LinearGradientStyle>) {
                // A start of (0.5, 0) in bounds at (10, 20) and 200 wide becomes (110, 20).
                return LinearGradient{value.start.in(bounds), value.end.in(bounds),
                                      resolveStops(value.stops, appearance)};
            } else {
                // Only ConicGradientStyle is left for this branch. Its degrees become radians, 90
                // giving about 1.571.
                return ConicGradient{value.center.in(bounds), value.angle * std::numbers::pi / 180,
                                     resolveStops(value.stops, appearance)};
            }
        },
        mValue);
}

Color ShapeStyle::resolveColor(const Environment& environment) const {
    // Empty bounds will do, since they affect only where a gradient lies and not the stop colours
    // read below.
    const Paint paint = resolve(environment, {});
    if (const auto* color = std::get_if<Color>(&paint)) return *color;
    if (const auto* linear = std::get_if<LinearGradient>(&paint))
        return linear->stops.empty() ? Color::clear() : linear->stops.front().color;
    if (const auto* conic = std::get_if<ConicGradient>(&paint))
        return conic->stops.empty() ? Color::clear() : conic->stops.front().color;
    return Color::clear();
}

} // namespace tessaly::platform
