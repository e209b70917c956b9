#pragma once

#include "Platform/System/HapticFeedbackPerformer.hpp"

namespace tessaly {

// Plays `pattern` at once through the default haptic performer.
inline void playHaptic(platform::HapticPattern pattern) {
    platform::HapticFeedbackPerformer::defaultPerformer().perform(pattern, platform::HapticPerformanceTime::now);
}

} // namespace tessaly
