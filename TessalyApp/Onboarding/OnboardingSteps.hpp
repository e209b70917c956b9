#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <memory>
#include <vector>

namespace tessaly {

class OnboardingModel;

// The six page bodies of the tour. Each writes the real settings at once through the model.

// A sample desktop under the weather with the caption "Drag the sample window".
struct WelcomeStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Keys for what falls and for the kind of rain.
struct WeatherStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Keys for the user's own picture, the live sky or a wallpaper, and up to four wallpaper tiles.
struct BackdropStep {
    std::shared_ptr<OnboardingModel> model;
    std::vector<Wallpaper> library;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Keys for the ambient sound and thunder.
struct SoundStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Access to the window list, and opening at login; both followed once a second.
struct PermissionsStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Where tessaly lives, and a summary of the choices.
struct ReadyStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;

    // "Steady rain · Fireflies", or "Clear".
    static std::string weatherSummary(const OnboardingModel& model);
    static std::string backdropSummary(const OnboardingModel& model);
    static std::string soundSummary(const OnboardingModel& model);
};

} // namespace tessaly
