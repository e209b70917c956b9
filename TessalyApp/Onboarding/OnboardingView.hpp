#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Onboarding/OnboardingPage.hpp"
#include "TessalyApp/Onboarding/OnboardingSteps.hpp"

#include <functional>
#include <memory>

namespace tessaly {

class OnboardingModel;
class ThumbnailCache;
class WallpaperLibrary;

// The tour window's whole content, 760 x 610: the page's header and step over a footer with a
// lamp per page and the keys Back (or Skip tour), Skip for now and the primary key.
struct OnboardingView {
    std::shared_ptr<OnboardingModel> model;
    WallpaperLibrary* library = nullptr; // the backdrop page's wallpapers; none shows no tiles
    ThumbnailCache* thumbnails = nullptr; // their pictures
    WelcomePreview welcome = {};         // the welcome page's live preview
    // Closes the window (its close dot); none draws no dot, as in pictures.
    std::function<void()> close;
    // Moves the window with the pointer pressed on the band above the page (true while the drag
    // goes on, false when it ends); none leaves the band inert.
    std::function<void(bool dragging)> moveWindow;
    static constexpr double kTopBand = 46;

    static constexpr double kWidth = 760;
    static constexpr double kHeight = 610;

    platform::AnyView body(platform::ViewContext& cx) const;

private:
    platform::AnyView content() const;
    platform::AnyView footer() const;
};

// The page number, eyebrow, counter, title, subtitle and body of one page.
struct OnboardingHeader {
    OnboardingPage page;
    int number = 1;
    int count = 6;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
