#pragma once

#include <string>
#include <vector>

namespace tessaly {

class WeatherScene;

// Stills of the weather engine's effects, driven off screen with fixed seeds, surfaces and time
// steps: every rain kind, every lightning strike, drops on the glass, snow piling up, refraction,
// snowballs and snow spilling off a dragged window.
namespace SceneSnapshot {

std::vector<std::string> names();

// The staged snowballs picture's scene (a fresh 1200 x 720 scene): snow on the ground beside a
// Dock, a snowman of three rolled balls and a ball rolled along the Dock.
void stageSnowballs(WeatherScene& scene);

// Writes the 21 pictures into `folder` (which must exist); returns their paths in order. A
// picture the sprite renderer cannot draw (no GPU device) stops the run with renderFailed.
std::vector<std::string> render(const std::string& folder);

} // namespace SceneSnapshot

} // namespace tessaly
