#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyApp/Wallpaper/Wallpaper.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {
class Bitmap;
}

namespace tessaly {

class OnboardingModel;
class SoundCenter;
class ThumbnailCache;
class WallpaperLibrary;

// What the welcome page's live preview shows of the real desktop, and where its engine view runs.
struct WelcomePreview {
    using Picture = std::shared_ptr<const platform::Bitmap>;

    PreviewHost host = {};                   // none: the preview stays still
    std::shared_ptr<SoundCenter> center;     // none: strikes stay silent
    // What the desktop shows (none: the preview's own), decoded as asked: `later` on screen, where
    // the page is built again when `pictures` (the cache it decodes through) has it.
    std::function<Picture(DesktopLook::Decode)> desktopPicture;
    platform::ObservableObject* pictures = nullptr;
    std::function<std::vector<Picture>()> dockIcons;
};

// The six page bodies of the tour. Each writes the real settings at once through the model.

// The chosen weather live over a sample desktop (a still of it off screen), with the caption
// "Drag the sample window". Its numbers are polled only while the page is on screen.
struct WelcomeStep {
    std::shared_ptr<OnboardingModel> model;
    WelcomePreview preview = {};
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Keys for what falls and for the kind of rain.
struct WeatherStep {
    std::shared_ptr<OnboardingModel> model;
    platform::AnyView body(platform::ViewContext& cx) const;
};

// Keys for the user's own picture, the live sky or a wallpaper, and up to four gallery tiles; a
// tile press downloads its wallpaper when needed (the tile shows the progress) and puts it on the
// desktop.
struct BackdropStep {
    std::shared_ptr<OnboardingModel> model;
    WallpaperLibrary* library = nullptr;  // observed; none shows no tiles
    ThumbnailCache* thumbnails = nullptr; // the tiles' pictures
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
