/*
 * Smooths raw readings into a down direction and picks out shakes. Each reading is either a jolt,
 * which leaves the smoothed value alone, or is blended into it.
 */
#include "TessalyEngine/Scenes/TiltFilter.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

TiltFilter::Step TiltFilter::feed(const Vec3& reading, double time) {
    // Also rejects NaN; the filter's state stays untouched.
    if (!(reading.length() > 0.2)) return {};

    const Vec3 s = smoothed.value_or(reading);
    const Vec3 d = reading - s;
    Vec3 next = s;
    bool shake = false;
    if (d.length() > jolt) {
        // After a sudden lean, the first far reading counts as a jolt, but a second one close to
        // it is accepted and blended in.
        const Vec3 previous = lastReading.value_or(s);
        lastReading = reading;
        // Far from the smoothed reading and from the previous one: a knock, not a new lean.
        lastWasJolt = (reading - previous).length() > jolt * 0.5;
        if (lastWasJolt) {
            jolts.push_back(time);
            std::erase_if(jolts, [&](double at) { return time - at > shakeWindow; });
            if (static_cast<int>(jolts.size()) >= joltsForShake && time - lastShake > shakeCooldown) {
                lastShake = time;
                jolts.clear();
                shake = true;
            }
        } else {
            next = s + d * smoothing;
        }
    } else {
        lastReading = reading;
        lastWasJolt = false;
        next = s + d * smoothing;
    }
    smoothed = next;

    const double length = next.length();
    const Vec3 n = length > 1e-12 ? next / length : Vec3::zero();
    const double threshold = leaning ? deadZone : leanStart;
    // The root is the sine of the tilt from the z axis: (0.6, 0, -0.8) gives 0.6.
    leaning = threshold <= std::sqrt(n.x * n.x + n.y * n.y);
    const Vec3 direction = leaning ? n : Vec3{0, 0, -1};

    // `sent` changes only when a direction goes out, so slow turns add up until they pass
    // minimumTurn.
    if (sent && std::acos(std::clamp(direction.dot(*sent), -1.0, 1.0)) < minimumTurn)
        return {std::nullopt, shake};
    sent = direction;
    return {direction, shake};
}

} // namespace tessaly
