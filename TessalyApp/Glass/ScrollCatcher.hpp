#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly {

// A transparent layer that reports the scroll-wheel and trackpad deltas over its bounds (upward
// positive) with the modifier keys held, and consumes them; clicks and drags pass through to the
// views below.
struct ScrollCatcher {
    std::function<void(double, platform::Mods)> onScroll;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
