#pragma once

#include <vector>

namespace tessaly {

// The light-path table of a non-rotating black hole for a camera at one distance (in Schwarzschild
// radii). Column c is a launch angle (crowded about the critical angle that separates rays that
// fall in from rays that escape); row j is the angle φ = j · phiMax / 255 the ray has swept about
// the hole. Each cell holds (1/r, d(1/r)/dφ, bending, 1): 1/r is 2 after the ray fell in and 0
// after it escaped; bending, the same in the whole column, is how much further than a straight
// line an escaping ray turned, or −1 for a ray that fell in or is still bound at phiMax.
class BlackHoleOptics {
public:
    static constexpr int columns = 512;
    static constexpr int rows = 256;
    static constexpr double phiMax = 9.72477796076938;

    // `radius` must be above 1.5 (outside the photon sphere).
    explicit BlackHoleOptics(double radius);

    // The launch angle of a column, measured from the direction toward the hole.
    static double alpha(int column, double critical);

    struct Cell {
        double u = 0, du = 0, bending = 0;
    };
    Cell value(int column, int row) const;

    double radius = 0;
    double criticalAngle = 0;
    // columns × rows × 4 floats, row-major: cell (c, j) starts at (j · columns + c) · 4.
    std::vector<float> table;
};

} // namespace tessaly
