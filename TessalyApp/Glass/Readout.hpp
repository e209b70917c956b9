#pragma once

#include "Platform/UI/ShapeStyle.hpp"

namespace tessaly {

// The two colours of readouts: the palette's ink and dim.
struct Readout {
    Readout() = delete;
    static const platform::DynamicColor ink;
    static const platform::DynamicColor dim;
};

} // namespace tessaly
