/*
 * Owns the tour's window and model from show until the window closes. The first show builds both
 * and joins them with callbacks; a show while the window is open reuses them and brings it
 * forward. The model's finish and the view's close dot both just close the window, and the
 * clean-up happens in one place, the window's will-close handler. The callbacks hold the
 * controller weakly, so it must be owned by a shared_ptr, or they would do nothing.
 */
#include "TessalyApp/Onboarding/OnboardingWindowController.hpp"

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/UI/HostingWindow.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Onboarding/OnboardingGate.hpp"
#include "TessalyApp/Onboarding/OnboardingModel.hpp"
#include "TessalyApp/Onboarding/OnboardingView.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"

namespace tessaly {

OnboardingWindowController::OnboardingWindowController(Services services) : mServices(std::move(services)) {}

OnboardingWindowController::~OnboardingWindowController() {
    // Cleared first so that a window closing during or after destruction does not call back.
    // Destroying the controller therefore neither marks the tour completed nor reports it closed.
    if (mWindow) mWindow->window()->setWillClose(nullptr);
}

void OnboardingWindowController::show(WeatherSettings& settings) {
    // Returns without opening anything or calling onOpenChange.
    if (!mServices.server || !mServices.wallpaper || !mServices.sound) return;
    if (!mWindow) {
        mModel = std::make_shared<OnboardingModel>(settings, *mServices.wallpaper, *mServices.sound);
        if (auto* library = mServices.library)
            mModel->fetch = [library](const Wallpaper& wallpaper, std::function<void(std::optional<Wallpaper>)> done) {
                // Passes on only the wallpaper from the download's result. The library is held as
                // a plain pointer, so it has to outlive the model and its downloads.
                library->download(wallpaper, [done = std::move(done)](const WallpaperLibrary::DownloadResult& result) {
                    done(result.wallpaper);
                });
            };
        // Runs after fetch is set, so it may replace it, and before the view exists, so the first
        // build sees its changes. An onFinish set here is overwritten below.
        if (mServices.prepare) mServices.prepare(*mModel);
        auto welcome = mServices.welcome;
        welcome.host.server = mServices.server;
        // Looked up on each call because the window is made only further down; until then, and
        // after closing, the answer is null.
        welcome.host.window = [weak = weak_from_this()]() -> std::shared_ptr<platform::Window> {
            auto self = weak.lock();
            return self && self->mWindow ? self->mWindow->window() : nullptr;
        };
        mModel->onFinish = [weak = weak_from_this()] {
            auto self = weak.lock();
            if (self && self->mWindow) self->mWindow->window()->close();
        };
        using namespace platform::WindowStyle;
        mWindow = platform::HostingWindow::make(
            mServices.server, {0, 0, OnboardingView::kWidth, OnboardingView::kHeight},
            platform::AnyView(OnboardingView{.model = mModel,
                                             .library = mServices.library,
                                             .thumbnails = mServices.thumbnails,
                                             .welcome = welcome,
                                             .close = [weak = weak_from_this()] {
                                                 auto self = weak.lock();
                                                 if (self && self->mWindow) self->mWindow->window()->close();
                                             },
                                             .moveWindow = [weak = weak_from_this()](bool dragging) {
                                                 if (auto self = weak.lock()) self->moveWindow(dragging);
                                             }}),
            {.kind = platform::WindowKind::window, .styleMask = kTitled | kClosable | kFullSizeContentView});
        auto& window = *mWindow->window();
        window.setTitle(L("Welcome to tessaly"));
        // Closing must not free the window, whose lifetime is kept by mWindow and then by the
        // deferred release in windowWillClose.
        window.setReleasedWhenClosed(false);
        window.setWillClose([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->windowWillClose();
        });
        // Centred on the screen with the pointer, its top (where it is moved by) on the screen.
        if (const auto screen = mServices.server->screenWithPointer()) {
            // On an area of 1440 x 900 at 0, 0 the origin is (340, 145). With a height of only 600
            // it is y = -10, so the bottom edge is what goes off the screen.
            const auto area = screen->visibleFrame;
            window.setFrameOrigin({area.x + (area.width - OnboardingView::kWidth) / 2,
                                   area.height >= OnboardingView::kHeight
                                       ? area.y + (area.height - OnboardingView::kHeight) / 2
                                       : area.maxY() - OnboardingView::kHeight});
        }
    }
    auto& window = *mWindow->window();
    // Done on each show, so an open window also takes up a changed appearance. onOpenChange(true)
    // likewise repeats, even if the window was already open.
    const bool dark = settings.darkAppearance();
    window.setAppearance(dark ? platform::Appearance::darkAqua : platform::Appearance::aqua);
    window.setBackgroundColor(Glass::pageNSColor.resolve(dark ? platform::ColorScheme::dark : platform::ColorScheme::light));
    if (onOpenChange) onOpenChange(true);
    mServices.server->activate();
    window.makeKeyAndOrderFront();
}

void OnboardingWindowController::moveWindow(bool dragging) {
    if (!mWindow || !mServices.server) return;
    auto& window = *mWindow->window();
    if (!dragging) {
        // Forgets the start, so the next press records a new one.
        mMove.reset();
        return;
    }
    if (!mMove) {
        // Under a window manager it moves the window itself, with the pointer.
        mMove = Move{.startPointer = mServices.server->mouseLocation(),
                     .startOrigin = {window.frame().x, window.frame().y},
                     .byWindowManager = window.performWindowMove()};
        return;
    }
    if (mMove->byWindowManager) return;
    const auto now = mServices.server->mouseLocation();
    // Measured from the start of the drag, not from the last step, so no error builds up. Pressed
    // at (500, 400) with the origin at (340, 145), a pointer now at (520, 390) gives (360, 135).
    window.setFrameOrigin({mMove->startOrigin.x + now.x - mMove->startPointer.x,
                           mMove->startOrigin.y + now.y - mMove->startPointer.y});
}

void OnboardingWindowController::windowWillClose() {
    // Set however the window was closed, so leaving early counts as completed too.
    if (mServices.defaults) mServices.defaults->set(OnboardingGate::kOnboardingCompleted, true);
    // A fetch still on its way must not change the desktop after the tour is gone.
    if (mModel) mModel->close();
    // Emptied before onOpenChange runs, so a show from that callback or later builds a fresh
    // window and model.
    auto window = std::move(mWindow);
    mModel.reset();
    if (onOpenChange) onOpenChange(false);
    // The window goes on the next turn: this may run inside its own view's button action.
    if (window && mServices.server) mServices.server->mainLoop().async([window] {});
}

} // namespace tessaly
