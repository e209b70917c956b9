#pragma once

#include <string_view>

namespace tessaly::platform {
class UserDefaults;
}

namespace tessaly {

// Whether the welcome tour opens by itself at launch, and the request that opens it.
namespace OnboardingGate {

// Posted on the application's notification centre (no object) to open the tour.
inline constexpr std::string_view showRequest = "TessalyShowWelcomeTour";
inline constexpr std::string_view kOnboardingCompleted = "onboardingCompleted";
inline constexpr std::string_view kAskedAccessibilityOnce = "askedAccessibilityOnce";

// True only on a first launch. A tour left unfinished on an earlier launch (the accessibility
// question was asked then) is marked completed here and does not come back by itself.
bool prepareForLaunch(platform::UserDefaults& defaults);

} // namespace OnboardingGate

} // namespace tessaly
