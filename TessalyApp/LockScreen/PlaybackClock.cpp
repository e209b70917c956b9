/*
 * Works out positions from one anchored reading; fraction() and delay() both go through
 * position(), so its limits hold for them too.
 */
#include "TessalyApp/LockScreen/PlaybackClock.hpp"

#include <algorithm>

namespace tessaly {

double PlaybackClock::effectiveRate() const {
    if (!isPlaying) return 0;
    return rate > 0 ? rate : 1;
}

double PlaybackClock::position(double t) const {
    double value = elapsed + effectiveRate() * std::max(0.0, t - anchor);
    if (duration) value = std::min(value, *duration);
    return std::max(value, 0.0);
}

double PlaybackClock::fraction(double t) const {
    if (!duration || *duration <= 0) return 0;
    return std::clamp(position(t) / *duration, 0.0, 1.0);
}

std::optional<double> PlaybackClock::delay(double target, double now) const {
    if (!isPlaying) return std::nullopt;
    // The divisor is above 0 once the clock plays. Target 30 from position 20 at rate 2 gives 5 s.
    const double seconds = (target - position(now)) / effectiveRate();
    if (seconds < 0) return std::nullopt;
    return seconds;
}

} // namespace tessaly
