#pragma once

#include "Platform/UI/Animation.hpp"

#include <optional>

namespace tessaly {

// The settings window's one timing curve, shared by the sidebar, the tabs and the section
// switch: 0.15 s for a selection, 0.3 s for the sidebar and the panel; none under Reduce Motion.
inline std::optional<platform::Animation> sidebarCurve(double duration, bool reduceMotion) {
    if (reduceMotion) return std::nullopt;
    return platform::Animation::timingCurve({0.2, 0.8}, {0.2, 1.0}, duration);
}

} // namespace tessaly
