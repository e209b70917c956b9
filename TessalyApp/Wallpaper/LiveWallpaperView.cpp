#include "TessalyApp/Wallpaper/LiveWallpaperView.hpp"

#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Image.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyEngine/Overlay/WallpaperView.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <variant>

namespace tessaly {

using namespace platform;

void LiveWallpaperSurface::show(const std::optional<WallpaperSource>& source) {
    mSource = source;
    if (!mView || mView->source() == source) return;
    mView->show(source, true);
    invalidate();
}

void LiveWallpaperSurface::make() {
    if (mView || !host().server) return;
    mView = WallpaperView::make(host().server, mPictureDecoder, {});
    // A new video frame is drawn at once, not at the next look for changes (which then finds
    // nothing new).
    mView->onVideoFrame = [weak = std::weak_ptr<LiveWallpaperSurface>(
                               std::static_pointer_cast<LiveWallpaperSurface>(shared_from_this()))] {
        const auto self = weak.lock();
        if (!self || !self->mView) return;
        self->invalidate();
        self->mFingerprint = fingerprint(*self->mView->layer());
    };
    mView->setMotion(!isPaused());
    if (const auto shown = window()) mView->setWindow(shown);
    mView->show(mSource, false);
}

void LiveWallpaperSurface::dismantle() {
    if (mView) mView->show(std::nullopt, false);
    mView.reset();
    LayerTreeSurface::dismantle();
}

std::shared_ptr<Layer> LiveWallpaperSurface::rootLayer() const {
    return mView ? mView->layer() : nullptr;
}

// Video frames announce themselves; the look for changes finds the steps of a fade and slides
// that come and go.
bool LiveWallpaperSurface::changedSinceLastPicture() {
    if (!mView) return false;
    const std::size_t now = fingerprint(*mView->layer());
    const bool changed = now != mFingerprint;
    mFingerprint = now;
    return changed;
}

void LiveWallpaperSurface::resized(Size points) {
    if (mView) mView->setFrame({0, 0, points.width, points.height});
}

void LiveWallpaperSurface::windowChanged(const std::shared_ptr<Window>& window) {
    if (mView) mView->setWindow(window);
}

// Off screen (the window hidden, the view out of sight) the video stops where it is.
void LiveWallpaperSurface::pausedChanged(bool paused) {
    if (mView) mView->setMotion(!paused);
}

// A fade is followed at the screen's pace; at rest a few looks a second find the start of the next.
std::optional<double> LiveWallpaperSurface::framesPerSecond() const {
    const auto layer = mView ? mView->currentLayer() : nullptr;
    if (layer && layer->presentationOpacity() < 1) return std::nullopt;
    return kRestingLooksPerSecond;
}

// The video frame shown when nothing else shows (no fade, no other slide), cut to the view's
// shape as the layer's aspect fill would show it. Drawing the layer tree instead would scale
// every frame twice and fill a view-sized picture first. (Video frames are opaque; a still
// picture, which may not be, is drawn over the black of the tree once.)
std::shared_ptr<const Bitmap> LiveWallpaperSurface::wholePicture() const {
    const auto layer = mView ? mView->currentLayer() : nullptr;
    if (!layer || !mView->currentPlayer() || mView->layer()->sublayers().size() != 1 || layer->isHidden() ||
        layer->presentationOpacity() < 1 ||
        layer->contentsGravity() != ContentsGravity::resizeAspectFill)
        return nullptr;
    const auto* held = std::get_if<std::shared_ptr<const Bitmap>>(&layer->contents());
    if (!held || !*held || (*held)->isEmpty()) return nullptr;
    const auto& picture = *held;
    const Size shown = size();
    if (shown.width <= 0 || shown.height <= 0) return nullptr;
    // The part of the picture with the view's shape, centred; within a pixel it is the picture.
    const double aspect = shown.width / shown.height;
    int width = picture->width(), height = picture->height();
    if (double(width) / height > aspect)
        width = std::max(1, int(std::lround(height * aspect)));
    else
        height = std::max(1, int(std::lround(width / aspect)));
    if (std::abs(width - picture->width()) <= 1 && std::abs(height - picture->height()) <= 1) return picture;
    if (mCut.first == picture) return mCut.second;
    auto cut = std::make_shared<Bitmap>(width, height, picture->format());
    const int left = (picture->width() - width) / 2, top = (picture->height() - height) / 2;
    constexpr std::size_t pixelBytes = 4;
    for (int row = 0; row < height; ++row)
        std::memcpy(cut->bytes().data() + std::size_t(row) * cut->bytesPerRow(),
                    picture->bytes().data() + std::size_t(top + row) * picture->bytesPerRow() + std::size_t(left) * pixelBytes,
                    std::size_t(width) * pixelBytes);
    mCut = {picture, cut};
    return cut;
}

namespace {

struct SurfaceBox {
    std::shared_ptr<LiveWallpaperSurface> surface;
};

// The still of a source at the size it is drawn: a video's first frame, a scene's picture.
AnyView still(const std::optional<WallpaperSource>& source, double scale, ThumbnailCache* thumbnails) {
    if (!source || !thumbnails) return EmptyView();
    const WallpaperSource shown = *source;
    return GeometryReader([shown, scale, thumbnails](Size size) -> AnyView {
        const int pixels = int(std::ceil(std::max(size.width, size.height) * std::max(scale, 1.0)));
        const auto picture = pixels > 0 ? thumbnails->imageNow(shown, pixels) : nullptr;
        if (!picture) return EmptyView();
        return Image(picture).resizable().scaledToFill().interpolation(InterpolationQuality::high).frame(Frame::fill()).clipped();
    });
}

} // namespace

AnyView LiveWallpaperView::body(ViewContext& cx) const {
    const auto box = cx.state<std::shared_ptr<SurfaceBox>>(std::make_shared<SurfaceBox>());
    if (cx.environment().isOffscreen) return still(source, cx.environment().displayScale, thumbnails);
    auto& surface = box.get()->surface;
    if (!surface) {
        surface = std::make_shared<LiveWallpaperSurface>(host, pictureDecoder);
        if (made) made(surface);
    }
    surface->refreshWindow();
    surface->show(source);
    return HostedLayerTree{surface};
}

} // namespace tessaly
