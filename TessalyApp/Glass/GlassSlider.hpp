#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>
#include <string>

namespace tessaly {

// Edits a number within a closed range on a thin track with a round white thumb; 22 pt high and
// as wide as offered.
struct GlassSlider {
    platform::Binding<double> value;
    double lower = 0, upper = 1;
    double step = 0; // snapping step; 0 or less: none
    std::string label; // localisation key, for accessibility
    std::function<void(double)> onCommit = {};

    // The value under the pointer at `x` for a slider `width` wide, snapped to `step`.
    static double valueAt(double x, double width, double lower, double upper, double step);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
