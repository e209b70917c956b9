/*
 * Plays the weather effects over a drawn sample desktop, in three stacked layers: desktop, weather
 * and a foreground used when the weather stands behind the windows. Setters store a value, push it
 * into the scene and, where it can start something moving, wake the display link; each link frame
 * then steps the scene, collects its sprites and draws them on the CPU or the GPU. The link pauses
 * itself once an idle scene has been cleared from the screen. updateBackdrop() reads the picture
 * redrawDesktop() leaves in mDesktopPicture, so redrawing comes first where both run. Pointer
 * events roll snowballs or drag the sample window, which moves the landing surfaces too.
 */
#include "TessalyEngine/Overlay/WeatherPreviewView.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "Platform/Windowing/TrackingArea.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Core/FramePacing.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace tessaly {

using namespace platform;

namespace {

// Stands in for the elapsed time when mLastTimestamp is 0, on the first frame of a new or resumed
// link, where there is no earlier frame to measure from.
constexpr double kFirstStep = 1.0 / 60;
// Frames per second are measured over windows at least this long.
constexpr double kMeasuringWindow = 0.5;
// The sample window's title bar stays this far below the top and above the bottom.
constexpr float kTopMargin = 30;
constexpr float kBottomMargin = 60;
constexpr std::uint32_t kSampleWindowID = 1;
// A window without a screen is paced as on a 60 Hz display.
constexpr int kFallbackFramesPerSecond = 60;
// Copies of the whole picture kept for reuse: the one on show, the one before it that a redraw
// may still compare with, and the next.
constexpr std::size_t kWholeCopies = 3;

// The sample desktop of one view, drawn at `scale` pixels per point.
std::shared_ptr<const Bitmap> drawDesktop(const MockDesktopView& view, Size size, double scale) {
    // Rounded up so that a fractional size is still covered to its edge: 333 points at scale 1.5
    // are 499.5 pixels and give 500.
    const int width = int(std::ceil(size.width * scale));
    const int height = int(std::ceil(size.height * scale));
    if (width <= 0 || height <= 0) return nullptr;
    auto picture = std::make_shared<Bitmap>(width, height);
    {
        // The inner scope ends the canvas before the picture is handed out as const.
        Canvas canvas(*picture);
        canvas.scale(scale, scale);
        view.draw(canvas, size);
    }
    return picture;
}

} // namespace

// Layers are made after construction and before layout(), which sets their frames. No renderer is
// made here: makeRenderer() does that at the first frame or the first renderImage().
std::shared_ptr<WeatherPreviewView> WeatherPreviewView::make(Size size,
                                                             std::shared_ptr<WindowServer> server,
                                                             std::shared_ptr<GpuDevice> device) {
    auto view =
        std::make_shared<WeatherPreviewView>(Token{}, size, std::move(server), std::move(device));
    view->setUpLayers();
    view->layout();
    return view;
}

// The frame is in the view's own points, starting at 0, 0 and leaving out the origin the host gave
// mRoot.
platform::AccessibilityElement WeatherPreviewView::accessibilityElement() const {
    return {.label = std::string(accessibilityLabel),
            .traits = platform::AccessibilityTraits::image,
            .frame = Rect{0, 0, mSize.width, mSize.height}};
}

// The server is held weakly, so each use locks it and copes with its absence. The scene starts at
// the default logical size, which layout() replaces once the view is larger than one point each
// way.
WeatherPreviewView::WeatherPreviewView(Token, Size size, std::shared_ptr<WindowServer> server,
                                       std::shared_ptr<GpuDevice> device)
    : mServer(server), mSize(size),
      mScene(std::make_unique<WeatherScene>(MockDesktopView::kDefaultLogicalSize, kSeed)),
      mDevice(std::move(device)) {
    mDesktop.setPart(MockDesktopView::Part::all);
    mForeground.setPart(MockDesktopView::Part::foreground);
}

// Makes the renderer and the overlay on the first call only; later calls just report whether that
// worked. A second attempt would not be the same as the first, since the GPU path moves mDevice
// away. After a failure mOverlay stays null, which is how the other methods recognise a preview
// without weather.
bool WeatherPreviewView::makeRenderer() {
    if (std::exchange(mRendererTried, true)) return mOverlay != nullptr;
    const auto server = mServer.lock();
    if (SoftwareSpriteRenderer::preferred(server.get(), mDevice)) {
        mSoftware = std::make_unique<SoftwareSpriteRenderer>();
        mOverlay = std::make_shared<OverlayView>(Rect{}, nullptr, server);
    } else {
        mRenderer = SpriteRenderer::make(std::move(mDevice));
        if (!mRenderer) return false;
        mOverlay = std::make_shared<OverlayView>(Rect{}, mRenderer->device(), server);
    }
    // The overlay is made with an empty frame, so it needs the view's size, and the window if
    // there is one, before chooseDrawing() takes its layer and may draw into it.
    mOverlay->setFrameSize(mSize);
    if (const auto window = mWindow.lock()) mOverlay->setWindow(window);
    chooseDrawing();
    return true;
}

// False also while no overlay exists, so a true answer guarantees that mOverlay can be used.
bool WeatherPreviewView::drawsOnCpu() const {
    return mOverlay && mOverlay->drawsOnCpu();
}

// Picks the layer the weather is drawn into and brings the backdrop and link in line with it. Only
// a preview that started with the software renderer can change paths; one that started on the GPU
// has no mSoftware and stays there.
void WeatherPreviewView::chooseDrawing() {
    if (!mOverlay) return updateBackdrop();
    if (mSoftware) {
        const bool onCpu = mOverlay->drawsOnCpu();
        // A software preview gets a GPU renderer only when refraction is asked for. It is kept
        // when refraction is turned off again, and if it cannot be made the drawing stays on the
        // CPU, without refraction.
        if (mRefraction && !mRenderer) mRenderer = SpriteRenderer::make();
        if (mRefraction && mRenderer)
            mOverlay->drawWithGpu(mRenderer->device());
        else
            mOverlay->drawOnCpu();
        // With mClearedWhileIdle reset, an idle scene still gets one frame on the new path, so
        // that the newly attached layer does not keep an old picture.
        if (onCpu != mOverlay->drawsOnCpu()) {
            // The other path starts from a picture of its own: draw it afresh.
            mSoftware->reset();
            mClearedWhileIdle = false;
        }
    }
    if (mOverlay->drawsOnCpu())
        mOverlayLayer->setContents(mOverlay->pixelLayer());
    else
        mOverlayLayer->setContents(mOverlay->metalLayer());
    updateBackdrop();
    // On the CPU the picture is brought up to date at once; on the GPU that is left to the next
    // link frame.
    if (drawsOnCpu()) drawWeather(spritesOnShow());
    reevaluateLink();
}

// step() returns before collecting when the scene is idle, so mSprites may still hold the last
// moving frame. An idle scene therefore shows an empty span instead of those leftovers.
std::span<const Sprite> WeatherPreviewView::spritesOnShow() const {
    return mScene->isIdle() ? std::span<const Sprite>{} : std::span<const Sprite>(mSprites);
}

// Needs an overlay, and mRenderer too when it draws on the GPU. Sprites are in logical points, so
// the scene's size goes along to map them onto the layer's pixels.
void WeatherPreviewView::drawWeather(std::span<const Sprite> sprites) {
    const Float2 size = mScene->context().size;
    if (!drawsOnCpu()) return mRenderer->draw(sprites, *mOverlay->metalLayer(), size);
    const PixelLayer& layer = *mOverlay->pixelLayer();
    // The overlay changed size on its own (a screen of another scale): the desktop is no longer
    // the picture to draw over.
    if (const auto& backdrop = mSoftware->backdrop();
        backdrop && (backdrop->width() != layer.width() || backdrop->height() != layer.height()))
        mSoftware->setBackdrop(nullptr);
    mSoftware->draw(sprites, *mOverlay->pixelLayer(), size);
}

// Returns one bitmap holding the entire preview, or null when several layers have to be combined
// to show it. A hidden desktop or a visible foreground rules a single picture out.
std::shared_ptr<const Bitmap> WeatherPreviewView::wholePicture() {
    if (mDesktopLayer->isHidden() || !mForegroundLayer->isHidden()) return nullptr;
    // Nothing drawn over the desktop yet (the weather's side comes with the first frame), or
    // only the desktop redrawn under an idle weather: its own picture is the whole preview.
    if (!mOverlay || (drawsOnCpu() && mSoftware->backdrop() == mDesktopPicture && mScene->isIdle() &&
                      mClearedWhileIdle))
        return mDesktopPicture;
    // Without a backdrop the CPU layer holds the weather alone, and GPU frames are not in a bitmap
    // at all.
    if (!drawsOnCpu() || !mSoftware->backdrop()) return nullptr;
    const PixelLayer& layer = *mOverlay->pixelLayer();
    const Bitmap& pixels = layer.pixels();
    const auto sameSize = [&](const Bitmap& other) {
        return other.width() == pixels.width() && other.height() == pixels.height();
    };
    // Before the first presented frame, or after a resize that has left the backdrop at another
    // size, the pixels are not yet a whole preview.
    if (layer.presentedFrames() == 0 || !sameSize(*mSoftware->backdrop())) return nullptr;
    // Copies from before a resize can no longer be filled, so they leave the pool and free their
    // places.
    std::erase_if(mWholeCopies, [&](const auto& kept) { return !sameSize(*kept); });
    std::shared_ptr<Bitmap> copy;
    // A use count of 1 means that only the pool holds the copy, so overwriting it cannot change a
    // picture a caller still shows.
    for (const auto& kept : mWholeCopies)
        if (kept.use_count() == 1) {
            copy = kept;
            break;
        }
    // With every kept copy in use a new one is made. It joins the pool only below kWholeCopies;
    // beyond that it lives just as long as its caller holds it.
    if (!copy) {
        copy = std::make_shared<Bitmap>(pixels.width(), pixels.height());
        if (mWholeCopies.size() < kWholeCopies) mWholeCopies.push_back(copy);
    }
    // Equal width and height do not by themselves prove equal row padding, so the byte counts are
    // compared before the buffers are copied in one block.
    if (copy->bytes().size() != pixels.bytes().size()) return nullptr;
    std::memcpy(copy->bytes().data(), pixels.bytes().data(), pixels.bytes().size());
    return copy;
}

WeatherPreviewView::~WeatherPreviewView() {
    // The link's callback holds the view weakly, but the link itself has to be told to end.
    if (mLink) mLink->invalidate();
}

std::optional<Bitmap>
WeatherPreviewView::sampleDesktopImage(Size size, MockDesktopView::Image wallpaper,
                                       std::vector<MockDesktopView::Image> dockIcons,
                                       bool showsWindow, bool showsChrome) {
    return MockDesktopView::sampleDesktopImage(size, std::move(wallpaper), std::move(dockIcons),
                                               showsWindow, showsChrome);
}

// Builds the layer tree once; layout() and redrawDesktop() fill it in. Default animations are off
// so that new frames and contents show at once rather than gliding, and the layers are not opaque
// because the weather has to let the desktop through.
void WeatherPreviewView::setUpLayers() {
    const auto server = mServer.lock();
    verify(server != nullptr, "a weather preview needs the window server");
    const auto& context = server->animationContext();
    const auto makeLayer = [&](std::string name) {
        auto layer = Layer::make(context);
        layer->setAnimatesByDefault(false);
        layer->setOpaque(false);
        layer->setName(std::move(name));
        return layer;
    };
    mRoot = makeLayer("weather preview");
    mDesktopLayer = makeLayer("desktop");
    mOverlayLayer = makeLayer("weather");
    mForegroundLayer = makeLayer("foreground");
    mForegroundLayer->setHidden(true);
    // Order of adding is order of stacking: weather over the desktop, foreground over both. The
    // foreground starts hidden and is shown by setPlacement() or setShowsDesktop() for weather
    // behind the windows.
    mRoot->addSublayer(mDesktopLayer);
    mRoot->addSublayer(mOverlayLayer);
    mRoot->addSublayer(mForegroundLayer);
}

Float2 WeatherPreviewView::logicalSize() const {
    return mScene->context().size;
}

void WeatherPreviewView::setSize(Size size) {
    mSize = size;
    layout();
}

// Carries mSize into everything that depends on it: layer frames, overlay, the scene's logical
// size, the sample desktop's arrangement, landing surfaces and pictures.
void WeatherPreviewView::layout() {
    const Rect bounds{0, 0, mSize.width, mSize.height};
    const Point origin = mRoot->frame().origin(); // where the host placed the preview
    mRoot->setFrame({origin.x, origin.y, mSize.width, mSize.height});
    for (const auto& layer : {mDesktopLayer, mOverlayLayer, mForegroundLayer})
        layer->setFrame(bounds);
    if (mOverlay) mOverlay->setFrameSize(mSize);
    // Keeps the division below away from zero and the scene from collapsing; for a smaller view
    // the last logical size stays in force.
    if (mSize.width > 1 && mSize.height > 1) {
        // The logical width is fixed and the height follows the view's shape: a view of 600 by 300
        // points gets a logical height of half logicalWidth. One factor therefore converts both
        // axes, as logicalPoint() relies on.
        const Float2 logical{logicalWidth, float(mSize.height * logicalWidth / mSize.width)};
        mScene->context().size = logical;
        mDesktop.setLogicalSize(logical);
        // The desktop is arranged first, then mirrored into the foreground, so both show the
        // window and Dock in the same places, and the surfaces are built from those new
        // rectangles.
        mDesktop.layout(logical);
        mForeground.mirror(mDesktop);
        updateSurfaces();
    }
    redrawDesktop();
    updateBackdrop();
}

// Takes over the window's input: its event handler is replaced and all its existing tracking areas
// are removed. The handlers hold the view weakly, so the window does not keep it alive through
// them.
void WeatherPreviewView::install(const std::shared_ptr<Window>& window) {
    window->contentLayer()->addSublayer(mRoot);
    std::weak_ptr<WeatherPreviewView> weak = weak_from_this();
    window->setEventHandler([weak](const Event& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
    window->removeAllTrackingAreas();
    window->addTrackingArea({.rect = {0, 0, mSize.width, mSize.height},
                             .options = TrackingOptions::kMouseMoved |
                                        TrackingOptions::kActiveInKeyWindow |
                                        TrackingOptions::kInVisibleRect,
                             // Drags reach the area too; they already came as window events.
                             .handler =
                                 [weak](const Event& event) {
                                     if (event.type != EventType::mouseMoved) return;
                                     if (auto self = weak.lock()) self->handle(event);
                                 },
                             .identity = 0});
    setWindow(window);
}

// Window content coordinates (bottom-left origin) to the view's top-left points.
Point WeatherPreviewView::pointInView(const Event& event) const {
    const auto window = mWindow.lock();
    const double contentHeight = window ? window->frame().height : mSize.height;
    const Point origin = mRoot->frame().origin();
    // The vertical axis is flipped. With a content height of 400, a preview placed at y 20 and an
    // event at y 350, the point is 400 - 350 - 20 = 30 points below the view's top.
    return {event.locationInWindow.x - origin.x,
            contentHeight - event.locationInWindow.y - origin.y};
}

void WeatherPreviewView::handle(const Event& event) {
    switch (event.type) {
    case EventType::mouseMoved:
        mouseMoved(pointInView(event));
        break;
    case EventType::leftMouseDown:
        mouseDown(pointInView(event), event.timestamp);
        break;
    case EventType::leftMouseDragged:
        mouseDragged(pointInView(event), event.timestamp);
        break;
    case EventType::leftMouseUp:
        mouseUp(pointInView(event), event.timestamp);
        break;
    default:
        break;
    }
}

// Moves the preview to another window, or detaches it when given null. The old link is invalidated
// first, since it belongs to the previous window and would go on stepping the scene beside the new
// one.
void WeatherPreviewView::setWindow(const std::shared_ptr<Window>& window) {
    if (mLink) mLink->invalidate();
    mLink.reset();
    mWindow = window;
    // Drawn again only when the window's scale is not the one they were drawn at.
    if (pixelScale() != mDesktopScale || mDesktop.needsDisplay() || mForeground.needsDisplay()) redrawDesktop();
    if (mOverlay) mOverlay->setWindow(window); // and the weather's drawable
    updateBackdrop();
    // The renderer comes with the first frame; a preview known to have none asks for no frames.
    if (!window || (mRendererTried && !mOverlay)) return;
    std::weak_ptr<WeatherPreviewView> weak = weak_from_this();
    mLink = window->makeDisplayLink([weak](const DisplayLinkFrame& frame) {
        if (auto self = weak.lock()) self->step(frame);
    });
    applyFrameRate();
    // The new link's timestamps are not compared with the old one's, and even an idle scene gets
    // one frame, which makes the renderer if needed and clears the weather layer in this window.
    mLastTimestamp = 0;
    mClearedWhileIdle = false;
    reevaluateLink();
}

// Combines the cap with the fastest rate of the window's current screen. It is run again for each
// new link, as the rate is set on the link and goes with it.
void WeatherPreviewView::applyFrameRate() {
    if (!mLink) return;
    const auto window = mWindow.lock();
    const auto screen = window ? window->screen() : std::nullopt;
    const int maximum = screen ? screen->maximumFramesPerSecond : kFallbackFramesPerSecond;
    mLink->setPreferredFramesPerSecond(FramePacing::range(mFrameRateCap, maximum).preferred);
}

// Decides alone whether frames are asked for, so whatever changes one of these conditions should
// end by calling it. An idle scene keeps the link running until its clearing frame has been drawn.
void WeatherPreviewView::reevaluateLink() {
    if (!mLink) return;
    const bool noRenderer = mRendererTried && !mOverlay;
    const bool pause = mPaused || noRenderer || (mScene->isIdle() && mClearedWhileIdle);
    // Only a real change from paused to running resets the clocks. Otherwise the first step would
    // cover the whole pause, and the pause would drag down the measured frame rate.
    if (!pause && mLink->isPaused()) {
        mLastTimestamp = 0;
        mFrameWindowStart = 0;
        mFrameCount = 0;
    }
    mLink->setPaused(pause);
}

// Called after a setting or a press may have started something. If the scene is still idle and
// already cleared, the link stays paused, so setting an intensity of zero again costs no frames.
void WeatherPreviewView::wake() {
    if (!mScene->isIdle()) mClearedWhileIdle = false;
    reevaluateLink();
}

void WeatherPreviewView::step(const DisplayLinkFrame& frame) {
    // If no renderer can be made, reevaluateLink() pauses the link for good, as mOverlay stays
    // null.
    if (!makeRenderer()) return reevaluateLink();
    const auto keep = shared_from_this(); // onStrike may let the preview go
    // Frames at 10.000 and 10.016 seconds give a step of 0.016; after a reset the step is 1/60
    // whatever the timestamp.
    const double dt = mLastTimestamp == 0 ? kFirstStep : frame.timestamp - mLastTimestamp;
    mLastTimestamp = frame.timestamp;
    if (mPaused) return reevaluateLink();

    // The first idle frame draws an empty picture to remove the last sprites; reevaluateLink()
    // then finds the scene cleared and pauses the link.
    if (mScene->isIdle()) {
        mFramesPerSecond = 0;
        if (!mClearedWhileIdle) {
            drawWeather({});
            mClearedWhileIdle = true;
        }
        return reevaluateLink();
    }

    // The sprites about to be drawn will have to be cleared when the scene next falls idle.
    mClearedWhileIdle = false;
    mScene->step(float(dt));
    mScene->collectSprites(mSprites);
    drawWeather(mSprites);
    ++mFrameCount;
    if (mFrameWindowStart == 0) mFrameWindowStart = frame.timestamp;
    const double elapsed = frame.timestamp - mFrameWindowStart;
    // Each later window starts at the frame that closed the one before, with the count at 0: 30
    // further frames over 0.5 seconds give 60.
    if (elapsed >= kMeasuringWindow) {
        mFramesPerSecond = mFrameCount / elapsed;
        mFrameCount = 0;
        mFrameWindowStart = frame.timestamp;
    }
}

int WeatherPreviewView::particleCount() const {
    return mScene->particleCount();
}

// Read afresh at each call, and false once the server is gone. The effects learn of a changed
// preference only when setFireflies() or setLightningLevel() asks again.
bool WeatherPreviewView::reduceMotion() const {
    const auto server = mServer.lock();
    return server && server->accessibilityDisplayShouldReduceMotion();
}

// Glass drops, the snowman and snowballs only exist over the windows; behind them rain and
// snow fall to the bottom edge whatever the landing settings say.
void WeatherPreviewView::applyPlacementRules() {
    const bool over = mPlacement == WeatherPlacement::overWindows;
    mScene->glass().setTargetIntensity(over && mGlassDrops ? 1 : 0);
    mScene->snow().setSnowmanEnabled(over && mSnowman);
    // The snowballs are touched only on a real change. Switching them off in the middle of a roll
    // also ends the roll, so later drags do not move a ball that is no longer offered.
    if (mScene->snowballs().enabled() != (over && mSnowballs)) {
        mScene->snowballs().setEnabled(over && mSnowballs);
        if (!mScene->snowballs().enabled()) mRollingBall = false;
    }
    // Behind the windows the flags are true whatever the settings, while updateSurfaces() offers
    // nothing but the bare ground to land on.
    mScene->rain().setLandsOnWindows(!over || mRainLandsOnWindows);
    mScene->snow().setLandsOnWindows(!over || mSnowLandsOnWindows);
}

// Rebuilds the landing places from the sample desktop's current rectangles, so it has to run after
// the window or Dock has been moved, shown or hidden.
void WeatherPreviewView::updateSurfaces() {
    const Float2 size = mScene->context().size;
    if (mPlacement == WeatherPlacement::behindWindows) {
        // The sample window and Dock stand in front of the weather and catch nothing.
        mScene->setSurfaces({SurfaceBuilder::bareGround(size)});
        return;
    }
    std::vector<SurfaceBuilder::Window> tops;
    std::vector<ScreenRect> windows;
    const ScreenRect window = mDesktop.windowRect();
    if (mShowsSampleWindow) {
        windows.push_back(window);
        // A visible window is listed in windows either way, but its top is offered as a landing
        // place only if rain or snow may land there. One list serves both effects; each also has
        // its own flag from applyPlacementRules().
        if (mRainLandsOnWindows || mSnowLandsOnWindows) tops.push_back({kSampleWindowID, window});
    }
    std::optional<ScreenRect> dock;
    if (mShowsDesktopChrome) dock = mDesktop.dockRect();
    mScene->setSurfaces(SurfaceBuilder::desktop(tops, windows, dock, size));
}

// The window's scale comes first, then the main screen's, and 2 when neither is known.
double WeatherPreviewView::pixelScale() const {
    if (const auto window = mWindow.lock()) return window->backingScaleFactor();
    if (const auto server = mServer.lock())
        if (const auto main = server->mainScreen()) return main->backingScaleFactor;
    return 2;
}

// Draws both sample desktop views into their layers.
void WeatherPreviewView::redrawDesktop() {
    const double scale = pixelScale();
    // Remembered so that setWindow() can skip the redraw when the new window has the same scale.
    mDesktopScale = scale;
    // Each picture has the preview's size: one is drawn only while its layer shows, and when
    // the layer comes to show (setShowsDesktop, setPlacement).
    const auto drawn = [&](const MockDesktopView& part, const std::shared_ptr<Layer>& layer) {
        return layer->isHidden() ? nullptr : drawDesktop(part, mSize, scale);
    };
    // Becomes null while the desktop layer is hidden, which updateBackdrop() and wholePicture()
    // take to mean that there is no desktop to draw over.
    mDesktopPicture = drawn(mDesktop, mDesktopLayer);
    for (auto [layer, picture] :
         {std::pair{mDesktopLayer, mDesktopPicture}, std::pair{mForegroundLayer, drawn(mForeground, mForegroundLayer)}}) {
        layer->setContentsScale(scale);
        if (picture)
            layer->setContents(LayerContents(picture));
        else
            layer->setContents(LayerContents());
    }
    mDesktop.setNeedsDisplay(false);
    mForeground.setNeedsDisplay(false);
}

// On the CPU the weather is drawn over the back desktop where nothing stands in front of it and
// it has the weather's size: one picture then holds the whole preview. Refracting drops show the
// back desktop: it becomes the GPU renderer's backdrop whenever it may have changed.
void WeatherPreviewView::updateBackdrop() {
    if (mSoftware) {
        const auto& layer = mOverlay->pixelLayer();
        // The software renderer draws pixel over pixel, so the picture must match the layer
        // exactly; a picture of another scale or size is left to its own layer underneath.
        const bool under = mShowsDesktop && mForegroundLayer->isHidden() && mDesktopPicture &&
                           layer && mDesktopPicture->width() == layer->width() &&
                           mDesktopPicture->height() == layer->height();
        const auto before = mSoftware->backdrop();
        mSoftware->setBackdrop(under ? mDesktopPicture : nullptr);
        // The picture on show was drawn over the desktop before: draw it again now, as the next
        // frame may be long in coming (the weather idle).
        if (drawsOnCpu() && mSoftware->backdrop() != before) drawWeather(spritesOnShow());
    }
    // This part serves refraction and can apply beside the software part, as a software preview
    // may own a GPU renderer too. Without refraction or a picture the backdrop is cleared, so
    // drops do not show an outdated desktop.
    if (!mRenderer) return;
    const bool wanted = mRefraction && mShowsDesktop && mSize.width > 1 && mSize.height > 1 &&
                        mDesktopPicture && !mDesktopPicture->isEmpty();
    if (!wanted) return mRenderer->setBackdrop(nullptr);
    const Bitmap& picture = *mDesktopPicture;
    // Each call uploads the picture into a new texture rather than changing the one the renderer
    // holds. If none can be made, the backdrop becomes null.
    auto texture = mRenderer->device()->makeTexture(TextureDescriptor::texture2D(
        PixelFormat::bgra8Unorm, picture.width(), picture.height(), false));
    if (texture)
        texture->replaceRegion(GpuRegion::make2D(0, 0, picture.width(), picture.height()), 0,
                               picture.bytes().data(), picture.bytesPerRow());
    mRenderer->setBackdrop(std::move(texture));
}

// What follows a change of the sample desktop's window or Dock.
void WeatherPreviewView::desktopChanged() {
    // The foreground copies the window and Dock before either view is drawn, and the backdrop
    // comes last because it takes the new picture.
    mForeground.mirror(mDesktop);
    redrawDesktop();
    updateSurfaces();
    updateBackdrop();
}

Float2 WeatherPreviewView::logicalPoint(Point point) const {
    // A view half as wide as logicalWidth has a factor of 2, so the point (100, 40) becomes (200,
    // 80). A view without width uses 1 instead of dividing by zero.
    const double factor = mSize.width > 0 ? logicalWidth / mSize.width : 1;
    return {float(point.x * factor), float(point.y * factor)};
}

void WeatherPreviewView::mouseMoved(Point point) {
    const auto server = mServer.lock();
    if (!server) return;
    const bool grabbable = mPlacement == WeatherPlacement::overWindows &&
                           mScene->snowballs().grab(logicalPoint(point), mScene->context());
    server->setCursor(grabbable ? Cursor::openHand : Cursor::arrow);
}

void WeatherPreviewView::mouseDown(Point point, double timestamp) {
    const Float2 at = logicalPoint(point);
    // Noted before anything else, so the first drag after a press measures its time from the
    // press.
    mLastPointerTime = timestamp;
    // Snowballs come before the window: a press that takes hold of one returns here and does not
    // also start dragging the window beneath it.
    if (mPlacement == WeatherPlacement::overWindows &&
        mScene->snowballs().press(at, mScene->context())) {
        mRollingBall = true;
        if (const auto server = mServer.lock()) server->setCursor(Cursor::closedHand);
        wake();
        return;
    }
    const ScreenRect window = mDesktop.windowRect();
    // Edges count as inside. The distance from the window's corner to the pointer is kept, so the
    // window does not jump to the pointer at the first drag.
    if (mShowsSampleWindow && at.x >= window.x && at.x <= window.maxX() && at.y >= window.y &&
        at.y <= window.maxY())
        mDragOffset = Float2{at.x - window.x, at.y - window.y};
}

void WeatherPreviewView::mouseDragged(Point point, double timestamp) {
    const Float2 at = logicalPoint(point);
    if (mRollingBall) {
        // The time since the last pointer event, so a throw leaves at the pointer's real speed.
        const float dt = float(timestamp - mLastPointerTime);
        mLastPointerTime = timestamp;
        mScene->snowballs().move(at, dt, mScene->context());
        return;
    }
    mLastPointerTime = timestamp;
    if (!mDragOffset) return;
    const Float2 logical = mScene->context().size;
    ScreenRect window = mDesktop.windowRect();
    // At least kKeptVisible points of the window stay within reach on either side: its left edge
    // runs from kKeptVisible minus its width to the logical width minus kKeptVisible.
    window.x = std::min(std::max(at.x - mDragOffset->x, kKeptVisible - window.width),
                        logical.x - kKeptVisible);
    // With a logical height of 600, a top edge at 10 becomes 30 and one at 580 becomes 540. The
    // lower limit is applied last and wins in a very low view: at a height of 80 the result is 20.
    window.y = std::min(std::max(at.y - mDragOffset->y, kTopMargin), logical.y - kBottomMargin);
    mDesktop.setWindowPlaced(true);
    mDesktop.setWindowRect(window);
    // Everything drawn or derived from the window follows each drag event: the foreground, both
    // pictures, the backdrop and the landing surfaces.
    mForeground.mirror(mDesktop);
    redrawDesktop();
    updateBackdrop();
    updateSurfaces();
}

void WeatherPreviewView::mouseUp(Point, double timestamp) {
    mLastPointerTime = timestamp;
    if (mRollingBall) {
        mScene->snowballs().release(mScene->context());
        mRollingBall = false;
        // The pointer is still where the ball was let go, so it shows the open hand until the next
        // move decides again.
        if (const auto server = mServer.lock()) server->setCursor(Cursor::openHand);
    }
    mDragOffset.reset();
    updateBackdrop();
}

// Draws the present moment into a new bitmap, back to front like the layers, without stepping the
// scene. It works without a window, and makes the renderer if no frame has done so yet.
std::optional<Bitmap> WeatherPreviewView::renderImage(double scale) {
    // Rounded down here, unlike the desktop's own picture: 333 points at scale 1.5 give 499
    // pixels. A result under one pixel each way gives no image.
    const int width = int(std::floor(mSize.width * scale));
    const int height = int(std::floor(mSize.height * scale));
    if (width < 1 || height < 1) return std::nullopt;
    Bitmap picture(width, height);
    Canvas canvas(picture);
    canvas.scale(scale, scale);
    const Rect bounds{0, 0, mSize.width, mSize.height};
    if (!mDesktopLayer->isHidden()) mDesktop.draw(canvas, mSize);
    // Without a renderer the image still holds the desktop, just no weather.
    if (makeRenderer()) {
        mScene->collectSprites(mSprites);
        const Float2 logical = mScene->context().size;
        // Pixels per logical point: an image 1000 pixels wide of a scene 500 wide gives 2.
        const float pixels = float(width / double(logical.x));
        const ClearColor clear{0, 0, 0, 0};
        // An existing GPU renderer is used even if the view itself draws on the CPU at the moment.
        const auto weather =
            mRenderer ? mRenderer->renderImage(mSprites, logical, pixels, clear)
                      : SoftwareSpriteRenderer::renderImage(mSprites, logical, pixels, clear);
        if (weather) canvas.drawBitmap(*weather, bounds);
    }
    if (!mForegroundLayer->isHidden()) mForeground.draw(canvas, mSize);
    return picture;
}

// The pattern of the intensity setters: keep the value, pass it to the effect as a target, then
// wake the link, which may be paused over an idle scene.
void WeatherPreviewView::setRain(float value) {
    mRain = value;
    mScene->rain().setTargetIntensity(value);
    wake();
}

void WeatherPreviewView::setSnow(float value) {
    mSnow = value;
    mScene->snow().setTargetIntensity(value);
    wake();
}

void WeatherPreviewView::setFireflies(float value) {
    mFireflies = value;
    mScene->fireflies().setTargetIntensity(value);
    mScene->fireflies().setCalm(reduceMotion());
    wake();
}

// Does not wake the link: the new strength sits in the scene's context until frames run.
void WeatherPreviewView::setWind(float value) {
    mWind = value;
    mScene->context().wind.strength = value;
}

void WeatherPreviewView::setRainLandsOnWindows(bool value) {
    mRainLandsOnWindows = value;
    // Both calls are needed: the first sets the effect's own flag, the second adds or removes the
    // window's top, which depends on the rain and snow settings together.
    applyPlacementRules();
    updateSurfaces();
}

void WeatherPreviewView::setSnowLandsOnWindows(bool value) {
    mSnowLandsOnWindows = value;
    applyPlacementRules();
    updateSurfaces();
}

void WeatherPreviewView::setRainKind(RainKind value) {
    mRainKind = value;
    mScene->rain().setKind(value);
}

void WeatherPreviewView::setLightningLevel(LightningLevel value) {
    mLightningLevel = value;
    mScene->lightning().setLevel(value);
    mScene->lightning().setCalm(reduceMotion());
    wake();
}

void WeatherPreviewView::setOnStrike(std::function<void(const StrikeEvent&)> callback) {
    mOnStrike = std::move(callback);
    mScene->lightning().onStrike = mOnStrike;
}

void WeatherPreviewView::setGlassDrops(bool value) {
    mGlassDrops = value;
    applyPlacementRules();
    wake();
}

void WeatherPreviewView::setSnowman(bool value) {
    mSnowman = value;
    applyPlacementRules();
    wake();
}

void WeatherPreviewView::setPlacement(WeatherPlacement value) {
    if (value == mPlacement) return;
    mPlacement = value;
    const bool over = value == WeatherPlacement::overWindows;
    // Visibility and parts are set before redrawDesktop(), which draws only visible layers and
    // only the parts chosen. Over the windows a single view draws everything; behind them it is
    // split into background and foreground.
    mForegroundLayer->setHidden(over || !mShowsDesktop);
    mDesktop.setPart(over ? MockDesktopView::Part::all : MockDesktopView::Part::background);
    redrawDesktop();
    // The snow piles gathered on the old placement's surfaces, which updateSurfaces() is about to
    // replace, so they start again empty.
    mScene->context().piles = SnowPiles{};
    applyPlacementRules();
    updateSurfaces();
    wake();
}

void WeatherPreviewView::setFrameRateCap(std::optional<int> value) {
    if (value == mFrameRateCap) return;
    mFrameRateCap = value;
    applyFrameRate();
}

void WeatherPreviewView::setSnowballs(bool value) {
    mSnowballs = value;
    applyPlacementRules();
}

void WeatherPreviewView::setRefraction(bool value) {
    mRefraction = value;
    mScene->glass().setRefraction(value);
    // Refraction may need the other drawing path, and the GPU backdrop is present only while it is
    // on; chooseDrawing() settles both.
    chooseDrawing();
}

void WeatherPreviewView::setRainDropSize(float value) {
    mRainDropSize = value;
    mScene->rain().setDropSize(value);
}

void WeatherPreviewView::setWallpaper(MockDesktopView::Image wallpaper) {
    if (wallpaper == mWallpaper) return;
    mWallpaper = wallpaper;
    mDesktop.setWallpaper(std::move(wallpaper));
    redrawDesktop();
    updateBackdrop();
}

void WeatherPreviewView::setShowsSampleWindow(bool value) {
    if (value == mShowsSampleWindow) return;
    mShowsSampleWindow = value;
    mDesktop.setShowsWindow(value);
    desktopChanged();
}

void WeatherPreviewView::setShowsDesktopChrome(bool value) {
    if (value == mShowsDesktopChrome) return;
    mShowsDesktopChrome = value;
    mDesktop.setShowsChrome(value);
    desktopChanged();
}

void WeatherPreviewView::setDockIcons(std::vector<MockDesktopView::Image> icons) {
    if (icons == mDockIcons) return; // element by element: the same picture objects
    mDockIcons = icons;
    mDesktop.setDockIcons(std::move(icons));
    // New icons call for the desktop to be arranged again; layout() does that and also renews the
    // foreground, surfaces and pictures from the result.
    layout();
}

void WeatherPreviewView::setShowsDesktop(bool value) {
    if (value == mShowsDesktop) return;
    mShowsDesktop = value;
    mDesktopLayer->setHidden(!value);
    mForegroundLayer->setHidden(!(value && mPlacement == WeatherPlacement::behindWindows));
    // Hiding the desktop also turns the sample window and Dock off, so nothing lands on things
    // that cannot be seen. Showing it again does not bring them back: the caller has to set both.
    if (!value) {
        setShowsSampleWindow(false);
        setShowsDesktopChrome(false);
    }
    redrawDesktop();
    updateBackdrop();
}

void WeatherPreviewView::setPaused(bool value) {
    if (value == mPaused) return;
    mPaused = value;
    // No frames will be measured while paused, so the last rate is not left standing. On resuming,
    // reevaluateLink() restarts the clocks and the scene goes on from where it stopped.
    if (value) mFramesPerSecond = 0;
    reevaluateLink();
}

} // namespace tessaly
