#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// An indicator lamp: accent with a glow when on, a dull dot when off.
struct LED {
    bool isOn = false;
    double size = 7;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
