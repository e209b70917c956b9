#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "TessalyEngine/Core/Float2.hpp"

#include <memory>
#include <optional>

namespace tessaly::platform {
class DrawableLayer;
class GpuDevice;
class Layer;
class PixelLayer;
class Window;
class WindowServer;
struct Event;
} // namespace tessaly::platform

namespace tessaly {

class ScreenOverlay;

// The content of a weather panel: the layer the sprites are drawn into (a GPU drawable layer, or
// a CPU pixel layer where the window server takes those for less), shown by a layer that fills
// the panel, and the mouse handling for grabbing snow and snowballs. The drawable never holds
// more than 1.5 pixels per point. Main thread only.
class OverlayView : public std::enable_shared_from_this<OverlayView> {
public:
    // Drawn by the GPU on `device`, or on the CPU when `device` is null. `server` answers the
    // main screen's scale while the view is in no window; may be null.
    OverlayView(const platform::Rect& frame, std::shared_ptr<platform::GpuDevice> device,
                std::shared_ptr<platform::WindowServer> server = nullptr);
    ~OverlayView();
    OverlayView(const OverlayView&) = delete;
    OverlayView& operator=(const OverlayView&) = delete;

    // The drawable layer the GPU renderer draws into (bgra8Unorm, at most two drawables in
    // flight); null while the view has only been drawn on the CPU.
    const std::shared_ptr<platform::DrawableLayer>& metalLayer() const { return mMetalLayer; }
    // The picture the CPU renderer draws into; null while the view has only been drawn by the GPU.
    const std::shared_ptr<platform::PixelLayer>& pixelLayer() const { return mPixelLayer; }
    bool drawsOnCpu() const { return mDrawsOnCpu; }
    // Shows the frames of the GPU layer on `device` (made on first use) or of the CPU picture
    // from now on; the other one is shrunk to a pixel.
    void drawWithGpu(const std::shared_ptr<platform::GpuDevice>& device);
    void drawOnCpu();
    // The layer that shows it, placed in the window's content.
    const std::shared_ptr<platform::Layer>& layer() const { return mLayer; }
    platform::Rect bounds() const { return {0, 0, mSize.width, mSize.height}; }

    // Where presses, drags and releases go; while it is unset the view takes no clicks.
    std::shared_ptr<ScreenOverlay> pointerTarget() const { return mPointerTarget.lock(); }
    void setPointerTarget(const std::shared_ptr<ScreenOverlay>& target) { mPointerTarget = target; }

    // Makes the view the window's content: its layer fills the window's content layer, the
    // window's events come here, and a change of the window's screen or scale resizes the
    // drawable.
    void install(const std::shared_ptr<platform::Window>& window);
    // The window the view is shown in when a host places its layer itself (the view is not the
    // window's content): the window's scale sizes the drawable, and a change of its screen
    // resizes it. Null when the view leaves its window.
    void setWindow(const std::shared_ptr<platform::Window>& window);
    void setFrameSize(platform::Size size);
    // Drawable (or picture) = the view's size at min(scale, 1.5) pixels per point, rounded up,
    // at least 1 x 1, where the scale is the window's, else the main screen's, else 2.
    void updateDrawableSize();
    // Shrinks the drawable (or picture) to 1 x 1: a panel showing nothing holds no big frames.
    void shrinkDrawable();

    // A window event: left presses, drags and releases, at their point in the view (top-left).
    void handle(const platform::Event& event);

private:
    double backingScaleFactor() const;
    Float2 pointInView(const platform::Event& event) const;

    void showContents();

    std::shared_ptr<platform::DrawableLayer> mMetalLayer;
    std::shared_ptr<platform::PixelLayer> mPixelLayer;
    bool mDrawsOnCpu = false;
    std::shared_ptr<platform::Layer> mLayer;
    std::weak_ptr<platform::WindowServer> mServer;
    std::weak_ptr<platform::Window> mWindow;
    std::weak_ptr<ScreenOverlay> mPointerTarget;
    platform::Size mSize;
    std::optional<double> mLastPointerTime; // of the last press or drag, on the event clock
    platform::Cancellable mScreenChange;
};

} // namespace tessaly
