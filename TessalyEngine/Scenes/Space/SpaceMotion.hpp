#pragma once

#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

namespace tessaly {

// What the black-hole and cosmos scenes share: their "stars" and "motion" options, how their
// motion spins up and winds down, and how their orbit camera follows the pointer.
namespace SpaceMotion {

// The "stars" amount (0 … 1.5, default 1) in the "Space" group.
SceneDescriptor::Option starsOption();
// The "motion" choice ("pointer", or "always" to keep moving) in the "Behaviour" group.
SceneDescriptor::Option motionOption();
// `activity` after `dt` seconds of heading for 1 (`wanted`) or 0: up faster than down, snapping
// to the goal once within 0.004 of it.
double approach(double activity, bool wanted, double dt);
// Eases two camera angles towards their targets by the fraction `ease`; both snap to their
// targets together once both are within 2e-4 of them.
void glide(double& first, double firstTarget, double& second, double secondTarget, double ease);
// Whether both angles sit on their targets (within 2e-4).
bool settled(double first, double firstTarget, double second, double secondTarget);

} // namespace SpaceMotion
} // namespace tessaly
