#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/LayerTreeSurface.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tessaly::platform {
class IsolatedDecoder;
}

namespace tessaly {

class ThumbnailCache;
class WallpaperView;

// The engine's WallpaperView drawn into a view tree. The engine view is made (with a zero frame,
// showing the wanted source without animation) when the surface enters the tree, follows every
// later source with a cross-fade, plays its video only while the surface is on screen, and shows
// nothing (its player stopped and released) when the surface leaves the tree. The picture is drawn
// again only when the engine view changed: a new video frame or a step of a fade. While one slide
// fills the view, its picture (a video frame, cut to the view's shape) goes to the window as it
// is and is scaled once there. Main thread.
class LiveWallpaperSurface final : public LayerTreeSurface {
public:
    // Pictures are read with `pictureDecoder`.
    LiveWallpaperSurface(PreviewHost host, std::shared_ptr<platform::IsolatedDecoder> pictureDecoder)
        : LayerTreeSurface(std::move(host)), mPictureDecoder(std::move(pictureDecoder)) {}
    // How often the surface looks for a change while no fade runs.
    static constexpr double kRestingLooksPerSecond = 10;

    // The source to show: at once before the engine view exists, by a cross-fade after (the one
    // shown already: nothing changes, a video keeps playing where it is).
    void show(const std::optional<WallpaperSource>& source);
    // The engine view; null outside the tree.
    const std::shared_ptr<WallpaperView>& view() const { return mView; }

    void make() override;
    void dismantle() override;

protected:
    std::shared_ptr<platform::Layer> rootLayer() const override;
    bool changedSinceLastPicture() override;
    void resized(platform::Size points) override;
    void windowChanged(const std::shared_ptr<platform::Window>& window) override;
    void pausedChanged(bool paused) override;
    std::optional<double> framesPerSecond() const override;
    std::shared_ptr<const platform::Bitmap> wholePicture() const override;

private:
    std::shared_ptr<platform::IsolatedDecoder> mPictureDecoder;
    std::optional<WallpaperSource> mSource;
    std::shared_ptr<WallpaperView> mView;
    std::size_t mFingerprint = 0;
    // The last picture cut to the view's shape, and the picture it was cut from.
    mutable std::pair<std::shared_ptr<const platform::Bitmap>, std::shared_ptr<const platform::Bitmap>> mCut;
};

// A wallpaper moving in a view tree: a looping, silent video, or what the engine's wallpaper view
// shows for a picture or a scene, filling the view (aspect fill). Updated with the source it
// shows, nothing restarts; another source cross-fades in. Off screen it draws a still instead
// (a video's first frame, a scene's picture) and plays nothing.
struct LiveWallpaperView {
    std::optional<WallpaperSource> source;
    // The engine's window server and the window that paces the view.
    PreviewHost host;
    // What a picture is read with.
    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder;
    // Where the off-screen still comes from (none: off screen it draws nothing).
    ThumbnailCache* thumbnails = nullptr;
    // Told of the surface when the view makes it, for an owner that watches the engine view.
    std::function<void(const std::shared_ptr<LiveWallpaperSurface>&)> made = {};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
