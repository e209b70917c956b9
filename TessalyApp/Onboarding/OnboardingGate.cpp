/*
 * Answers from two stored flags: the mere presence of the accessibility key, whatever its value,
 * rules the tour out; otherwise the completed flag decides.
 */
#include "TessalyApp/Onboarding/OnboardingGate.hpp"

#include "Platform/Foundation/UserDefaults.hpp"

namespace tessaly::OnboardingGate {

bool prepareForLaunch(platform::UserDefaults& defaults) {
    const bool completed = defaults.boolForKey(kOnboardingCompleted);
    if (defaults.object(kAskedAccessibilityOnce)) {
        if (!completed) defaults.set(kOnboardingCompleted, true);
        return false;
    }
    return !completed;
}

} // namespace tessaly::OnboardingGate
