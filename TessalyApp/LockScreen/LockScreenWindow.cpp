/*
 * Creates the panel for the lock-screen cards and sets it up fully before handing it out.
 * overLockScreen decides the level and whether the panel may show without login; the other
 * settings are the same either way.
 */
#include "TessalyApp/LockScreen/LockScreenWindow.hpp"

#include "Platform/UI/AnyView.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

namespace tessaly {

using namespace platform;

std::shared_ptr<LockScreenWindow> LockScreenWindow::make(std::shared_ptr<WindowServer> server,
                                                         bool overLockScreen) {
    // The empty rectangle and empty view hold the place until the owner gives the window its size
    // and root.
    auto hosting = HostingWindow::make(
        std::move(server), Rect{}, EmptyView(),
        {.kind = WindowKind::panel, .styleMask = WindowStyle::kNonactivatingPanel});
    auto& window = *hosting->window();
    window.setOpaque(false);
    window.setBackgroundColor(Color::clear());
    window.setHasShadow(false);
    window.setLevel(overLockScreen ? WindowLevel::kShielding + 1 : WindowLevel::kFloating);
    window.setCollectionBehavior(
        CollectionBehavior::kCanJoinAllSpaces | CollectionBehavior::kStationary |
        CollectionBehavior::kIgnoresCycle | CollectionBehavior::kFullScreenAuxiliary);
    window.setCanBecomeVisibleWithoutLogin(overLockScreen);
    // Closing must not release the window, because window() still hands out a reference to it
    // through mHosting.
    window.setReleasedWhenClosed(false);
    window.setHidesOnDeactivate(false);
    window.setAnimationBehavior(WindowAnimationBehavior::none);
    window.setAcceptsMouseMovedEvents(true);
    window.setAppearance(Appearance::darkAqua);
    return std::make_shared<LockScreenWindow>(std::move(hosting));
}

} // namespace tessaly
