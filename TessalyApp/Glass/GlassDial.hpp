#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ShapeStyle.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The kit's rotary knob: a circular cap with a pointer over a ring of 28 ticks, the formatted
// value and a title below. Dragged around the ring or up and down, scrolled, stepped by the arrow
// keys, Home and End, reset by a double-click, adjusted by accessibility.
struct GlassDial {
    struct Cap {
        enum Kind { charcoal, white, accent, gray };
        Kind kind = charcoal;
        platform::DynamicColor color() const;
        platform::DynamicColor highlight() const;
        platform::DynamicColor side() const;
        bool operator==(const Cap&) const = default;
    };

    std::string title; // localisation key
    platform::Binding<double> value;
    double lower = 0, upper = 1;
    std::optional<double> defaultValue = std::nullopt;
    std::vector<double> detents = {};
    Cap cap = {Cap::charcoal};
    std::function<std::string(double)> format = defaultFormat;

    // The value × 100, rounded half away from zero (0.55 gives "55", −0.18 gives "−18").
    static std::string defaultFormat(double value);

    // Writes `x` (clamped) to `value` with the haptic of the change; the only writer of the value.
    static void set(const platform::Binding<double>& value, double lower, double upper,
                    const std::vector<double>& detents, double x);

    // Whether tick `index` (0...27) is lit for `value`.
    static bool tickLit(int index, double value, double lower, double upper);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
