#pragma once

#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/ShapeStyle.hpp"

namespace tessaly {

// A check-mark badge that pops in and draws its check when it appears.
struct SuccessCheck {
    double size = 64;
    platform::ShapeStyle tint;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
