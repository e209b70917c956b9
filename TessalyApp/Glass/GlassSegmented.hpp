#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>
#include <vector>

namespace tessaly {

// Picks one of a few named options, shown as capsule segments in a recessed well.
struct GlassSegmented {
    std::string label;                // localisation key, for accessibility
    std::vector<std::string> options; // localisation keys, left to right
    platform::Binding<int> selection;
    bool fills = false;
    double height = 24;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
