/*
 * Adapts the engine's wallpaper controller to the LockScreenBackdrop interface by passing each
 * call straight on, so callers depend on the interface alone.
 */
#include "TessalyApp/LockScreen/LockScreenBackdrop.hpp"

#include "TessalyEngine/Overlay/WallpaperBackdropController.hpp"

namespace tessaly {

namespace {

class EngineBackdrop final : public LockScreenBackdrop {
public:
    explicit EngineBackdrop(std::shared_ptr<WallpaperBackdropController> backdrop)
        : mBackdrop(std::move(backdrop)) {}
    bool isEnabled() const override { return mBackdrop->isEnabled(); }
    bool enterLockScreen(std::int32_t level, Adopt adopt) override {
        return mBackdrop->enterLockScreen(level, std::move(adopt));
    }
    void hideOnLockScreen() override { mBackdrop->hideOnLockScreen(); }
    void leaveLockScreen() override { mBackdrop->leaveLockScreen(); }

private:
    // Shared ownership keeps the controller alive as long as this adapter. It is used without a
    // null check, so of() must be given a real controller.
    std::shared_ptr<WallpaperBackdropController> mBackdrop;
};

} // namespace

std::shared_ptr<LockScreenBackdrop>
LockScreenBackdrop::of(std::shared_ptr<WallpaperBackdropController> backdrop) {
    return std::make_shared<EngineBackdrop>(std::move(backdrop));
}

} // namespace tessaly
