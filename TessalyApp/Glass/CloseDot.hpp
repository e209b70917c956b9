#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly {

// The close button of a window that draws its own title strip (our windows carry no window
// manager decorations): a 22 pt glass disc with a symbolic cross, at the window's top right as
// the desktop's close buttons are, brightening under the pointer.
struct CloseDot {
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
