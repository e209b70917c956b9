/*
 * Publishes an outcome and clears it after a delay, cancelling the earlier countdown first so that
 * it cannot cut the new outcome short.
 */
#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"

namespace tessaly {

void GallerySyncNotice::show(WallpaperLibrary::RefreshOutcome outcome, double seconds) {
    mHiding.cancel();
    mOutcome = outcome;
    if (!mLoop) return;
    // Held weakly, so a pending countdown does not keep the notice alive.
    std::weak_ptr<GallerySyncNotice> weak = weak_from_this();
    mHiding = mLoop->after(seconds, [weak] {
        if (auto self = weak.lock()) self->mOutcome = std::nullopt;
    });
}

} // namespace tessaly
