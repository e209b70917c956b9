#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>
#include <vector>

namespace tessaly {

// A labelled choice among a few named options: a title over a capsule track of equal columns with
// an accent thumb under the chosen one. Options exactly ["Off", "On"] show a toggle instead.
struct SlideSwitch {
    std::string title;                // localisation key
    std::vector<std::string> options; // localisation keys, from the leading edge
    platform::Binding<int> selection;
    double column = 84; // width of one column, points

    // Chooses index `i` (clamped); plays the alignment haptic when that changes the selection.
    static void choose(const platform::Binding<int>& selection, std::size_t count, int i);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
