#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A placeholder rectangle that pulses softly between two greys for 5.6 s; still under Reduce
// Motion. Fills the frame its caller gives it.
struct LoadingTile {
    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
