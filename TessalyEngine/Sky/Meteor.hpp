#pragma once

namespace tessaly {

// One shooting star's flight.
struct Meteor {
    double x = 0;          // start of the head, fraction of the sky's width from the left
    double y = 0;          // fraction of the height from the bottom
    double angle = 0;      // radians, direction of flight, counter-clockwise from +x
    double length = 0;     // streak length, fraction of the sky's width
    double duration = 0;   // seconds of flight
    double brightness = 0; // 0...1
    bool operator==(const Meteor&) const = default;
};

} // namespace tessaly
