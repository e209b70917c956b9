#pragma once

#include <vector>

namespace tessaly {

// The dial's arithmetic: an unsnapped position `raw` inside the range, and the value it shows,
// snapped to an end or a detent when it lies close enough.
struct KnobDial {
    double lower = 0, upper = 1;
    std::vector<double> detents;
    double travel = 140;     // points of vertical drag that cross the whole range
    double fineFactor = 0.1; // with Shift
    double endSnap = 0.012;  // fractions of the span
    double detentSnap = 0.03;
    double raw = 0;

    // The dial as the glass dial makes it, with raw at `value` clamped to the range.
    static KnobDial make(double lower, double upper, std::vector<double> detents, double value);

    double span() const { return upper - lower; }
    double value() const;
    double share() const;
};

} // namespace tessaly
