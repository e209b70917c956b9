#pragma once

#include "TessalyApp/Onboarding/OnboardingSteps.hpp"

#include "Platform/Graphics/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace tessaly::platform {
class HostingWindow;
class UserDefaults;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class OnboardingModel;
class ThumbnailCache;
class WeatherSettings;
class WallpaperLibrary;
class WallpaperSettings;
class SoundSettings;

// Owns the tour window: opens it (a new tour at the welcome page) or brings it forward, and
// records the tour as completed however its window closes. Main thread only.
class OnboardingWindowController final : public std::enable_shared_from_this<OnboardingWindowController> {
public:
    struct Services {
        std::shared_ptr<platform::WindowServer> server;
        platform::UserDefaults* defaults = nullptr; // where "onboardingCompleted" goes
        WallpaperSettings* wallpaper = nullptr;
        SoundSettings* sound = nullptr;
        // The backdrop page's tiles; a tile press downloads through it.
        WallpaperLibrary* library = nullptr;
        ThumbnailCache* thumbnails = nullptr; // the tiles' pictures
        // The welcome page's preview; its host's window is the tour window.
        WelcomePreview welcome = {};
        // Fills in the new model's services (dock, login item).
        std::function<void(OnboardingModel&)> prepare;
    };

    explicit OnboardingWindowController(Services services);
    ~OnboardingWindowController();

    void show(WeatherSettings& settings);
    void windowWillClose();
    // A drag on the band above the page: true at each step, false at its end.
    void moveWindow(bool dragging);

    const std::shared_ptr<platform::HostingWindow>& window() const { return mWindow; }
    const std::shared_ptr<OnboardingModel>& model() const { return mModel; }

    std::function<void(bool)> onOpenChange;

private:
    Services mServices;
    std::shared_ptr<platform::HostingWindow> mWindow;
    std::shared_ptr<OnboardingModel> mModel;
    // The drag moving the window, while one goes on.
    struct Move {
        platform::Point startPointer;
        platform::Point startOrigin;
        bool byWindowManager = false;
    };
    std::optional<Move> mMove;
};

} // namespace tessaly
