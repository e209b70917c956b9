#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Glass/NativeGlassParams.hpp"

namespace tessaly {

// The native glass material as a view: hosts a NativeGlassView, hands it the parameters and then
// the radius on every update, and draws the material of its layer tree (nothing without one).
struct NativeGlassBackdrop {
    double cornerRadius = 24;
    NativeGlassParams params = NativeGlassParams::card;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
