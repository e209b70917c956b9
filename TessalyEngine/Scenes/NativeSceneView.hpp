#pragma once

#include "Platform/Foundation/FrameCadence.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class AnimationContext;
class CommandBuffer;
class CommandQueue;
class DisplayLink;
class GpuDevice;
class Layer;
class PipelineCompilation;
class SharedSurface;
class Texture;
class Timer;
class Window;
} // namespace tessaly::platform

namespace tessaly {

// The rule for showing a view's first picture: a frame drawn before its renderer has everything
// (a picture still loading) is held back, but never for longer than `patience` seconds.
namespace ScenePresentation {

inline constexpr double patience = 1.5;

bool shows(bool alreadyShowing, bool complete, double waited);

} // namespace ScenePresentation

// Runs one native scene on the GPU with its shared renderer. In a window a display link paces
// the frames; without one, and with an `offscreenScale`, a main-loop timer does (the layer is then
// shown somewhere else). Every frame is rendered into a texture over a SharedSurface, and a
// finished frame is shown by making that surface the contents of the `still` layer; two surfaces
// alternate. The loop stops as soon as the scene settles and starts again on input, on the
// scene's own wake delay or on a redraw request; a wake whose step leaves the scene at rest draws
// nothing and only waits for the next one. A run a wake started is told apart from one the user
// started (isWakingByItself) until someone touches the scene, so that a host can draw it with less
// detail (setRenderDetail); its last frame, the picture that stays, is drawn after the host has
// heard that the run ends. A paused view gives up its GPU memory after
// `releaseAfter` seconds (keeping a small snapshot on show) and restores it on resume.
//
// The renderer's shaders compile off the main thread (see NativeSceneRenderers): until they have,
// the scene steps but nothing is drawn, the still layer keeps what it shows (nothing at first),
// and the view draws as soon as they are ready. A renderer whose shaders fail never draws.
//
// The host places `layer()` in its own layer tree, tells the view its frame (points, in the
// host's coordinates) and the window the tree belongs to (setWindow). Every time and delay reads
// the clock of the main loop the view is made on, and the view hears its scene's redraw requests
// on the notification centre it is given; it makes itself the scene's host with both. Held by
// std::shared_ptr; main thread only; all callbacks are called on the main thread.
class NativeSceneView final : public SceneSurface,
                              public std::enable_shared_from_this<NativeSceneView> {
public:
    // Posted by a renderer, with the scene object as the notification's object, when a picture
    // the scene was waiting for has arrived.
    static constexpr std::string_view sceneNeedsDrawing = tessaly::sceneNeedsDrawing;
    // The name of every view's root layer, for finding scene views in a layer tree.
    static constexpr std::string_view kLayerName = "NativeSceneView";

    // A view of `scene`, whose type is `type`, at `frame` (points), asking for `sampleCount`
    // samples, running on `loop` and hearing redraw requests on `notifications` (both outlive the
    // view); null when there is no GPU device, no command queue or no renderer for the scene.
    // The view takes its renderer from the shared cache, built from `renderers` (the built-in
    // table, NativeSceneRenderers::rows, unless a host brings its own), and gives it back when it
    // is destroyed.
    [[nodiscard]] static std::shared_ptr<NativeSceneView>
    make(std::shared_ptr<InteractiveScene> scene, const SceneType& type, platform::Rect frame,
         int sampleCount, platform::MainLoop& loop, platform::NotificationCenter& notifications,
         std::span<const SceneRendererRow> renderers);
    ~NativeSceneView() override;
    NativeSceneView(const NativeSceneView&) = delete;
    NativeSceneView& operator=(const NativeSceneView&) = delete;

    const std::shared_ptr<InteractiveScene>& scene() const { return mScene; }
    const SceneType& sceneType() const { return mType; }
    const std::string& rendererKey() const { return mRendererKey; }
    int sampleCount() const { return mSampleCount; }
    // True when the device is a CPU rasteriser: the view then renders with one sample and, when
    // large, at a lower scale (see SceneRenderPlan).
    bool rendersInSoftware() const { return mSoftware; }

    // The root layer (not opaque) with `still` as its only sublayer.
    const std::shared_ptr<platform::Layer>& layer() const { return mRoot; }
    // The layer that shows the last finished frame, stretched to the view's bounds.
    const std::shared_ptr<platform::Layer>& stillLayer() const { return mStill; }

    // The view's frame in its host's coordinates (points); setting it resizes the frames.
    platform::Rect frame() const { return mFrame; }
    void setFrame(platform::Rect frame);
    // The window the view is shown in, or none. Moving into or out of a window (or to another
    // one) resizes the frames for its scale and starts or stops the loop.
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    void setWindow(const std::shared_ptr<platform::Window>& window);
    // The window's backing scale changed (also followed on its own through the window).
    void backingPropertiesChanged();

    bool hasPicture() const { return mStillSurface != nullptr; }
    platform::Size pixelSize() const { return mPixelSize; }
    double scale() const { return mScale; }

    int maxFPS() const { return mMaxFPS; }
    void setMaxFPS(int framesPerSecond);
    double maxRenderScale() const { return mMaxRenderScale; }
    void setMaxRenderScale(double scale);
    // The share (0...1] of the pixels per point its plan gives that the view renders with, each
    // way; the smaller frames are stretched over the view's bounds where they are shown.
    double renderDetail() const { return mRenderDetail; }
    void setRenderDetail(double detail);
    // Whether the loop runs no faster than the scene's motion needs (leastMotionFrameRate) while
    // the scene wakes by itself: for a host that draws such wakes lightly.
    bool isMotionPaced() const { return mMotionPaced; }
    void setMotionPaced(bool paced);
    double releaseAfter() const { return mReleaseAfter; }
    void setReleaseAfter(double seconds) { mReleaseAfter = seconds; }
    // Pixels per point to use without a window; without it a windowless view does not run.
    std::optional<double> offscreenScale() const { return mOffscreenScale; }
    void setOffscreenScale(std::optional<double> scale);

    bool released() const { return mReleased; }
    bool isMoving() const { return mIsMoving; }
    bool isInteracting() const { return mIsInteracting; }
    // The frames running now are an event the scene started by itself (its wake), and nobody has
    // touched the scene since: no pointer event over it, option or shake. False once the run
    // ends.
    bool isWakingByItself() const { return mWakingByItself; }
    // The pointer has not been over the scene since the view was made, or it left.
    bool isPointerAway() const { return !mPointerOver; }
    bool lookChangedSinceSettle() const { return mLookChangedSinceSettle; }
    // The rate the running loop was set to (frames per second); 0 before any loop ran.
    int linkFPS() const { return mLinkFPS; }
    // The effective frame rate: maxFPS, lowered to the scene's own limit and, when motion paced
    // during a wake of its own, to the rate its motion needs.
    int effectiveFrameRate() const;

    std::function<void()> onSettled;
    std::function<void(bool moving)> onMotionChange;
    std::function<void(bool interacting)> onInteractionChange;
    // Called when isWakingByItself changes: a wake starts its run (before the view starts
    // moving), the user touches the scene during one, or its run is about to draw its last
    // frame (so a host that lowered the detail for the wake has that frame drawn in full).
    std::function<void(bool waking)> onWakingChange;
    std::function<void()> onFirstPicture;

    // Starts the frame loop if it may run.
    void requestFrames();
    // Renders one frame now, or once fewer frames are on the GPU than it may have.
    void draw();
    // Gives up GPU memory while paused, keeping a snapshot (in a window) on show.
    void releaseResources();
    // The picture on show scaled to at most `maxWidth` pixels wide, or none before the first
    // picture. Opaque BGRA.
    std::optional<platform::Bitmap> snapshot(int maxWidth) const;

    // SceneSurface.
    void pointer(const std::string& kind, platform::Point at) override;
    void setOption(const std::string& id, const std::string& value) override;
    bool isPaused() const override { return mIsPaused; }
    void setPaused(bool paused) override;
    std::vector<std::int32_t> processIDs() const override { return {}; }
    void setGravity(const Vec3& gravity) override;
    void shake() override;
    bool coversWallpaper() const override { return true; }

    // Private to make(); use make().
    struct Token {};
    NativeSceneView(Token, std::shared_ptr<InteractiveScene> scene, const SceneType& type,
                    std::shared_ptr<platform::GpuDevice> device,
                    std::shared_ptr<platform::CommandQueue> queue,
                    std::shared_ptr<SceneRenderer> renderer, std::string rendererKey,
                    int sampleCount, platform::Rect frame, platform::MainLoop& loop,
                    platform::NotificationCenter& notifications);

private:
    struct Frame {
        std::shared_ptr<platform::SharedSurface> surface;
        std::shared_ptr<platform::Texture> texture;
        // The number of the frame drawn into it (see mFramesDrawn); 0: none.
        std::uint64_t holds = 0;
        // Where that frame differs from the frame drawn before it (pixels); none: anywhere.
        std::optional<std::vector<platform::PixelRect>> changed;
    };

    platform::MainLoop& loop() const { return *mLoop; }
    std::shared_ptr<NativeSceneView> holdDuringCallbacks();
    void setUpLayers();
    void subscribeToRedraws();
    bool canRun() const;
    bool loopRuns() const;
    void computeSize();
    void layoutStill();
    void startLink(int rate);
    void updateLinkRate();
    void stopLink();
    // A tick of the running link, stepped on a later turn of the loop.
    void handOnTick(double timestamp);
    // A tick of the running loop's link or timer, at its place on their grid.
    void tick(double timestamp);
    void step(const platform::FrameCadence::Turn& turn);
    std::optional<Frame> makeFrame();
    std::shared_ptr<platform::Texture> makeTarget(bool depth);
    // Draws the next frame into `target`: only where it differs from the frame the target holds
    // when the renderer tells where its frames change, else whole.
    void encode(platform::CommandBuffer& commandBuffer, Frame& target);
    // Counts a frame drawn with `changed` (the renderer's answer) and gives the places to draw it
    // in over a target holding frame `holds`, or none for the whole frame.
    std::optional<std::vector<platform::PixelRect>>
    placesToDraw(std::uint64_t holds, std::optional<std::vector<platform::PixelRect>> changed);
    void frameCompleted(Frame frame);
    // What follows a finished frame, once the window has taken it: the redraw asked for while
    // it rendered, or the next step when the loop runs behind.
    void continueAfterFrame(bool redraw);
    // How many frames may render at once.
    int framesInFlightLimit() const;
    void retryFirstPicture();
    // Whether the renderer's pipelines have compiled; when they are still compiling, the view
    // draws once they have.
    bool pipelinesReady();
    void pipelinesDone();
    void show(Frame frame);
    void settle();
    void scheduleWake();
    void wake();
    void cancelWake();
    void restore();
    void redrawRequested();
    void setStillContents(const std::shared_ptr<platform::SharedSurface>& surface);
    void setStillPicture(std::optional<platform::Bitmap> picture);
    void dropTargets();
    void setMoving(bool moving);
    void setInteracting(bool interacting);
    void setWakingByItself(bool waking);

    platform::MainLoop* mLoop;
    platform::NotificationCenter* mNotifications;
    std::shared_ptr<InteractiveScene> mScene;
    SceneType mType;
    std::shared_ptr<platform::GpuDevice> mDevice;
    std::shared_ptr<platform::CommandQueue> mQueue;
    std::shared_ptr<SceneRenderer> mRenderer;
    // The compilation of the renderer's pipelines while it goes on, or a failed one; nothing is
    // drawn before it is over.
    std::shared_ptr<platform::PipelineCompilation> mCompilation;
    bool mAwaitingPipelines = false;
    std::string mRendererKey;
    int mSampleCount = 1;
    bool mSoftware = false;
    std::shared_ptr<platform::Texture> mMultisample;
    std::shared_ptr<platform::Texture> mDepth;
    std::shared_ptr<platform::DisplayLink> mLink;
    std::shared_ptr<platform::Timer> mOffscreenTimer;
    platform::ScheduledWork mOffscreenWake;
    std::optional<double> mOffscreenScale;
    // The turns of the running loop: one step and one frame each.
    platform::FrameCadence mCadence;
    int mLinkFPS = 0;
    // Which running link a tick comes from; a tick handed on by a link stopped since is dropped.
    std::uint64_t mLinkGeneration = 0;
    // Frames put on show so far.
    std::uint64_t mFramesShown = 0;
    std::shared_ptr<platform::Timer> mWakeTimer;
    // What the update a wake took answered, for the first tick of the loop it started.
    std::optional<bool> mWakeStep;
    platform::NotificationCenter::ObserverToken mRedrawObserver;
    platform::Size mPixelSize;
    double mScale = 1;
    std::shared_ptr<platform::AnimationContext> mAnimation;
    std::shared_ptr<platform::Layer> mRoot;
    std::shared_ptr<platform::Layer> mStill;
    std::shared_ptr<platform::SharedSurface> mStillSurface;
    std::shared_ptr<platform::Texture> mStillTexture;
    std::uint64_t mStillHolds = 0;
    // Frames drawn so far, and where each of the last few differed from the one before (none:
    // anywhere or not known), the last one's at the back.
    std::uint64_t mFramesDrawn = 0;
    std::deque<std::optional<std::vector<platform::PixelRect>>> mChanges;
    bool mLookChangedSinceSettle = true;
    bool mIsMoving = false;
    double mMaxRenderScale = 1.5;
    int mMaxFPS = 60;
    bool mIsPaused = false;
    double mReleaseAfter = 5;
    std::shared_ptr<platform::Timer> mReleaseTimer;
    bool mReleased = false;
    bool mIsInteracting = false;
    double mRenderDetail = 1;
    bool mMotionPaced = false;
    bool mWakingByItself = false;
    bool mPointerOver = false;
    // Targets no frame on show or on its way uses, for the next frames.
    std::vector<Frame> mSpare;
    int mFramesInFlight = 0;
    bool mRedrawWhenDone = false;
    std::optional<double> mFirstFrameBegan;

    platform::Rect mFrame;
    std::weak_ptr<platform::Window> mWindow;
    platform::Cancellable mScreenChange;
};

} // namespace tessaly
