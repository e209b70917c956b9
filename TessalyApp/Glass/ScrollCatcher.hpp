#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly {

// Reports the scroll-wheel and trackpad deltas over `content` (upward positive) with the
// modifier keys held, and consumes them; clicks and drags still reach `content`.
struct ScrollCatcher {
    platform::AnyView content;
    std::function<void(double, platform::Mods)> onScroll;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
