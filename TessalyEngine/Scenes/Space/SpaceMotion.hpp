#pragma once

#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

namespace tessaly {

// What the black-hole and cosmos scenes share: their "stars" and "motion" options, how their
// motion spins up and winds down. Their orbit camera follows the pointer through SpaceSwing.
namespace SpaceMotion {

// The "stars" amount (0 … 1.5, default 1) in the "Space" group.
SceneDescriptor::Option starsOption();
// The "motion" choice ("pointer", or "always" to keep moving) in the "Behaviour" group.
SceneDescriptor::Option motionOption();
// `activity` after `dt` seconds of heading for 1 (`wanted`) or 0: up faster than down, snapping
// to the goal once within 0.004 of it.
double approach(double activity, bool wanted, double dt);

} // namespace SpaceMotion
} // namespace tessaly
