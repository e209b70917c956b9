#pragma once

#include "TessalyEngine/Effects/LightningLevel.hpp"
#include "TessalyEngine/Effects/StrikeKind.hpp"

namespace tessaly {

// A lightning strike that just began, reported once (thunder follows it).
struct StrikeEvent {
    StrikeKind kind = StrikeKind::forked;
    LightningLevel level = LightningLevel::off;
    float x = 0; // horizontal position, 0 at the left edge ... 1 at the right edge
    bool operator==(const StrikeEvent&) const = default;
};

} // namespace tessaly
