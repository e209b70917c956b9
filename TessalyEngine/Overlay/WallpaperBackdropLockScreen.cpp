// The wallpaper windows on the Lock Screen, and stills of the running scenes.

#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"

#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Overlay/ScenePointerCatcher.hpp"
#include "TessalyEngine/Overlay/ScenePointerTracker.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"

#include <algorithm>

namespace tessaly {

// Moves the wallpaper windows to the Lock Screen and back, and takes stills of running native
// scenes. The placement marks a stay from entering to leaving, and the hidden flag marks a
// fade-out within it, so hiding does not end the stay and entering again is refused until
// leaveLockScreen has run. While placed and not hidden, each window with a live scene has a
// catcher that feeds it pointer events; hiding removes the catchers before the windows fade.
bool WallpaperBackdropController::enterLockScreen(std::int32_t level, Adopt adopt) {
    if (!mIsEnabled || mWindows.empty() || mLockScreenPlacement) return false;
    mLockScreenPlacement = Placement{level, std::move(adopt)};
    mLockScreenHidden = false;
    // The catchers take the tracker's place: the system-wide monitor hears nothing over the
    // Lock Screen.
    if (mPointer) mPointer->stop();
    placeWindows();
    applyEnergy();
    return true;
}

void WallpaperBackdropController::placeWindows() {
    if (!mLockScreenPlacement || mLockScreenHidden) return;
    removeCatchers();
    // The loop runs on copies, so an adopt callback that ends the placement or changes the window
    // list cannot pull either from under it.
    const auto placement = *mLockScreenPlacement;
    const auto windows = mWindows;
    for (const auto& entry : windows) {
        auto& window = *entry.window;
        window.setLevel(placement.level);
        window.setCanBecomeVisibleWithoutLogin(true);
        // Scene and window are paired by exactly equal frames, not by display key.
        const auto scene = std::find_if(mScenes.begin(), mScenes.end(), [&](const ShownScene& s) {
            return s.frame == window.frame();
        });
        if (scene != mScenes.end()) {
            // The catcher's area starts at the window's own origin: a window at (1440, 0) sized
            // 1920 by 1080 gives (0, 0, 1920, 1080).
            const auto frame = window.frame();
            auto catcher = std::make_shared<ScenePointerCatcher>(
                scene->view, platform::Rect{0, 0, frame.width, frame.height});
            catcher->moveToWindow(entry.window);
            // The handler holds the catcher weakly, so mLockPointers alone decides how long this
            // controller keeps it.
            std::weak_ptr<ScenePointerCatcher> weak = catcher;
            window.setEventHandler([weak](const platform::Event& event) {
                if (auto catcher = weak.lock()) catcher->handle(event);
            });
            mLockPointers.push_back(std::move(catcher));
            window.setIgnoresMouseEvents(false);
            window.setAcceptsMouseMovedEvents(true);
        } else {
            // No scene (or no longer one): the window lets the mouse through.
            window.setIgnoresMouseEvents(true);
            window.setAcceptsMouseMovedEvents(false);
        }
        // An earlier fade-out may have left the window at alpha 0, where ordering it front would
        // show nothing.
        window.setAlphaValue(1);
        window.orderFrontRegardless();
        if (placement.adopt) placement.adopt(entry.window);
    }
}

void WallpaperBackdropController::removeCatchers() {
    for (const auto& catcher : mLockPointers) {
        // The handler is cleared while the catcher can still name its window.
        if (auto window = catcher->window()) window->setEventHandler(nullptr);
        catcher->moveToWindow(nullptr);
    }
    mLockPointers.clear();
}

void WallpaperBackdropController::hideOnLockScreen() {
    if (!mLockScreenPlacement || mLockScreenHidden) return;
    // Set before the fade starts, because its completion orders the windows out only if this still
    // holds.
    mLockScreenHidden = true;
    removeCatchers();
    applyEnergy();

    const auto windows = this->windows();
    if (mServer->accessibilityDisplayShouldReduceMotion()) {
        for (const auto& window : windows)
            window->orderOut();
        return;
    }
    std::weak_ptr<WallpaperBackdropController> weak = weak_from_this();
    mServer->animationContext()->runAnimationGroup(
        fade,
        [&] {
            for (const auto& window : windows)
                window->animateAlphaValue(0);
        },
        [weak, windows] {
            // An unlock or a new placement during the fade is not undone by its end.
            auto self = weak.lock();
            if (!self || !self->mLockScreenHidden) return;
            for (const auto& window : windows)
                window->orderOut();
        });
}

void WallpaperBackdropController::leaveLockScreen() {
    if (!mLockScreenPlacement) return;
    // Cleared ahead of the rebuild, so that placeWindows does nothing from here until the next
    // enterLockScreen.
    mLockScreenPlacement.reset();
    mLockScreenHidden = false;
    rebuildWindows();
}

std::optional<platform::Bitmap> WallpaperBackdropController::sceneSnapshot(int maxWidth) const {
    const auto* scene = mainScreenScene();
    if (!scene) return std::nullopt;
    // The cast gives null for a scene that is not native, which ends as no still.
    const auto native = std::dynamic_pointer_cast<NativeSceneView>(scene->view);
    return native ? native->snapshot(maxWidth) : std::nullopt;
}

std::optional<platform::Bitmap>
WallpaperBackdropController::sceneSnapshot(const std::string& displayKey, int maxWidth) const {
    const auto scene = std::find_if(mScenes.begin(), mScenes.end(),
                                    [&](const ShownScene& s) { return s.key == displayKey; });
    if (scene == mScenes.end()) return std::nullopt;
    const auto native = std::dynamic_pointer_cast<NativeSceneView>(scene->view);
    return native ? native->snapshot(maxWidth) : std::nullopt;
}

} // namespace tessaly
