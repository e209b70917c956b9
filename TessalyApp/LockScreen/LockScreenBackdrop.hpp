#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tessaly::platform {
class Window;
}

namespace tessaly {

class WallpaperBackdropController;

// What the lock-screen controller asks of the desktop wallpaper windows: lift them over the lock
// screen (handing each lifted window to `adopt`), fade them out there, and bring them back.
// Main thread only.
class LockScreenBackdrop {
public:
    using Adopt = std::function<void(const std::shared_ptr<platform::Window>&)>;
    virtual ~LockScreenBackdrop() = default;
    virtual bool isEnabled() const = 0;
    // False, changing nothing, when disabled, without windows or already lifted.
    virtual bool enterLockScreen(std::int32_t level, Adopt adopt) = 0;
    virtual void hideOnLockScreen() = 0;
    virtual void leaveLockScreen() = 0;

    // The engine's wallpaper windows.
    static std::shared_ptr<LockScreenBackdrop>
    of(std::shared_ptr<WallpaperBackdropController> backdrop);
};

} // namespace tessaly
