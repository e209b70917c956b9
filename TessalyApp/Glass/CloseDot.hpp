#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly {

// The close button of a window that draws its own title strip (our windows carry no window
// manager decorations): a 12 pt red dot that shows a cross under the pointer.
struct CloseDot {
    std::function<void()> action;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
