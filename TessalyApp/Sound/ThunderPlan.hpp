#pragma once

#include "TessalyEngine/Effects/StrikeEvent.hpp"

#include <functional>
#include <optional>
#include <string>

namespace tessaly {

// One thunder sound for one lightning strike.
struct ThunderCue {
    std::string file; // "thunder-<kind name>-<variant>", without extension
    double delay = 0; // seconds from the flash to the sound
    double gain = 0;  // before the thunder and master volumes
    double pan = 0;   // −1 left … 1 right
    bool operator==(const ThunderCue&) const = default;
};

namespace ThunderPlan {

// A draw in 0 ≤ r < 1.
using Random = std::function<double()>;
// A uniform draw from the system's generator.
double systemRandom();

// No cue when the level is off (and then no draw); otherwise exactly two draws, the variant's
// first and the delay's second.
std::optional<ThunderCue> cue(const StrikeEvent& strike, const Random& random = systemRandom);

} // namespace ThunderPlan

} // namespace tessaly
