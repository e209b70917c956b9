#include "TessalyEngine/Scenes/NativeSceneView.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/PipelineCompilation.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/SharedSurface.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Windowing/AnimationContext.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "Platform/Windowing/Layer.hpp"
#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>

namespace tessaly {

using platform::PixelFormat;

namespace {

constexpr PixelFormat kColourFormat = PixelFormat::bgra8Unorm_srgb;
constexpr PixelFormat kDepthFormat = PixelFormat::depth32Float;
// Without a running loop, a held-back first frame is tried again this often.
constexpr double kFirstPictureRetry = 0.25;
constexpr double kShortestWake = 0.05;
constexpr double kTimerLeeway = 0.002;
// The snapshot kept on show while a paused view has given up its GPU memory.
constexpr int kReleasedSnapshotWidth = 480;
// How many frames back a target's picture may be brought up to date by drawing only where the
// frames since differ (a view keeps up to three targets); the places drawn are joined when the
// pixels between two cost less than another pass over a place, and there are at most so many.
constexpr std::size_t kKeptChanges = 4;
constexpr long kPlaceCost = 48 * 48;
constexpr std::size_t kMostPlaces = 12;

// One command queue on the process's device, made on first use.
std::shared_ptr<platform::CommandQueue>
sharedQueue(const std::shared_ptr<platform::GpuDevice>& device) {
    static std::weak_ptr<platform::GpuDevice> owner;
    static std::shared_ptr<platform::CommandQueue> queue;
    if (!queue || owner.lock() != device) {
        queue = device->makeCommandQueue();
        owner = device;
    }
    return queue;
}

// How many views host each scene (by instanceID). A host may move a running scene into a new view
// before the old one goes; the scene's renderer state is freed only with its last view.
std::unordered_map<std::uint64_t, int>& hostsOfScenes() {
    static std::unordered_map<std::uint64_t, int> hosts;
    return hosts;
}

} // namespace

namespace ScenePresentation {

bool shows(bool alreadyShowing, bool complete, double waited) {
    return alreadyShowing || complete || waited >= patience;
}

} // namespace ScenePresentation

std::shared_ptr<NativeSceneView>
NativeSceneView::make(std::shared_ptr<InteractiveScene> scene, const SceneType& type,
                      platform::Rect frame, int sampleCount, platform::MainLoop& loop,
                      platform::NotificationCenter& notifications,
                      std::span<const SceneRendererRow> renderers) {
    platform::verify(scene != nullptr, "a scene view needs a scene");
    auto device = platform::GpuDevice::systemDefault();
    if (!device) return nullptr;
    auto queue = sharedQueue(device);
    if (!queue) return nullptr;

    const bool software = SceneRenderPlan::isSoftwareRasteriser(device->name());
    const int requested = SceneRenderPlan::sampleCount(type, sampleCount, software);
    const int samples = device->supportsSampleCount(requested) ? requested : 1;
    // The renderer's shaders compile off the main thread: the first frames wait for them, the
    // main loop does not.
    auto renderer = NativeSceneRenderers::make(renderers, *scene, device, kColourFormat,
                                               kDepthFormat, samples,
                                               NativeSceneRenderers::PipelineCompiling::inBackground,
                                               &loop);
    if (!renderer) return nullptr;
    auto key = NativeSceneRenderers::key(type.descriptor().id, kColourFormat, samples);
    NativeSceneRenderers::use(key);
    auto compilation = NativeSceneRenderers::compiling(key);

    auto view = std::make_shared<NativeSceneView>(
        Token{}, std::move(scene), type, std::move(device), std::move(queue), std::move(renderer),
        std::move(key), samples, frame, loop, notifications);
    view->mSoftware = software;
    view->mCompilation = std::move(compilation);
    view->mScene->setHost(loop, notifications);
    view->setUpLayers();
    view->computeSize();
    view->subscribeToRedraws();
    return view;
}

NativeSceneView::NativeSceneView(Token, std::shared_ptr<InteractiveScene> scene,
                                 const SceneType& type, std::shared_ptr<platform::GpuDevice> device,
                                 std::shared_ptr<platform::CommandQueue> queue,
                                 std::shared_ptr<SceneRenderer> renderer, std::string rendererKey,
                                 int sampleCount, platform::Rect frame, platform::MainLoop& loop,
                                 platform::NotificationCenter& notifications)
    : mLoop(&loop), mNotifications(&notifications), mScene(std::move(scene)), mType(type), mDevice(std::move(device)), mQueue(std::move(queue)),
      mRenderer(std::move(renderer)), mRendererKey(std::move(rendererKey)),
      mSampleCount(sampleCount), mFrame(frame) {
    ++hostsOfScenes()[mScene->instanceID()];
}

NativeSceneView::~NativeSceneView() {
    if (mLink) mLink->invalidate();
    if (mOffscreenTimer) mOffscreenTimer->invalidate();
    mOffscreenWake.cancel();
    if (mWakeTimer) mWakeTimer->invalidate();
    if (mReleaseTimer) mReleaseTimer->invalidate();
    mRedrawObserver.remove();
    // Frees this scene's state in the shared renderer before giving the key back: the renderer
    // outlives the view and would otherwise keep the scene's textures until it is dropped. A
    // scene that lives on in another view keeps its state.
    auto& hosts = hostsOfScenes();
    const auto found = hosts.find(mScene->instanceID());
    if (found != hosts.end() && --found->second > 0) {
        NativeSceneRenderers::done(mRendererKey, loop());
        return;
    }
    if (found != hosts.end()) hosts.erase(found);
    NativeSceneRenderers::done(mRendererKey, *mScene, loop());
}

void NativeSceneView::setUpLayers() {
    mAnimation = std::make_shared<platform::AnimationContext>(loop());
    mRoot = platform::Layer::make(mAnimation);
    mRoot->setName(std::string(kLayerName));
    mRoot->setOpaque(false);
    mRoot->setAnimatesByDefault(false);
    mRoot->setFrame(mFrame);
    mStill = platform::Layer::make(mAnimation);
    mStill->setOpaque(true);
    mStill->setContentsGravity(platform::ContentsGravity::resize);
    mStill->setAnimatesByDefault(false);
    mRoot->addSublayer(mStill);
    layoutStill();
}

void NativeSceneView::subscribeToRedraws() {
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    mRedrawObserver = mNotifications->addObserver(
        std::string(sceneNeedsDrawing), mScene.get(), [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->redrawRequested();
        });
}

// Geometry and windows.

void NativeSceneView::setFrame(platform::Rect frame) {
    const auto keepAlive = holdDuringCallbacks();
    mFrame = frame;
    mRoot->setFrame(frame);
    layoutStill();
    computeSize();
}

void NativeSceneView::layoutStill() {
    mStill->setFrame({0, 0, mFrame.width, mFrame.height});
}

void NativeSceneView::setWindow(const std::shared_ptr<platform::Window>& window) {
    const auto keepAlive = holdDuringCallbacks();
    if (window == mWindow.lock() && (window || mWindow.expired())) return;
    mWindow = window;
    mScreenChange.cancel();
    if (!window && mStillSurface) mStillSurface->setCopiesOnLock(false);
    if (window) {
        std::weak_ptr<NativeSceneView> weak = weak_from_this();
        mScreenChange = window->screenChanged().sink([weak](auto&&...) {
            if (auto self = weak.lock()) self->backingPropertiesChanged();
        });
    }
    // A display link belongs to one window's screen, and a timer only serves a windowless view:
    // the loop starts again on the pacing of the new place.
    stopLink();
    computeSize();
    if (canRun()) {
        requestFrames();
    } else {
        cancelWake();
    }
}

void NativeSceneView::backingPropertiesChanged() {
    const auto keepAlive = holdDuringCallbacks();
    computeSize();
}

std::shared_ptr<NativeSceneView> NativeSceneView::holdDuringCallbacks() {
    // The callbacks an operation may call (onMotionChange, onSettled, onInteractionChange) may
    // let go of the host's last reference; the operation finishes on a living view.
    return weak_from_this().lock();
}

bool NativeSceneView::canRun() const {
    if (mCompilation && mCompilation->error()) return false;
    return window() != nullptr || mOffscreenScale.has_value();
}

bool NativeSceneView::loopRuns() const {
    return mLink != nullptr || mOffscreenTimer != nullptr;
}

void NativeSceneView::computeSize() {
    double base = 2;
    if (mOffscreenScale) {
        base = *mOffscreenScale;
    } else if (auto window = this->window()) {
        base = window->backingScaleFactor();
    }
    const double planned = SceneRenderPlan::scale(mType, {mFrame.width, mFrame.height},
                                                  mMaxRenderScale, base, mSoftware);
    // A lighter detail never takes a scene below half a pixel per point: one the plan already
    // draws that coarsely keeps its scale, so its look stays readable.
    constexpr double kCoarsestScale = 0.5;
    mScale = std::max(planned * mRenderDetail, std::min(planned, kCoarsestScale));
    // std::round takes halves away from zero.
    const double width = std::round(mFrame.width * mScale);
    const double height = std::round(mFrame.height * mScale);
    if (!(width > 0) || !(height > 0)) return;
    if (width == mPixelSize.width && height == mPixelSize.height) return;

    mPixelSize = {width, height};
    mSpare.clear();
    mMultisample = nullptr;
    mDepth = nullptr;
    mScene->resize(mFrame.width, mFrame.height);
    mLookChangedSinceSettle = true;
    requestFrames();
    if (mIsPaused && canRun() && !mReleased && mPixelSize.width > 0) draw();
}

void NativeSceneView::setMaxFPS(int framesPerSecond) {
    mMaxFPS = framesPerSecond;
    updateLinkRate();
}

void NativeSceneView::setMaxRenderScale(double scale) {
    const auto keepAlive = holdDuringCallbacks();
    mMaxRenderScale = scale;
    computeSize();
}

void NativeSceneView::setRenderDetail(double detail) {
    const auto keepAlive = holdDuringCallbacks();
    platform::verify(detail > 0 && detail <= 1, "a render detail lies in (0, 1]");
    if (detail == mRenderDetail) return;
    mRenderDetail = detail;
    computeSize();
}

void NativeSceneView::setMotionPaced(bool paced) {
    if (paced == mMotionPaced) return;
    mMotionPaced = paced;
    updateLinkRate();
}

void NativeSceneView::setOffscreenScale(std::optional<double> scale) {
    const auto keepAlive = holdDuringCallbacks();
    if (scale == mOffscreenScale) return;
    mOffscreenScale = scale;
    computeSize();
    layoutStill();
    if (!canRun()) {
        stopLink();
        cancelWake();
    } else {
        requestFrames();
    }
}

// The frame loop.

int NativeSceneView::effectiveFrameRate() const {
    int rate = std::max(mMaxFPS, 1);
    if (const auto limit = mScene->frameRateLimit()) rate = std::min(rate, std::max(*limit, 1));
    if (mMotionPaced && mWakingByItself)
        if (const auto least = mScene->leastMotionFrameRate())
            rate = std::min(rate, std::max(*least, 1));
    return rate;
}

void NativeSceneView::requestFrames() {
    const auto keepAlive = holdDuringCallbacks();
    if (mIsPaused || !canRun() || loopRuns() || !(mPixelSize.width > 0)) return;
    cancelWake();
    setMoving(true);
    // The motion callback may have started the loop itself (a host that resizes or retunes the
    // view), paused the view or taken it away from its window: a second loop would go on
    // stepping the scene after the first stops.
    if (mIsPaused || !canRun() || loopRuns() || !(mPixelSize.width > 0)) return;
    startLink(effectiveFrameRate());
}

namespace {

// Where on a repeating timer's grid the firing being run lies: the timer has moved on to its next
// date already (passing over the ones it was too late for).
double firingOnGrid(const platform::Timer& timer) { return timer.fireDate() - timer.interval(); }

} // namespace

void NativeSceneView::startLink(int rate) {
    mLinkFPS = rate;
    mCadence.reset();
    mCadence.setInterval(1.0 / rate);
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    if (auto window = this->window()) {
        // The link runs at the display's rate lowered to ours; the platform link has no range,
        // so the preferred rate is all it takes.
        mLink = window->makeDisplayLink([weak](const platform::DisplayLinkFrame& frame) {
            if (auto self = weak.lock()) self->handOnTick(frame.timestamp);
        });
        mLink->setPreferredFramesPerSecond(rate);
        return;
    }
    mOffscreenTimer = loop().scheduleTimer(
        1.0 / rate, true,
        [weak](platform::Timer& timer) {
            if (auto self = weak.lock()) self->tick(firingOnGrid(timer));
        },
        kTimerLeeway);
    mOffscreenTimer->setFireDate(loop().now());
}

void NativeSceneView::updateLinkRate() {
    const int rate = effectiveFrameRate();
    if (mLink) {
        if (rate == mLinkFPS) return;
        mLinkFPS = rate;
        mCadence.setInterval(1.0 / rate);
        mLink->setPreferredFramesPerSecond(rate);
    } else if (mOffscreenTimer) {
        if (rate == mLinkFPS) return;
        mLinkFPS = rate;
        mCadence.setInterval(1.0 / rate);
        mOffscreenTimer->invalidate();
        std::weak_ptr<NativeSceneView> weak = weak_from_this();
        mOffscreenTimer = loop().scheduleTimer(
            1.0 / rate, true,
            [weak](platform::Timer& timer) {
                if (auto self = weak.lock()) self->tick(firingOnGrid(timer));
            },
            kTimerLeeway);
    }
}

void NativeSceneView::stopLink() {
    ++mLinkGeneration;
    if (mLink) mLink->invalidate();
    mLink = nullptr;
    if (mOffscreenTimer) mOffscreenTimer->invalidate();
    mOffscreenTimer = nullptr;
    mCadence.reset();
    mWakeStep.reset();
}

void NativeSceneView::handOnTick(double timestamp) {
    // The tick steps the scene on a later turn of the loop, behind what waits there already: a
    // frame that finished while the loop was busy goes to the window first, instead of waiting
    // behind this tick's rendering and then going up just before the next frame covers it. A
    // frame shown in between queued its way to the window behind the tick: the tick is handed on
    // once more, behind that.
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    loop().async([weak, link = mLinkGeneration, shown = mFramesShown, timestamp] {
        const auto self = weak.lock();
        if (!self || self->mLinkGeneration != link) return;
        if (self->mFramesShown != shown) {
            self->handOnTick(timestamp);
            return;
        }
        self->tick(timestamp);
    });
}

void NativeSceneView::tick(double timestamp) {
    if (const auto turn = mCadence.tick(timestamp)) step(*turn);
}

void NativeSceneView::step(const platform::FrameCadence::Turn& turn) {
    const auto self = shared_from_this(); // callbacks below may let go of the view
    // The first tick after a wake shows the step the wake already took.
    const bool keep =
        mWakeStep ? *std::exchange(mWakeStep, std::nullopt) : mScene->update(turn.elapsed);
    // The last frame of a wake is the picture that stays on show: the host gets to draw it in
    // full before it is drawn.
    if (!keep) setWakingByItself(false);
    draw();
    if (keep) {
        updateLinkRate();
        return;
    }
    stopLink();
    if (mFramesInFlight == 0) settle();
}

// Frames.

std::optional<NativeSceneView::Frame> NativeSceneView::makeFrame() {
    const int width = static_cast<int>(mPixelSize.width);
    const int height = static_cast<int>(mPixelSize.height);
    if (width <= 0 || height <= 0) return std::nullopt;
    auto surface = platform::SharedSurface::make(width, height);
    if (!surface) return std::nullopt;
    auto descriptor = platform::TextureDescriptor::texture2D(kColourFormat, width, height, false);
    descriptor.usage = platform::TextureUsage::renderTarget;
    descriptor.storageMode = platform::StorageMode::shared;
    auto texture = mDevice->makeTexture(descriptor, surface);
    if (!texture) return std::nullopt;
    return Frame{std::move(surface), std::move(texture)};
}

std::shared_ptr<platform::Texture> NativeSceneView::makeTarget(bool depth) {
    auto descriptor = platform::TextureDescriptor::texture2D(
        depth ? kDepthFormat : kColourFormat, static_cast<int>(mPixelSize.width),
        static_cast<int>(mPixelSize.height), false);
    if (mSampleCount > 1) {
        descriptor.textureType = platform::TextureType::type2DMultisample;
        descriptor.sampleCount = mSampleCount;
    }
    descriptor.usage = platform::TextureUsage::renderTarget;
    descriptor.storageMode = mDevice->hasUnifiedMemory() ? platform::StorageMode::memoryless
                                                         : platform::StorageMode::privateStorage;
    return mDevice->makeTexture(descriptor);
}

void NativeSceneView::encode(platform::CommandBuffer& commandBuffer, Frame& frame) {
    const auto& target = frame.texture;
    const platform::Size size{static_cast<double>(target->width()),
                              static_cast<double>(target->height())};
    mRenderer->prepare(*mScene, commandBuffer, size);
    auto changed = mRenderer->changedPlaces(*mScene, size);
    const auto places = placesToDraw(frame.holds, changed);
    frame.holds = 0;
    frame.changed.reset();

    const auto fits = [&](const std::shared_ptr<platform::Texture>& texture) {
        return texture && texture->width() == target->width() &&
               texture->height() == target->height();
    };
    platform::RenderPassDescriptor pass;
    auto& colour = pass.colorAttachments[0];
    colour.loadAction = places ? platform::LoadAction::load : platform::LoadAction::clear;
    colour.clearColor = {0, 0, 0, 1};
    if (mSampleCount < 2) {
        colour.texture = target;
        colour.storeAction = platform::StoreAction::store;
    } else {
        if (!fits(mMultisample)) mMultisample = makeTarget(false);
        colour.texture = mMultisample;
        colour.resolveTexture = target;
        colour.storeAction = platform::StoreAction::multisampleResolve;
    }
    if (!fits(mDepth)) mDepth = makeTarget(true);
    pass.depthAttachment.texture = mDepth;
    pass.depthAttachment.loadAction = platform::LoadAction::clear;
    pass.depthAttachment.clearDepth = 1.0;
    pass.depthAttachment.storeAction = platform::StoreAction::dontCare;

    if (auto encoder = commandBuffer.makeRenderCommandEncoder(pass)) {
        drawScenePlaces(*mRenderer, *mScene, *encoder, size, places);
        encoder->endEncoding();
        frame.holds = mFramesDrawn;
        frame.changed = std::move(changed);
    }
}

std::optional<std::vector<platform::PixelRect>>
NativeSceneView::placesToDraw(std::uint64_t holds,
                              std::optional<std::vector<platform::PixelRect>> changed) {
    ++mFramesDrawn;
    mChanges.push_back(std::move(changed));
    while (mChanges.size() > kKeptChanges) mChanges.pop_front();
    // A multisampled frame is resolved from a target that does not keep the last one.
    const std::uint64_t behind = mFramesDrawn - holds;
    if (mSampleCount > 1 || holds == 0 || behind > mChanges.size()) return std::nullopt;
    std::vector<platform::PixelRect> places;
    for (std::size_t i = mChanges.size() - behind; i < mChanges.size(); ++i) {
        if (!mChanges[i]) return std::nullopt;
        places.insert(places.end(), mChanges[i]->begin(), mChanges[i]->end());
    }
    places = platform::joinDamage(places, kPlaceCost, kMostPlaces);
    // Past half the frame, one pass over it all costs less than the pieces.
    double area = 0;
    for (const auto& place : places) area += double(place.width) * place.height;
    if (area > 0.5 * mPixelSize.width * mPixelSize.height) return std::nullopt;
    return places;
}

int NativeSceneView::framesInFlightLimit() const {
    // In a window on a CPU rasteriser, the next frame is recorded while the last one is still
    // shaded: the rasteriser shades on its own threads but runs the draws' vertex work and
    // binning on the thread that issues them, which would otherwise wait for the shading and
    // leave those threads idle while it works. A third target takes it, as the frame on show
    // and the one rendering keep theirs.
    return window() && mSoftware ? 2 : 1;
}

bool NativeSceneView::pipelinesReady() {
    if (!mCompilation) return true;
    if (mCompilation->isDone() && !mCompilation->error()) {
        mCompilation = nullptr;
        return true;
    }
    if (!mCompilation->isDone() && !mAwaitingPipelines) {
        mAwaitingPipelines = true;
        std::weak_ptr<NativeSceneView> weak = weak_from_this();
        mCompilation->whenDone([weak] {
            if (auto self = weak.lock()) self->pipelinesDone();
        });
    }
    return false;
}

void NativeSceneView::pipelinesDone() {
    mAwaitingPipelines = false;
    // A renderer whose shaders failed never draws: the view keeps what it shows, and its scene
    // no longer runs (canRun).
    if (mCompilation->error()) {
        stopLink();
        cancelWake();
        return;
    }
    mCompilation = nullptr;
    // The frames asked for meanwhile were not drawn: a running loop draws at its next tick,
    // a stopped one draws now.
    if (!canRun() || mReleased) return;
    mLookChangedSinceSettle = true;
    if (!loopRuns()) draw();
}

void NativeSceneView::draw() {
    if (!pipelinesReady()) return;
    if (mFramesInFlight >= framesInFlightLimit()) {
        mRedrawWhenDone = true;
        return;
    }
    std::erase_if(mSpare, [&](const Frame& frame) {
        return frame.surface->width() != static_cast<int>(mPixelSize.width) ||
               frame.surface->height() != static_cast<int>(mPixelSize.height);
    });
    auto target = mSpare.empty() ? makeFrame() : std::optional<Frame>(mSpare.back());
    if (!target) return;
    auto commandBuffer = mQueue->makeCommandBuffer();
    if (!commandBuffer) return;
    if (!mSpare.empty()) mSpare.pop_back();
    ++mFramesInFlight;
    // In a window of this process the frame can be shown straight from its texture: it is read
    // back only if something locks its surface. Without one the surface may be handed to another
    // process, which reads it without locking.
    target->surface->setCopiesOnLock(window() != nullptr);
    encode(*commandBuffer, *target);
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    commandBuffer->addCompletedHandler([weak, frame = *target](platform::CommandBuffer&) {
        if (auto self = weak.lock()) self->frameCompleted(frame);
    });
    commandBuffer->commit();
}

void NativeSceneView::frameCompleted(Frame frame) {
    --mFramesInFlight;
    const bool redraw = mRedrawWhenDone;
    mRedrawWhenDone = false;

    if (!hasPicture() && !mReleased) {
        const double now = loop().now();
        if (!mFirstFrameBegan) mFirstFrameBegan = now;
        const bool complete = mRenderer->isComplete(*mScene);
        const double waited = now - *mFirstFrameBegan;
        if (!ScenePresentation::shows(false, complete, waited)) {
            mSpare.push_back(std::move(frame));
            if (redraw) {
                draw();
            } else if (!loopRuns()) {
                std::weak_ptr<NativeSceneView> weak = weak_from_this();
                loop().after(kFirstPictureRetry, [weak] {
                    if (auto self = weak.lock()) self->retryFirstPicture();
                });
            }
            return;
        }
    }

    const bool hadPicture = hasPicture();
    // The frame drawn right after the one on show differs from it only where it changed: the
    // window may send just those places.
    const auto* shown = std::get_if<std::shared_ptr<platform::SharedSurface>>(&mStill->contents());
    if (frame.changed && mStillHolds != 0 && frame.holds == mStillHolds + 1 && shown &&
        *shown == mStillSurface && mStillSurface && frame.surface &&
        mStillSurface->width() == frame.surface->width() &&
        mStillSurface->height() == frame.surface->height() && frame.surface->width() > 0 &&
        frame.surface->height() > 0) {
        const double across = mFrame.width / frame.surface->width();
        const double down = mFrame.height / frame.surface->height();
        std::vector<platform::Rect> places;
        places.reserve(frame.changed->size());
        for (const auto& place : *frame.changed)
            places.push_back({place.x * across, place.y * down, place.width * across,
                              place.height * down});
        mStill->setContents(platform::LayerContents(frame.surface), std::move(places));
    } else {
        setStillContents(frame.surface);
    }
    ++mFramesShown;
    if (mStillSurface && mStillTexture && mStillTexture->width() == mPixelSize.width &&
        mStillTexture->height() == mPixelSize.height) {
        mSpare.push_back(Frame{mStillSurface, mStillTexture, mStillHolds});
    }
    mStillSurface = std::move(frame.surface);
    mStillTexture = std::move(frame.texture);
    mStillHolds = frame.holds;
    if (!hadPicture && onFirstPicture) {
        auto callback = onFirstPicture;
        callback();
    }
    if (!redraw && !loopRuns()) {
        // A frame still on its way settles the view once it shows.
        if (mFramesInFlight == 0) settle();
        return;
    }
    // The next frame starts at the loop's next turn, after the window has taken this one (its
    // present is queued already): on a CPU rasteriser, reading this frame back or copying it to
    // the window would otherwise wait behind the whole of the next frame's rendering.
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    loop().async([weak, redraw] {
        if (auto self = weak.lock()) self->continueAfterFrame(redraw);
    });
}

void NativeSceneView::continueAfterFrame(bool redraw) {
    // Ticks in between have started the next frames already.
    if (mFramesInFlight >= framesInFlightLimit()) return;
    if (redraw) {
        draw();
        return;
    }
    // The loop stopped in between (the view left its window, say) without settling the view.
    if (!loopRuns()) {
        if (mIsMoving && mFramesInFlight == 0) settle();
        return;
    }
    // The next turn is due (its tick could not come while this frame was awaited) or nearly
    // so: it starts now rather than at the tick, and the rasteriser draws it while this one
    // goes to the window. The turn is the cadence's, not this moment: stepping from the time a
    // frame happened to finish would move every later turn and miss one whenever a frame
    // finished just before a tick.
    if (mIsPaused || mReleased || !canRun()) return;
    if (const auto turn = mCadence.catchUp(loop().now())) step(*turn);
}

void NativeSceneView::retryFirstPicture() {
    if (!hasPicture() && !mReleased && canRun()) draw();
}

void NativeSceneView::setStillContents(const std::shared_ptr<platform::SharedSurface>& surface) {
    if (surface) {
        mStill->setContents(platform::LayerContents(surface));
    } else {
        mStill->setContents(platform::LayerContents());
    }
}

void NativeSceneView::setStillPicture(std::optional<platform::Bitmap> picture) {
    if (picture) {
        mStill->setContents(std::move(*picture));
    } else {
        mStill->setContents(platform::LayerContents());
    }
}

void NativeSceneView::dropTargets() {
    mSpare.clear();
    mMultisample = nullptr;
    mDepth = nullptr;
}

// Settling, waking, pausing.

void NativeSceneView::settle() {
    dropTargets();
    setMoving(false);
    if (onSettled) {
        auto callback = onSettled;
        callback();
    }
    mLookChangedSinceSettle = false;
    // A wake whose loop was stopped before its last step: a host that drew it with less detail
    // may have the picture that stays drawn again in full (which runs the view once more).
    setWakingByItself(false);
    scheduleWake();
}

void NativeSceneView::scheduleWake() {
    cancelWake();
    if (mIsPaused || mReleased || !canRun() || loopRuns()) return;
    const auto wakeAfter = mScene->wakeAfter();
    if (!wakeAfter) return;
    const double delay = std::max(*wakeAfter, kShortestWake);
    std::weak_ptr<NativeSceneView> weak = weak_from_this();
    if (window()) {
        mWakeTimer = loop().scheduleTimer(
            delay, false,
            [weak](platform::Timer&) {
                if (auto self = weak.lock()) {
                    self->mWakeTimer = nullptr;
                    self->wake();
                }
            },
            std::max(*wakeAfter * 0.1, kShortestWake));
    } else {
        mOffscreenWake = loop().after(delay, [weak] {
            if (auto self = weak.lock()) {
                self->mOffscreenWake = {};
                self->wake();
            }
        });
    }
}

void NativeSceneView::wake() {
    const auto keepAlive = holdDuringCallbacks();
    if (mIsPaused || mReleased || !canRun() || loopRuns() || !(mPixelSize.width > 0)) return;
    // The scene takes its first step here. A wake that leaves it at rest (its event is not due
    // yet, or came to nothing) changed nothing on show: no frame loop and no frame, only the next
    // wake. Otherwise the loop starts and its first tick shows this step.
    const bool keep = mScene->update(1.0 / effectiveFrameRate());
    if (!keep && mScene->isAtRest() && !mLookChangedSinceSettle && hasPicture()) {
        scheduleWake();
        return;
    }
    mWakeStep = keep;
    setWakingByItself(true);
    requestFrames();
    // A host may have stopped the start from its motion callback: the step is then dropped.
    if (!loopRuns()) mWakeStep.reset();
}

void NativeSceneView::cancelWake() {
    if (mWakeTimer) mWakeTimer->invalidate();
    mWakeTimer = nullptr;
    mOffscreenWake.cancel();
    mOffscreenWake = {};
}

void NativeSceneView::setPaused(bool paused) {
    const auto keepAlive = holdDuringCallbacks();
    if (paused == mIsPaused) return;
    mIsPaused = paused;
    if (mReleaseTimer) mReleaseTimer->invalidate();
    mReleaseTimer = nullptr;

    if (paused) {
        cancelWake();
        stopLink();
        if (mFramesInFlight == 0) settle();
        if (canRun() && !mReleased && mPixelSize.width > 0 && !hasPicture()) draw();
        std::weak_ptr<NativeSceneView> weak = weak_from_this();
        mReleaseTimer = loop().scheduleTimer(mReleaseAfter, false, [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->releaseResources();
        });
        return;
    }
    if (mReleased) restore();
    if (mScene->isAtRest()) {
        scheduleWake();
    } else {
        requestFrames();
    }
}

void NativeSceneView::releaseResources() {
    if (!mIsPaused || mReleased) return;
    cancelWake();
    std::optional<platform::Bitmap> picture;
    if (!mOffscreenScale) picture = snapshot(kReleasedSnapshotWidth);
    mRenderer->releaseResources(*mScene);
    setStillPicture(std::move(picture));
    mStillSurface = nullptr;
    mStillTexture = nullptr;
    dropTargets();
    mReleased = true;
}

void NativeSceneView::restore() {
    mReleased = false;
    if (!(mPixelSize.width > 0) || !pipelinesReady()) return;
    auto frame = makeFrame();
    if (!frame) return;
    auto commandBuffer = mQueue->makeCommandBuffer();
    if (!commandBuffer) return;
    encode(*commandBuffer, *frame);
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    setStillContents(frame->surface);
    mStillSurface = std::move(frame->surface);
    mStillTexture = std::move(frame->texture);
    mStillHolds = frame->holds;
}

void NativeSceneView::redrawRequested() {
    if (!canRun() || mReleased) return;
    mLookChangedSinceSettle = true;
    if (!loopRuns()) draw();
}

void NativeSceneView::setMoving(bool moving) {
    if (moving == mIsMoving) return;
    mIsMoving = moving;
    if (onMotionChange) {
        auto callback = onMotionChange;
        callback(moving);
    }
}

void NativeSceneView::setWakingByItself(bool waking) {
    if (waking == mWakingByItself) return;
    mWakingByItself = waking;
    if (onWakingChange) {
        auto callback = onWakingChange;
        callback(waking);
    }
}

void NativeSceneView::setInteracting(bool interacting) {
    if (interacting == mIsInteracting) return;
    mIsInteracting = interacting;
    if (onInteractionChange) {
        auto callback = onInteractionChange;
        callback(interacting);
    }
}

// Input.

void NativeSceneView::pointer(const std::string& kind, platform::Point at) {
    const auto keepAlive = holdDuringCallbacks();
    const auto pointerKind = scenePointerKindFromRawValue(kind);
    if (!pointerKind) return;
    mScene->pointer(*pointerKind, at.x, at.y);
    mPointerOver = *pointerKind != ScenePointerKind::leave;
    if (mPointerOver) setWakingByItself(false);
    switch (*pointerKind) {
    case ScenePointerKind::down:
        setInteracting(true);
        break;
    case ScenePointerKind::up:
    case ScenePointerKind::leave:
        setInteracting(false);
        break;
    case ScenePointerKind::move:
        break;
    }
    if (!mScene->isAtRest()) {
        requestFrames();
        updateLinkRate();
    }
}

void NativeSceneView::setOption(const std::string& id, const std::string& value) {
    const auto keepAlive = holdDuringCallbacks();
    setWakingByItself(false);
    if (!mScene->setOption(id, value)) {
        // The look is unchanged, but the option may still have changed when the scene wants to
        // run (it set itself moving, or rescheduled a wake of its own): follow that.
        if (!mScene->isAtRest())
            requestFrames();
        else if (!loopRuns())
            scheduleWake();
        return;
    }
    mLookChangedSinceSettle = true;
    requestFrames();
}

void NativeSceneView::setGravity(const Vec3& gravity) {
    const auto keepAlive = holdDuringCallbacks();
    mScene->setGravity(gravity);
    if (!mScene->isAtRest()) requestFrames();
}

void NativeSceneView::shake() {
    const auto keepAlive = holdDuringCallbacks();
    setWakingByItself(false);
    mScene->shake();
    requestFrames();
    updateLinkRate();
}

// Snapshots.

std::optional<platform::Bitmap> NativeSceneView::snapshot(int maxWidth) const {
    if (!mStillSurface) return std::nullopt;
    auto& surface = *mStillSurface;
    const int width = surface.width();
    const int height = surface.height();
    if (width <= 0 || height <= 0) return std::nullopt;

    // BGRA memory read as opaque colour: the alpha byte is ignored.
    platform::Bitmap picture(width, height);
    surface.lock(platform::SharedSurface::LockMode::readOnly);
    for (int y = 0; y < height; ++y) {
        const auto* source =
            surface.baseAddress() + static_cast<std::size_t>(y) * surface.bytesPerRow();
        auto row = picture.row(y);
        std::memcpy(row.data(), source, static_cast<std::size_t>(width) * 4);
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x) * 4 + 3] = 255;
    }
    surface.unlock(platform::SharedSurface::LockMode::readOnly);

    const int targetWidth = std::max(1, std::min(maxWidth, width));
    const int targetHeight =
        std::max(1, static_cast<int>(static_cast<long long>(height) * targetWidth / width));
    if (targetWidth > platform::kMaxCanvasSide || targetHeight > platform::kMaxCanvasSide)
        return std::nullopt;
    platform::Bitmap result(targetWidth, targetHeight);
    platform::Canvas canvas(result);
    platform::ImageDrawOptions options;
    options.quality = platform::InterpolationQuality::medium;
    canvas.drawBitmap(picture, {0, 0, double(targetWidth), double(targetHeight)}, options);
    return result;
}

} // namespace tessaly
