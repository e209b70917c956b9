/*
 * Connects a declarative view to one running native scene. The view makes the host once, keeps it
 * in view state and hands it the current values on every body pass, while drags and hovers become
 * pointer events. The host builds its scene from update, the call that brings a size, and until
 * then just stores the values, so the scene starts with the latest ones. After dismantle no scene
 * is made again.
 */
#include "TessalyApp/Now/PlayableScene.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/TimelineView.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Now/TiltSettings.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/TiltController.hpp"

#include <cmath>
#include <limits>
#include <random>

namespace tessaly {

using namespace platform;

PlayableSceneHost::PlayableSceneHost(MainLoop& loop, NotificationCenter& notifications, std::string sceneID,
                                     SceneOptionValues values, std::shared_ptr<TiltSettings> tilt,
                                     std::shared_ptr<platform::IsolatedDecoder> pictureDecoder, Seed seed)
    : mLoop(loop), mNotifications(notifications), mSceneID(std::move(sceneID)), mApplied(std::move(values)), mTilt(std::move(tilt)),
      mPictureDecoder(std::move(pictureDecoder)), mSeed(std::move(seed)) {
    if (!mSeed)
        mSeed = [] {
            std::random_device device;
            // The draw starts at 1, so zero never comes out as a seed.
            std::uniform_int_distribution<std::uint64_t> draw(1, std::numeric_limits<std::uint64_t>::max());
            return draw(device);
        };
}

void PlayableSceneHost::apply(const SceneOptionValues& values) {
    if (mScene)
        for (const auto& [id, value] : values) {
            // Comparing with the previous map keeps a redraw with equal values from sending
            // anything. An id that is absent from the new map is not sent either.
            const auto before = mApplied.find(id);
            if (before == mApplied.end() || before->second != value) mScene->setOption(id, value);
        }
    // Replaced even while there is no scene, because makeScene resolves its starting options from
    // this map.
    mApplied = values;
}

void PlayableSceneHost::pointer(const std::string& kind, Point at) {
    if (mScene) mScene->pointer(kind, at);
}

void PlayableSceneHost::update(Size points, double pixelsPerPoint) {
    mSize = points;
    mScale = pixelsPerPoint > 0 ? pixelsPerPoint : 1;
    // Tried on every update while there is no scene, so a first layout pass with zero width does
    // not rule out a later one.
    if (!mScene) makeScene();
    if (!mScene) return;
    mScene->setOffscreenScale(mScale);
    mScene->setFrame({0, 0, mSize.width, mSize.height});
}

void PlayableSceneHost::makeScene() {
    // Written as a negated comparison so that a NaN width is turned away as well.
    if (mScene || mDismantled || !(mSize.width > 0)) return;
    const auto* type = NativeScenes::typeFor(mSceneID);
    if (!type) return; // not a native scene: the stage stays black
    const auto options = type->descriptor().resolve(mApplied);
    // The clock refers to the loop itself, not to this host, so the loop must outlive every use of
    // the clock.
    auto scene = type->make(mSize.width, mSize.height, options, mSeed(), [&loop = mLoop] { return loop.now(); });
    if (!scene) return;
    auto view = NativeSceneView::make(std::move(scene), *type, {0, 0, mSize.width, mSize.height}, 4, mLoop,
                                      mNotifications, NativeSceneRenderers::rows(mPictureDecoder));
    if (!view) return; // no usable GPU
    view->setOffscreenScale(mScale);
    const bool falls = mTilt && mTilt->mode() == TiltMode::fall;
    view->setGravity(TiltController::gravity(falls ? TiltMode::fall : TiltMode::table));
    // Stored last: an early return above leaves mScene null, and the next update can try again.
    mScene = std::move(view);
}

void PlayableSceneHost::setPaused(bool paused) {
    if (mScene) mScene->setPaused(paused);
}

void PlayableSceneHost::dismantle() {
    // Set before the scene check, so a host dismantled before it had a size cannot build a scene
    // on a late update.
    mDismantled = true;
    if (!mScene) return;
    mScene->setPaused(true);
    mScene.reset();
}

std::shared_ptr<const Bitmap> PlayableSceneHost::contents() const {
    if (!mScene) return nullptr;
    // Rounded up to whole pixels: 333 points at scale 1.5 are 499.5, so the snapshot is 500 wide.
    const int width = int(std::ceil(mSize.width * mScale));
    auto picture = mScene->snapshot(width);
    return picture ? std::make_shared<const Bitmap>(std::move(*picture)) : nullptr;
}

AnyView PlayableScene::body(ViewContext& cx) const {
    // Held in view state, so later passes find the same host. A different sceneID, tilt or decoder
    // on a later pass does not reach it; only the values do.
    auto host = cx.state<std::shared_ptr<PlayableSceneHost>>(nullptr);
    if (!host.get()) {
        host.set(std::make_shared<PlayableSceneHost>(loop, notifications, sceneID, values, tilt, pictureDecoder));
        if (made) made(host.get());
    }
    const auto surface = host.get();
    surface->apply(values);
    auto pressed = cx.state<bool>(false);
    const auto stage =
        ZStack(Align::center(), {Rectangle().fill(Color::black()), Hosted(surface)})
            .onDrag({.minimumDistance = 0},
                    [surface, pressed](const DragValue& drag) {
                        // A drag's first report goes out as "down" and the following ones as
                        // "move". The end handler clears the flag, so the next press starts with
                        // "down" again.
                        surface->pointer(pressed.get() ? "move" : "down", drag.location);
                        pressed.set(true);
                    },
                    [surface, pressed](const DragValue& drag) {
                        surface->pointer("up", drag.location);
                        pressed.set(false);
                    })
            .onContinuousHover([surface](const HoverPhase& phase) {
                if (phase.kind == HoverPhaseKind::active) surface->pointer("move", phase.location);
                else surface->pointer("leave", {0, 0});
            });
    // The picture is taken again at the scene's frame rate while the stage shows.
    return TimelineView(TimelineSchedule::periodic(1.0 / 30), [stage](double) { return stage; });
}

} // namespace tessaly
