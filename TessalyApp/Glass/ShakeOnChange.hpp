#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// Shakes `content` sideways once each time `trigger` takes a new value (not on first appearance);
// still under Reduce Motion.
struct ShakeOnChange {
    platform::AnyView content;
    int trigger = 0;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
