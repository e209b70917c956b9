/*
 * Defines the two options shared by the space scenes and the easing of their activity between 0
 * and 1.
 */
#include "TessalyEngine/Scenes/Space/SpaceMotion.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::SpaceMotion {

using Option = SceneDescriptor::Option;
using Kind = SceneDescriptor::Option::Kind;

Option starsOption() {
    return {.id = "stars",
            .title = "Stars",
            .kind = Kind::amount,
            .defaultValue = "1",
            .values = {{"0", "None"}, {"0.5", "A Few"}, {"1", "Lots"}},
            .min = 0,
            .max = 1.5,
            .step = 0.1,
            .group = "Space"};
}

Option motionOption() {
    return {.id = "motion",
            .title = "Keeps Moving",
            .kind = Kind::choice,
            .defaultValue = "pointer",
            .values = {{"pointer", "With the Pointer"}, {"always", "Always (more memory)"}},
            .group = "Behaviour"};
}

double approach(double activity, bool wanted, double dt) {
    const double goal = wanted ? 1 : 0;
    const double k = goal > activity ? 1.6 : 0.55;
    // In 0.1 s activity climbs from 0 to 0.16 or falls from 1 to 0.945. The cap makes a long frame
    // land on the goal instead of passing it.
    activity += (goal - activity) * std::min(dt * k, 1.0);
    // Easing alone would only creep nearer, never settling on exactly 0 or 1.
    if (std::abs(goal - activity) < 0.004) activity = goal;
    return activity;
}

} // namespace tessaly::SpaceMotion
