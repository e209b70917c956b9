#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// A placeholder rectangle that pulses softly between two greys for about 5.6 s, then stays on the
// brighter one; still (the darker) under Reduce Motion. Fills the frame its caller gives it.
//
// Every placeholder pulses on one phase, taken from the main loop's clock, and is drawn again
// only when its grey changes on screen (at most one 8-bit step): a gallery of pulsing tiles then
// redraws them together, about 20 times a second instead of at every frame.
struct LoadingTile {
    static constexpr double kHalfCycleSeconds = 0.7;
    static constexpr int kHalfCycles = 8;
    static constexpr float kDim = 0.14f;
    static constexpr float kBright = 0.2f;

    // The grey (0–255) of the shared pulse at `time` on the main loop's clock.
    static int greyAt(double time);

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
