/*
 * Answers from target gains and silence marks which loops to hold, which to drop and when to look
 * again. The functions keep no state: the caller owns the marks and supplies the time, in seconds
 * on the same clock as the marks.
 */
#include "TessalyApp/Sound/SoundResidency.hpp"

#include <algorithm>

namespace tessaly {
namespace {

// A layer missing from the targets counts as unwanted, just like one at or below the threshold.
bool unwanted(SoundLayer layer, const SoundGains& targets) {
    const auto found = targets.find(layer);
    return found == targets.end() || found->second <= SoundResidency::kWantedThreshold;
}

} // namespace

std::set<SoundLayer> SoundResidency::wanted(const SoundGains& targets) {
    std::set<SoundLayer> layers;
    for (const auto& [layer, target] : targets)
        if (target > kWantedThreshold) layers.insert(layer);
    return layers;
}

std::set<SoundLayer> SoundResidency::releasable(const std::map<SoundLayer, double>& silentSince,
                                                const SoundGains& targets, double now) {
    std::set<SoundLayer> layers;
    // Both conditions must hold: a layer marked at 100 is released from 130 on, unless its target
    // has risen again.
    for (const auto& [layer, mark] : silentSince)
        if (unwanted(layer, targets) && now - mark >= kReleaseAfter) layers.insert(layer);
    return layers;
}

std::optional<double> SoundResidency::nextRelease(const std::map<SoundLayer, double>& silentSince,
                                                  const SoundGains& targets, double now) {
    std::optional<double> next;
    for (const auto& [layer, mark] : silentSince) {
        if (!unwanted(layer, targets)) continue;
        // A mark at 100 leaves 20 seconds at time 110; at 140 the difference is negative and
        // becomes 0.
        const double wait = std::max(mark + kReleaseAfter - now, 0.0);
        next = next ? std::min(*next, wait) : wait;
    }
    return next;
}

} // namespace tessaly
