#pragma once

#include <vector>

namespace tessaly::platform {

enum class HapticPattern { generic = 0, alignment = 1, levelChange = 2 };
enum class HapticPerformanceTime { defaultTime = 0, now = 1, drawCompleted = 2 };

struct HapticFeedback {
    HapticPattern pattern = HapticPattern::generic;
    HapticPerformanceTime performanceTime = HapticPerformanceTime::now;
    bool operator==(const HapticFeedback&) const = default;
};

// Plays haptic feedback patterns on the pointing device. Linux offers no interface to a haptic
// trackpad, so the performer keeps every pattern it is asked to play, in order, for whoever
// checks (tests, accessibility tooling). Main thread only.
class HapticFeedbackPerformer {
public:
    // The process's performer, made on first use.
    static HapticFeedbackPerformer& defaultPerformer();

    void perform(HapticPattern pattern,
                 HapticPerformanceTime performanceTime = HapticPerformanceTime::now) {
        mPerformed.push_back({pattern, performanceTime});
    }
    const std::vector<HapticFeedback>& performed() const { return mPerformed; }
    void clear() { mPerformed.clear(); }

private:
    std::vector<HapticFeedback> mPerformed;
};

} // namespace tessaly::platform
