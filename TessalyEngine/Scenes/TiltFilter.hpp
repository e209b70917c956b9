#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

#include <limits>
#include <optional>
#include <vector>

namespace tessaly {

// Cleans accelerometer readings into a direction of gravity: smooths them, ignores jolts (and
// counts them towards a shake), holds the machine flat until it clearly leans (hysteresis), and
// sends a direction only when it has turned enough. A plain value; a fresh one has no history.
struct TiltFilter {
    struct Step {
        std::optional<Vec3> down; // absent when nothing new should be sent
        bool shake = false;
        bool operator==(const Step&) const = default;
    };

    double smoothing = 0.18;   // share of the difference the smoothed reading moves by
    double deadZone = 0.06;    // while leaning: horizontal share below which the machine is flat
    double leanStart = 0.1;    // while flat: horizontal share at which it starts to lean
    double minimumTurn = 0.06; // radians a new direction must turn from the last one sent
    double jolt = 0.55;        // g between a reading and the smoothed one that suggests a jolt
    int joltsForShake = 3;
    double shakeWindow = 0.7;   // seconds a jolt counts towards a shake
    double shakeCooldown = 1.5; // seconds after a shake before the next can be reported

    std::optional<Vec3> smoothed;
    std::optional<Vec3> lastReading;
    std::optional<Vec3> sent;
    std::vector<double> jolts; // times of recent jolts
    double lastShake = -std::numeric_limits<double>::infinity();
    bool leaning = false;
    bool lastWasJolt = false;

    bool operator==(const TiltFilter&) const = default;

    // One reading at `time` (clock seconds). Readings of length 0.2 g or less change nothing.
    Step feed(const Vec3& reading, double time);
};

} // namespace tessaly
