#include "TessalyEngine/Overlay/OverlayView.hpp"

#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/ScreenOverlay.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace platform;

namespace {
// Weather drawn at more than this many pixels per point costs more than it shows.
constexpr double kMaximumPixelsPerPoint = 1.5;
// The time step of the first drag after a press whose time is unknown: drags come at about the
// display's rate.
constexpr float kDragStep = 1.0f / 60;
} // namespace

OverlayView::OverlayView(const Rect& frame, std::shared_ptr<GpuDevice> device,
                         std::shared_ptr<WindowServer> server)
    : mServer(server), mSize(frame.size()) {
    if (device)
        mMetalLayer = DrawableLayer::make(std::move(device), PixelFormat::bgra8Unorm);
    else
        mPixelLayer = PixelLayer::make();
    mDrawsOnCpu = !mMetalLayer;
    updateDrawableSize();
}

void OverlayView::drawWithGpu(const std::shared_ptr<GpuDevice>& device) {
    if (!mDrawsOnCpu) return;
    if (!mMetalLayer) mMetalLayer = DrawableLayer::make(device, PixelFormat::bgra8Unorm);
    mDrawsOnCpu = false;
    if (mPixelLayer) mPixelLayer->setSize(1, 1);
    updateDrawableSize();
    showContents();
}

void OverlayView::drawOnCpu() {
    if (mDrawsOnCpu) return;
    if (!mPixelLayer) mPixelLayer = PixelLayer::make();
    mDrawsOnCpu = true;
    if (mMetalLayer) mMetalLayer->setDrawableSize(1, 1);
    updateDrawableSize();
    showContents();
}

void OverlayView::showContents() {
    if (!mLayer) return;
    if (mDrawsOnCpu)
        mLayer->setContents(mPixelLayer);
    else
        mLayer->setContents(mMetalLayer);
}

OverlayView::~OverlayView() = default;

void OverlayView::install(const std::shared_ptr<Window>& window) {
    const auto& content = window->contentLayer();
    mLayer = Layer::make(content->context());
    mLayer->setAnimatesByDefault(false);
    mLayer->setOpaque(false);
    mLayer->setFrame(bounds());
    showContents();
    content->addSublayer(mLayer);
    std::weak_ptr<OverlayView> weak = weak_from_this();
    window->setEventHandler([weak](const Event& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    setWindow(window);
}

void OverlayView::setWindow(const std::shared_ptr<Window>& window) {
    mWindow = window;
    mScreenChange = {};
    if (window) {
        std::weak_ptr<OverlayView> weak = weak_from_this();
        mScreenChange = window->screenChanged().sink([weak](auto) {
            if (auto self = weak.lock()) self->updateDrawableSize();
        });
    }
    updateDrawableSize();
}

void OverlayView::setFrameSize(Size size) {
    mSize = size;
    if (mLayer) mLayer->setFrame(bounds());
    updateDrawableSize();
}

double OverlayView::backingScaleFactor() const {
    if (auto window = mWindow.lock()) return window->backingScaleFactor();
    if (auto server = mServer.lock())
        if (auto main = server->mainScreen()) return main->backingScaleFactor;
    return 2;
}

void OverlayView::updateDrawableSize() {
    const double scale = std::min(backingScaleFactor(), kMaximumPixelsPerPoint);
    if (mLayer) mLayer->setContentsScale(scale);
    // Rounded up, as the host's pictures of the view are: a view of a fraction of a pixel more
    // gets a drawable of the same size as those, so they can be shown pixel for pixel.
    const int width = int(std::max(std::ceil(scale * mSize.width), 1.0));
    const int height = int(std::max(std::ceil(scale * mSize.height), 1.0));
    if (mDrawsOnCpu)
        mPixelLayer->setSize(width, height);
    else
        mMetalLayer->setDrawableSize(width, height);
}

void OverlayView::shrinkDrawable() {
    if (mDrawsOnCpu)
        mPixelLayer->setSize(1, 1);
    else
        mMetalLayer->setDrawableSize(1, 1);
}

Float2 OverlayView::pointInView(const Event& event) const {
    return {float(event.locationInWindow.x), float(mSize.height - event.locationInWindow.y)};
}

void OverlayView::handle(const Event& event) {
    const auto target = mPointerTarget.lock();
    if (!target) return;
    auto& scene = target->scene();
    switch (event.type) {
    case EventType::leftMouseDown:
        mLastPointerTime = event.timestamp;
        target->pointerDown(pointInView(event));
        break;
    case EventType::leftMouseDragged: {
        // The real time since the last pointer event, so a thrown ball leaves at the pointer's
        // speed however often the drags arrive.
        const float dt = mLastPointerTime ? float(event.timestamp - *mLastPointerTime) : kDragStep;
        mLastPointerTime = event.timestamp;
        if (target->holding()) scene.snowballs().move(pointInView(event), dt, scene.context());
        break;
    }
    case EventType::leftMouseUp:
        mLastPointerTime.reset();
        if (target->holding()) {
            scene.snowballs().release(scene.context());
            target->setHolding(false);
            target->setLastGrab(std::nullopt);
            // Nothing is held any more; with no grab remembered, the next tick would not
            // notice that the closed hand is still showing over empty space.
            if (auto server = mServer.lock()) server->setCursor(Cursor::arrow);
        }
        break;
    default:
        break;
    }
}

} // namespace tessaly
