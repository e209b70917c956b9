/*
 * Keeps one picture between frames and passes on the damage of each present, except after a size
 * change, when the whole picture counts as changed.
 */
#include "Platform/Windowing/PixelLayer.hpp"

#include <algorithm>

namespace tessaly::platform {

void PixelLayer::setSize(int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    // An unchanged size keeps the picture, which the painter draws over.
    if (width == mPixels.width() && height == mPixels.height()) return;
    mPixels = Bitmap(width, height);
    mFreshSize = true;
}

void PixelLayer::present(std::optional<std::vector<PixelRect>> damage) {
    if (mPixels.isEmpty()) setSize(1, 1);
    mPresentedDamage = mFreshSize ? std::nullopt : std::move(damage);
    mFreshSize = false;
    ++mPresentedFrames;
    // Called last, so the handler already reads this frame's damage and count.
    if (mPresentHandler) mPresentHandler();
}

} // namespace tessaly::platform
