#include "TessalyApp/Wallpaper/GallerySyncNotice.hpp"

namespace tessaly {

namespace {
std::shared_ptr<GallerySyncNotice>& sharedNotice() {
    static std::shared_ptr<GallerySyncNotice> slot;
    return slot;
}
} // namespace

GallerySyncNotice& GallerySyncNotice::shared() {
    auto& slot = sharedNotice();
    if (!slot) slot = std::make_shared<GallerySyncNotice>(nullptr);
    return *slot;
}

void GallerySyncNotice::setShared(std::shared_ptr<GallerySyncNotice> notice) { sharedNotice() = std::move(notice); }

void GallerySyncNotice::show(WallpaperLibrary::RefreshOutcome outcome, double seconds) {
    mHiding.cancel();
    mOutcome = outcome;
    if (!mLoop) return;
    std::weak_ptr<GallerySyncNotice> weak = weak_from_this();
    mHiding = mLoop->after(seconds, [weak] {
        if (auto self = weak.lock()) self->mOutcome = std::nullopt;
    });
}

} // namespace tessaly
