/*
 * Turns draws from one seeded generator into waiting times and flights; both methods advance that
 * same generator, so the order of calls decides the values.
 */
#include "TessalyEngine/Sky/MeteorSchedule.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <array>

namespace tessaly {
namespace {
constexpr double kPi = 3.141592653589793;
}

MeteorSchedule::MeteorSchedule(std::uint64_t seed, Interval interval)
    : interval(interval), random(seed) {
    platform::verify(interval.lower <= interval.upper, "a meteor interval runs upwards");
}

double MeteorSchedule::nextDelay() {
    const double r = random.unit();
    return interval.lower + (interval.upper - interval.lower) * r;
}

Meteor MeteorSchedule::nextMeteor() {
    // All seven draws are made first, in index order, so each index keeps its meaning however the
    // fields below are arranged.
    std::array<double, 7> r;
    for (double& value : r)
        value = random.unit();
    // A draw of 0.5 gives 32.5 degrees below the horizontal.
    const double descent = (15 + 35 * r[1]) * kPi / 180;
    return {
        .x = 0.12 + 0.76 * r[2],
        .y = 0.5 + 0.42 * r[3],
        .angle = r[0] < 0.5 ? -descent : kPi + descent, // lower right, else lower left
        .length = 0.05 + 0.08 * r[4],
        .duration = 0.45 + 0.45 * r[5],
        .brightness = 0.45 + 0.55 * r[6],
    };
}

bool MeteorSchedule::allowed(double starVisibility, bool motion) {
    return motion && starVisibility >= 0.6;
}

} // namespace tessaly
