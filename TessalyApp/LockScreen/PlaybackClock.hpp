#pragma once

#include <optional>

namespace tessaly {

// A playback position known at an anchor time, from which the position at any other wall-clock
// time follows. Positions are never stored: every view computes them from the clock.
struct PlaybackClock {
    double elapsed = 0; // seconds, position at `anchor`
    double anchor = 0;  // wall-clock seconds since 1970 at which `elapsed` was true
    double rate = 1;    // as reported; a playing clock with a rate of 0 or less advances at 1
    bool isPlaying = false;
    std::optional<double> duration; // seconds

    static PlaybackClock stopped() { return {}; }

    // The position at wall-clock time `t`, within 0...duration.
    double position(double t) const;
    // The position at `t` as a fraction of the duration (0 without a duration).
    double fraction(double t) const;
    // Seconds from `now` until the position reaches `target`; none when paused or past.
    std::optional<double> delay(double target, double now) const;

    bool operator==(const PlaybackClock&) const = default;

private:
    double effectiveRate() const;
};

} // namespace tessaly
