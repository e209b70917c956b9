#include "TessalyEngine/Overlay/ScreenOverlay.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowLevel.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Core/FramePacing.hpp"
#include "TessalyEngine/Core/SnowPiles.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Overlay/OverlayView.hpp"
#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

namespace tessaly {

using namespace platform;

namespace {

// Where a press can take hold of something, in whole top-left points: around every ball that is
// not falling, and over each run of snow deep enough to scoop (with the margin above it that
// `Snowballs::grab` allows). Slightly generous, never smaller than what `grab` answers for.
std::vector<Rect> grabAreas(const Snowballs& snowballs, const WeatherContext& context) {
    std::vector<Rect> areas;
    const auto add = [&](float x0, float y0, float x1, float y1) {
        const double left = std::floor(x0), top = std::floor(y0);
        areas.push_back({left, top, std::ceil(x1) - left, std::ceil(y1) - top});
    };
    for (const auto& ball : snowballs.balls()) {
        if (std::holds_alternative<Snowballs::Falling>(ball.state)) continue;
        const float r = ball.radius + 3;
        add(ball.center.x - r, ball.center.y - r, ball.center.x + r, ball.center.y + r);
    }
    constexpr float step = SnowPiles::columnWidth;
    for (const Surface& surface : context.surfaces) {
        if (context.piles.top(surface) < 2.5f) continue;
        std::optional<float> runStart;
        float runEnd = 0, runHeight = 0;
        for (float x = surface.x0; x <= surface.x1 + step; x += step) {
            const float sample = std::min(x, surface.x1);
            const float h = x <= surface.x1 && !surface.isHidden(sample) ? context.piles.height(surface, sample) : 0;
            if (h >= 2.5f) {
                if (!runStart) runStart = std::max(surface.x0, sample - step), runHeight = 0;
                runEnd = std::min(surface.x1, sample + step);
                runHeight = std::max(runHeight, h);
            } else if (runStart) {
                add(*runStart, surface.y - runHeight - 4, runEnd, surface.y + 1);
                runStart.reset();
            }
        }
    }
    return areas;
}

constexpr double kFirstStep = 1.0 / 60;

struct PanelStacking {
    std::int32_t level;
    std::uint32_t collectionBehavior;
};

// Behind the windows the panel stands just over tessaly's own sky and wallpaper windows. An
// opaque panel (no compositing manager) hides them, so it draws what they show under its weather
// (the window server counts them as the desktop's picture: see WindowServer::desktopBackground).
PanelStacking stacking(WeatherPlacement placement) {
    using namespace CollectionBehavior;
    if (placement == WeatherPlacement::overWindows)
        return {ScreenOverlay::kOverWindowsLevel,
                kCanJoinAllSpaces | kStationary | kIgnoresCycle | kFullScreenAuxiliary};
    return {WindowLevel::kDesktop + 1, kCanJoinAllSpaces | kStationary | kIgnoresCycle};
}

} // namespace

std::shared_ptr<ScreenOverlay> ScreenOverlay::make(std::shared_ptr<WindowServer> server,
                                                   const Screen& screen, std::uint64_t seed,
                                                   std::shared_ptr<GpuDevice> device,
                                                   WeatherPlacement placement,
                                                   std::shared_ptr<const Bitmap> backdrop) {
    std::shared_ptr<SpriteRenderer> renderer;
    if (!SoftwareSpriteRenderer::preferred(server.get(), device)) {
        renderer = SpriteRenderer::make(device);
        if (!renderer) return nullptr;
    }
    auto overlay = std::make_shared<ScreenOverlay>(std::move(server), screen, seed,
                                                   std::move(renderer), std::move(device));
    overlay->mPlacement = placement;
    if (backdrop) overlay->setDesktopBackdrop(std::move(backdrop));
    overlay->setUpWindow();
    overlay->setUpLink();
    return overlay;
}

ScreenOverlay::ScreenOverlay(std::shared_ptr<WindowServer> server, const Screen& screen,
                             std::uint64_t seed, std::shared_ptr<SpriteRenderer> renderer,
                             std::shared_ptr<GpuDevice> device)
    : mServer(server), mScreen(screen), mLayoutKey(ScreenLayoutKey::of(screen)),
      mRenderer(std::move(renderer)),
      mSoftware(mRenderer ? nullptr : std::make_unique<SoftwareSpriteRenderer>()),
      mDevice(std::move(device)),
      mScene(std::make_unique<WeatherScene>(
          Float2{float(screen.frame.width), float(screen.frame.height)}, seed)),
      mView(std::make_shared<OverlayView>(Rect{0, 0, screen.frame.width, screen.frame.height},
                                          mRenderer ? mRenderer->device() : nullptr, server)) {}

bool ScreenOverlay::drawsOnCpu() const {
    return mView->drawsOnCpu();
}

void ScreenOverlay::drawFrame(std::span<const Sprite> sprites) {
    if (mView->drawsOnCpu())
        mSoftware->draw(sprites, *mView->pixelLayer(), mScene->context().size);
    else
        mRenderer->draw(sprites, *mView->metalLayer(), mScene->context().size);
}

ScreenOverlay::~ScreenOverlay() {
    if (mLink) mLink->invalidate();
}

void ScreenOverlay::setUpWindow() {
    mWindow = std::make_shared<Window>(mServer.lock(), mScreen.frame,
                                       WindowStyle::kNonactivatingPanel, WindowKind::panel);
    mWindow->setBecomesKeyOnlyIfNeeded(true);
    mWindow->setOpaque(false);
    mWindow->setBackgroundColor(Color::clear());
    mWindow->setHasShadow(false);
    mWindow->setIgnoresMouseEvents(true);
    mWindow->setReleasedWhenClosed(false);
    setPlacement(mPlacement);
    mView->install(mWindow);
    mView->setPointerTarget(shared_from_this());
    mWindow->setFrame(mScreen.frame, false);
    // Without weather yet the panel stays off the screen with a 1 x 1 drawable, as an idle one
    // does, until a frame draws weather: shown, its first frame would be a screen-sized clear
    // picture made and sent while the application starts.
    if (mScene->isIdle()) {
        mView->shrinkDrawable();
        mShrunk = true;
        return;
    }
    mWindow->orderFrontRegardless();
}

void ScreenOverlay::setUpLink() {
    auto server = mServer.lock();
    if (!server) return;
    std::weak_ptr<ScreenOverlay> weak = weak_from_this();
    mLink = server->makeDisplayLink(mScreen, [weak](const DisplayLinkFrame& frame) {
        if (auto self = weak.lock()) self->tick(frame);
    });
    applyFrameRate();
}

void ScreenOverlay::applyFrameRate() {
    if (!mLink) return;
    const auto range = FramePacing::range(mFrameRateCap, mScreen.maximumFramesPerSecond);
    mLink->setPreferredFramesPerSecond(range.preferred);
}

Point ScreenOverlay::origin() const {
    double primaryHeight = mScreen.frame.height;
    if (auto server = mServer.lock()) {
        const auto screens = server->screens();
        if (!screens.empty()) primaryHeight = screens.front().frame.height;
    }
    return {mScreen.frame.minX(), primaryHeight - mScreen.frame.maxY()};
}

void ScreenOverlay::setRefraction(bool refraction) {
    mRefraction = refraction;
    if (mSoftware) {
        // Refracting drops need the GPU: it draws them while refraction is on.
        if (refraction && !mRenderer) mRenderer = SpriteRenderer::make(mDevice);
        const bool onCpu = mView->drawsOnCpu();
        if (refraction && mRenderer) {
            mView->drawWithGpu(mRenderer->device());
        } else if (!mView->drawsOnCpu()) {
            mView->drawOnCpu();
            mSoftware->reset();
        }
        // Only a switch of drawing gives the view a drawable of full size again (which an idle
        // overlay then clears once more); applying the same choice leaves a shrunk one shrunk,
        // to be grown by the next frame that draws.
        if (onCpu != mView->drawsOnCpu()) {
            mClearedWhileIdle = false;
            mShrunk = false;
        }
    }
    updateCapture();
}

void ScreenOverlay::setPlacement(WeatherPlacement placement) {
    mPlacement = placement;
    if (!mWindow) return;
    const auto panel = stacking(placement);
    mWindow->setLevel(panel.level);
    mWindow->setCollectionBehavior(panel.collectionBehavior);
}

void ScreenOverlay::setDesktopBackdrop(std::shared_ptr<const Bitmap> backdrop) {
    mHasBackdrop = backdrop != nullptr;
    if (backdrop && !mSoftware) {
        mSoftware = std::make_unique<SoftwareSpriteRenderer>();
        mSoftwareForBackdrop = true;
    }
    if (!mSoftware) return;
    mSoftware->setBackdrop(std::move(backdrop));
    if (mHasBackdrop) {
        if (!mView->drawsOnCpu()) mView->drawOnCpu();
    } else if (mSoftwareForBackdrop && mRenderer) {
        mView->drawWithGpu(mRenderer->device());
        mSoftware.reset();
        mSoftwareForBackdrop = false;
    }
}

void ScreenOverlay::setFrameRateCap(std::optional<int> cap) {
    if (cap == mFrameRateCap) return;
    mFrameRateCap = cap;
    applyFrameRate();
}

void ScreenOverlay::setIgnoresMouse(bool ignores) {
    if (mWindow && mWindow->ignoresMouseEvents() != ignores)
        mWindow->setIgnoresMouseEvents(ignores);
}

void ScreenOverlay::pointerDown(Float2 point) {
    mHolding = mScene->snowballs().press(point, mScene->context());
    if (mHolding)
        if (auto server = mServer.lock()) server->setCursor(Cursor::closedHand);
    mClearedWhileIdle = false;
}

void ScreenOverlay::tick(const DisplayLinkFrame& frame) {
    const auto keep = shared_from_this(); // onActivityChange may let the overlay go
    const double dt = mLastTimestamp != 0 ? frame.timestamp - mLastTimestamp : kFirstStep;
    mLastTimestamp = frame.timestamp;

    if (mScene->isIdle()) {
        setIgnoresMouse(true);
        if (!mClearedWhileIdle) {
            // One transparent 1 x 1 frame: the panel shows nothing and holds no big drawables.
            mView->shrinkDrawable();
            drawFrame({});
            mClearedWhileIdle = true;
            // No weather runs: the panel leaves the screen, so nothing of ours lies over the
            // desktop (through XWayland even a clear window takes the pointer).
            if (mWindow) mWindow->orderOut();
            mShrunk = true;
        }
        if (mLink) mLink->setPaused(true);
        if (onActivityChange) onActivityChange();
        return;
    }

    // A drawable shrunk while idle grows back with the first frame that draws, whatever cleared
    // the idle mark since (a setting applied, a press).
    if (mShrunk) {
        mView->updateDrawableSize();
        applyFrameRate();
        mShrunk = false;
    }
    // A frame that draws weather shows the panel, which waits off the screen while no weather
    // runs (a switch of drawing may have grown its drawable before this frame).
    if (mWindow && !mWindow->isVisible()) mWindow->orderFrontRegardless();
    mClearedWhileIdle = false;
    updatePointerCapture();
    mDryFor = mScene->glass().drops().empty() ? mDryFor + dt : 0;
    updateCapture();
    mScene->step(float(dt));
    mScene->collectSprites(mSprites);
    drawFrame(mSprites);
}

// The panel lets the pointer through unless it is over something that can be grabbed.
void ScreenOverlay::updatePointerCapture() {
    auto& snowballs = mScene->snowballs();
    if (!snowballs.enabled() || mPlacement != WeatherPlacement::overWindows) {
        setIgnoresMouse(true);
        return;
    }
    const auto server = mServer.lock();
    if (!server) return;
    const Point global = server->mouseLocation();
    const Float2 point{float(global.x - mScreen.frame.minX()),
                       float(mScreen.frame.maxY() - global.y)};
    std::optional<Snowballs::Grab> grab;
    bool takesMouse = false;
    if (mHolding) {
        grab = Snowballs::Grab::ball;
        takesMouse = true;
    } else {
        grab = snowballs.grab(point, mScene->context());
        takesMouse = grab.has_value();
    }
    // While it takes the mouse, it does so only where something can be grabbed (anywhere while
    // dragging), so clicks elsewhere still reach the windows below before the next tick.
    if (mWindow && takesMouse)
        mWindow->setMouseAreas(mHolding ? std::nullopt
                                        : std::optional<std::vector<Rect>>(grabAreas(snowballs, mScene->context())));
    setIgnoresMouse(!takesMouse);
    if (grab == mLastGrab) return;
    if (takesMouse)
        server->setCursor(mHolding ? Cursor::closedHand : Cursor::openHand);
    else if (mLastGrab)
        server->setCursor(Cursor::arrow);
    mLastGrab = grab;
}

// The screen is captured only while drops need it, and for a few seconds after the last one
// dried; without a capture, lens drops fall back to their faint look.
void ScreenOverlay::updateCapture() {
    if (mRefraction && mDryFor < kDryCaptureSeconds && mRenderer) {
        if (!mCapture && mScreen.displayID && mCaptureMaker) {
            mCapture = mCaptureMaker(*mScreen.displayID, mRenderer->device());
            if (mCapture) {
                std::weak_ptr<ScreenOverlay> weak = weak_from_this();
                mCapture->onFrame = [weak](const std::shared_ptr<Texture>& texture) {
                    auto self = weak.lock();
                    if (self && self->mRefraction) self->mRenderer->setBackdrop(texture);
                };
            }
        }
        if (mScene->glass().drops().empty()) return; // a running capture keeps running
        if (mCapture) mCapture->start();
        return;
    }
    if (mCapture && mCapture->isActive()) {
        mCapture->stop();
        if (mRenderer) mRenderer->setBackdrop(nullptr);
    } else if (mRenderer && mRenderer->backdrop()) {
        if (mCapture) mCapture->stop();
        mRenderer->setBackdrop(nullptr);
    }
}

void ScreenOverlay::retire() {
    if (mCapture) mCapture->stop();
    if (mLink) {
        mLink->invalidate();
        mLink.reset();
    }
    if (mWindow) mWindow->orderOut();
}

} // namespace tessaly
