#pragma once

#include "Platform/UI/AnyView.hpp"

#include <string>

namespace tessaly {

// A small caption (a localisation key) over content that takes all the room it is offered and
// sits in its top-leading corner.
struct GlassSection {
    std::string caption;
    platform::AnyView content;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
