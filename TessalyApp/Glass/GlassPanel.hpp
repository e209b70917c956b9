#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// One glass surface (radius 16, the panel fill, normal shadow) around its content, without an
// inner margin of its own.
struct GlassPanel {
    platform::AnyView content;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
