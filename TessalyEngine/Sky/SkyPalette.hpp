#pragma once

#include "TessalyEngine/Sky/SkyColor.hpp"
#include "TessalyEngine/Sky/SkyLook.hpp"

#include <array>

namespace tessaly {

struct SolarPosition;

// The sky's colours keyed by the sun's elevation in degrees alone: the same elevation always
// gives the same look. Pure functions over constant tables, callable from any thread (the sky
// picture calls them from its worker bands).
namespace SkyPalette {

struct Stop {
    double elevation = 0;
    SkyColor zenith;
    SkyColor mid;
    SkyColor horizon;
};

// The sky keyframes, by falling elevation (35 down to -18 degrees).
extern const std::array<Stop, 10> stops;

// Where a point stands in a picture: x from the left edge as a fraction of the width, y from the
// bottom edge as a fraction of the height.
struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

SkyLook look(double sunElevation);
// The colour of direct sunlight.
SkyColor sunlight(double sunElevation);
// The sun's centre in a picture: it crosses from left to right with the hour angle (solar noon
// in the middle, 110 degrees to each edge) and rises with the elevation.
Point sunPoint(const SolarPosition& position);
// The drawn sun disc's radius as a fraction of the picture's shorter side.
double sunRadius(double sunElevation);
// Strength 0...1 and colour of a glow band along the horizon, for callers that want one.
double horizonGlow(double sunElevation);
SkyColor horizonGlowColor(double sunElevation);

} // namespace SkyPalette
} // namespace tessaly
