#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A drawn dusk desktop with a sample window and a Dock, scaled to the space it is offered: what
// the weather preview shows under pictures drawn off screen, where nothing may move.
struct MockDesktopStandIn {
    // Where the sample window and the Dock stand for a desktop of `size` points.
    struct Layout {
        platform::Rect window;
        platform::Rect dock;
        double scale = 1; // points per 1280-point desktop point
    };
    static Layout layout(platform::Size size);

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const MockDesktopStandIn&) const = default;
};

} // namespace tessaly
