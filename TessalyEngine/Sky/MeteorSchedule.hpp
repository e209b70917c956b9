#pragma once

#include "TessalyEngine/Core/FastRandom.hpp"
#include "TessalyEngine/Sky/Meteor.hpp"

#include <cstdint>

namespace tessaly {

// The seeded waiting times between meteors and each meteor's path, speed and brightness: the
// same seed gives the same sequence of delays and meteors.
struct MeteorSchedule {
    // Seconds between meteor attempts, both ends included.
    struct Interval {
        double lower = 0;
        double upper = 0;
        bool operator==(const Interval&) const = default;
    };

    Interval interval;
    FastRandom random;

    // The interval's lower end must not exceed its upper end.
    MeteorSchedule(std::uint64_t seed, Interval interval);

    // Seconds until the next meteor attempt, within the interval (one draw).
    double nextDelay();
    // A meteor starting in the upper half of the sky, flying down to the left or right at 15 to
    // 50 degrees (seven draws).
    Meteor nextMeteor();
    // Whether a meteor may fly: motion allowed and the stars at least 60 % visible.
    static bool allowed(double starVisibility, bool motion);

    bool operator==(const MeteorSchedule&) const = default;
};

} // namespace tessaly
