#pragma once

#include "Platform/UI/Hosted.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace tessaly::platform {
class DisplayLink;
class Layer;
class Window;
} // namespace tessaly::platform

namespace tessaly {

// An engine view that draws into layers (the weather preview, the live sky), shown inside a view
// tree: its layer tree is drawn into the surface's picture, again only after a frame of the
// showing window's display link finds that it changed, and the tree is told to redraw then
// (`setNeedsDisplay`). The link runs only while the surface is on screen. Main thread only.
class LayerTreeSurface : public platform::HostedSurface, public std::enable_shared_from_this<LayerTreeSurface> {
public:
    explicit LayerTreeSurface(PreviewHost host) : mHost(std::move(host)) {}
    ~LayerTreeSurface() override;

    // Called when the picture changed and the tree should draw it again.
    void setNeedsDisplayHandler(std::function<void()> handler) { mNeedsDisplay = std::move(handler); }

    void update(platform::Size points, double pixelsPerPoint) override;
    void setPaused(bool paused) override;
    void dismantle() override;
    std::shared_ptr<const platform::Bitmap> contents() const override;

    // Draws the picture again at the next frame.
    void invalidate();
    // Looks for the showing window again (it may only exist after the tree was first built).
    void refreshWindow() {
        if (!mPaused) attach();
    }
    const PreviewHost& host() const { return mHost; }
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    bool isPaused() const { return mPaused; }
    platform::Size size() const { return mSize; }
    double scale() const { return mScale; }

    // A fingerprint of what a layer tree shows now: each layer's contents, place, opacity, fade
    // and visibility. Equal fingerprints draw the same picture (drawable contents aside, whose
    // frames change in place).
    static std::size_t fingerprint(const platform::Layer& layer);

protected:
    // The layer tree to draw, in the surface's points.
    virtual std::shared_ptr<platform::Layer> rootLayer() const = 0;
    // Whether the tree may look different than at the last picture (checked once a frame).
    virtual bool changedSinceLastPicture() = 0;
    // The engine view's own reactions.
    virtual void resized(platform::Size points) = 0;
    virtual void windowChanged(const std::shared_ptr<platform::Window>&) {}
    virtual void pausedChanged(bool) {}
    // How often to look for changes: the engine view's own pace (none: the screen's).
    virtual std::optional<double> framesPerSecond() const { return std::nullopt; }
    // A picture the engine view holds already that looks like the whole tree (one opaque layer
    // filling it): shown as it is, instead of drawing the tree into a picture of its own.
    virtual std::shared_ptr<const platform::Bitmap> wholePicture() const { return nullptr; }

private:
    void frame();
    void attach();
    void pace();

    PreviewHost mHost;
    std::weak_ptr<platform::Window> mWindow;
    std::shared_ptr<platform::DisplayLink> mLink;
    std::function<void()> mNeedsDisplay;
    platform::Size mSize;
    double mScale = 1;
    bool mPaused = true;
    mutable bool mDirty = true;
    std::optional<double> mLinkRate;
    mutable std::shared_ptr<const platform::Bitmap> mPicture;
};

// Shows a surface and redraws it when its picture changes: only this view's node rebuilds then,
// not the view that feeds the engine view its settings.
struct HostedLayerTree {
    std::shared_ptr<LayerTreeSurface> surface;

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const HostedLayerTree&) const = default;
};

} // namespace tessaly
