#include "TessalyEngine/Sky/Star.hpp"

#include <array>
#include <cmath>

namespace tessaly {
namespace {

// The ease-in-ease-out timing curve, the cubic Bezier through (0.42, 0) and (0.58, 1): the
// progress of a segment at the fraction `t` of its time.
double easeInEaseOut(double t) {
    constexpr double x1 = 0.42, x2 = 0.58;
    const auto bezier = [](double s, double p1, double p2) {
        const double inverse = 1 - s;
        return 3 * inverse * inverse * s * p1 + 3 * inverse * s * s * p2 + s * s * s;
    };
    // x(s) rises monotonically on 0...1: bisect for the s that gives x = t.
    double low = 0, high = 1;
    for (int step = 0; step < 40; ++step) {
        const double s = (low + high) / 2;
        (bezier(s, x1, x2) < t ? low : high) = s;
    }
    return bezier((low + high) / 2, 0, 1);
}

// Where in its cycle, 0...1, a twinkle of this period and phase is at `time`.
double cycleFraction(double time, double period, double phase) {
    if (!(period > 0)) return 0;
    const double local = std::fmod(time + period * phase, period);
    return (local < 0 ? local + period : local) / period;
}

} // namespace

double Star::Twinkle::opacityFactor(double time) const {
    const double f = cycleFraction(time, period, phase);
    switch (kind) {
    case Kind::gentle: {
        const double half = f < 0.5 ? f * 2 : (f - 0.5) * 2;
        const double eased = easeInEaseOut(half);
        return f < 0.5 ? 1 + (depth - 1) * eased : depth + (1 - depth) * eased;
    }
    case Kind::intermittent: {
        struct Key {
            double time, value;
        };
        constexpr std::array<Key, 6> keys = {
            {{0, 1}, {0.55, 1}, {0.65, 0}, {0.8, 0}, {0.9, 1}, {1, 1}}};
        for (std::size_t k = 1; k < keys.size(); ++k) {
            if (f > keys[k].time) continue;
            const double t = (f - keys[k - 1].time) / (keys[k].time - keys[k - 1].time);
            return keys[k - 1].value + (keys[k].value - keys[k - 1].value) * t;
        }
        return 1;
    }
    case Kind::steady:
        return 1;
    }
    return 1;
}

} // namespace tessaly
