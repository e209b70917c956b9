#pragma once

namespace tessaly {

// One star of the sky: place, brightness, size, colour temperature and twinkle.
struct Star {
    // How a star's opacity varies over time. Periods are seconds; phase is a fraction 0...1 of
    // the period.
    struct Twinkle {
        enum class Kind { gentle, intermittent, steady };
        Kind kind = Kind::steady;
        double period = 0;
        double depth = 1; // gentle: the opacity factor at the bottom of a breath
        double phase = 0;

        // A slow breathing of the opacity down to `depth` and back.
        static Twinkle gentle(double period, double depth, double phase) {
            return {Kind::gentle, period, depth, phase};
        }
        // The star blinks out once per period.
        static Twinkle intermittent(double period, double phase) {
            return {Kind::intermittent, period, 1, phase};
        }
        static Twinkle steady() { return {}; }

        // The factor 0...1 on the star's opacity at `time` seconds of an endlessly repeating
        // cycle: gentle eases from 1 to depth at mid-period and back; intermittent holds 1,
        // fades out over 0.55...0.65 of the period, stays out until 0.8 and is back at 0.9;
        // steady is always 1. Lets a view animate every twinkling star from one clock.
        double opacityFactor(double time) const;

        bool operator==(const Twinkle&) const = default;
    };

    double x = 0;          // 0...1, fraction of the sky's width from the left edge
    double y = 0;          // 0...1, fraction of the height from the bottom edge
    double brightness = 0; // 0...1
    double diameter = 0;   // core size in points, 0.6...2.6
    double warmth = 0;     // -1 bluish ... +1 warm
    Twinkle twinkle;

    bool operator==(const Star&) const = default;
};

} // namespace tessaly
