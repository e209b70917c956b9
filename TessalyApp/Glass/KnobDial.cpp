/*
 * Converts a dial's raw position into the value it shows and its share of the range, leaving raw
 * itself unsnapped.
 */
#include "TessalyApp/Glass/KnobDial.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

KnobDial KnobDial::make(double lower, double upper, std::vector<double> detents, double value) {
    KnobDial dial{.lower = lower, .upper = upper, .detents = std::move(detents)};
    // std::clamp requires ordered bounds; the max collapses a reversed range to lower.
    dial.raw = std::clamp(value, lower, std::max(lower, upper));
    return dial;
}

double KnobDial::value() const {
    const double s = span();
    if (raw - lower <= s * endSnap) return lower;
    if (upper - raw <= s * endSnap) return upper;
    // Ends take precedence, then the first matching detent in list order. On 0 to 100, raw 52
    // snaps to a detent at 50.
    for (double detent : detents)
        if (std::abs(raw - detent) <= s * detentSnap) return detent;
    return raw;
}

double KnobDial::share() const {
    const double s = span();
    return s > 0 ? (value() - lower) / s : 0;
}

} // namespace tessaly
