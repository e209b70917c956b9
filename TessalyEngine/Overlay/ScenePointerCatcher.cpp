/*
 * Turns the mouse events of one window into pointer calls on a scene. Events arrive from the owner
 * through handle() and from the tracking area, whose handler calls handle() too, so both meet the
 * same hit test and the same rate limit. forward() converts each point to the scene's top-left
 * coordinates. A tracking area is tied to one window and one frame, so a change of either removes
 * the old area before another is added.
 */
#include "TessalyEngine/Overlay/ScenePointerCatcher.hpp"

#include "Platform/Windowing/Window.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"

#include <string>
#include <utility>

namespace tessaly {

using platform::EventType;

ScenePointerCatcher::ScenePointerCatcher(const std::shared_ptr<SceneSurface>& scene,
                                         const platform::Rect& frame)
    : mScene(scene), mFrame(frame) {}

ScenePointerCatcher::~ScenePointerCatcher() {
    removeTrackingArea();
}

void ScenePointerCatcher::setFrame(const platform::Rect& frame) {
    if (frame == mFrame) return;
    mFrame = frame;
    if (mArea) updateTrackingAreas();
}

void ScenePointerCatcher::moveToWindow(const std::shared_ptr<platform::Window>& window) {
    if (window && window == mWindow.lock()) return;
    // Must run before mWindow changes, since the old area is removed through the window mWindow
    // still points to.
    removeTrackingArea();
    mWindow = window;
    // mInWindow remembers the placement after the weak mWindow has expired, so the first null call
    // sends a leave and a second one does not.
    const bool wasInWindow = std::exchange(mInWindow, window != nullptr);
    // Taken out, also when its window has already gone.
    if (!window) {
        if (wasInWindow) sendLeave();
        return;
    }
    updateTrackingAreas();
}

bool ScenePointerCatcher::hitTest(platform::Point pointInWindow) const {
    // The window server routes by top-left rectangles, so in these bottom-left coordinates a
    // view owns its top edge and not its bottom one.
    return pointInWindow.x >= mFrame.minX() && pointInWindow.x < mFrame.maxX() &&
           pointInWindow.y > mFrame.minY() && pointInWindow.y <= mFrame.maxY();
}

void ScenePointerCatcher::updateTrackingAreas() {
    removeTrackingArea();
    const auto window = mWindow.lock();
    if (!window) return;
    mArea = window->addTrackingArea({
        .rect = mFrame,
        .options = platform::TrackingOptions::kMouseEnteredAndExited |
                   platform::TrackingOptions::kMouseMoved |
                   platform::TrackingOptions::kActiveAlways,
        .handler =
            [weak = weak_from_this()](const platform::Event& event) {
                // The lock fails once the catcher is gone, so a late event is ignored; a strong
                // pointer here would let the area keep the catcher alive.
                if (auto self = weak.lock()) self->handle(event);
            },
    });
}

void ScenePointerCatcher::removeTrackingArea() {
    if (!mArea) return;
    if (const auto window = mWindow.lock()) window->removeTrackingArea(*mArea);
    mArea.reset();
}

bool ScenePointerCatcher::handle(const platform::Event& event) {
    switch (event.type) {
    case EventType::leftMouseDown:
        if (!hitTest(event.locationInWindow)) return false;
        mouseDown(event);
        return true;
    case EventType::mouseMoved:
        if (!hitTest(event.locationInWindow)) return false;
        mouseMoved(event);
        return true;
    case EventType::leftMouseUp:
        mouseUp(event);
        return true;
    case EventType::leftMouseDragged:
        mouseDragged(event);
        return true;
    case EventType::mouseExited:
        mouseExited(event);
        return true;
    default:
        return false;
    }
}

void ScenePointerCatcher::mouseDown(const platform::Event& event) {
    forward(ScenePointerKind::down, event);
}

void ScenePointerCatcher::mouseUp(const platform::Event& event) {
    forward(ScenePointerKind::up, event);
}

void ScenePointerCatcher::mouseMoved(const platform::Event& event) {
    forward(ScenePointerKind::move, event);
}

void ScenePointerCatcher::mouseDragged(const platform::Event& event) {
    forward(ScenePointerKind::move, event);
}

void ScenePointerCatcher::mouseExited(const platform::Event&) {
    sendLeave();
}

void ScenePointerCatcher::forward(ScenePointerKind kind, const platform::Event& event) {
    // The interval runs from the last move let through, not the last one received: with moves at
    // 10.000, 10.010 and 10.020 seconds the second is dropped and the third passes, 0.020 after
    // the first.
    if (kind == ScenePointerKind::move) {
        // A move the window also reports through the tracking area arrives twice with one
        // timestamp; the second is dropped here like any other move that comes too soon.
        if (event.timestamp - mLastMove < moveInterval) return;
        mLastMove = event.timestamp;
    }
    const auto scene = mScene.lock();
    if (!scene) return;
    // With a frame at (100, 50) and height 200, an event at (130, 250) gives local (30, 200) and
    // reaches the scene as (30, 0). Drags and releases are not hit-tested, so they can give points
    // outside the view.
    const platform::Point local{event.locationInWindow.x - mFrame.minX(),
                                event.locationInWindow.y - mFrame.minY()};
    scene->pointer(std::string(rawValue(kind)), {local.x, mFrame.height - local.y});
}

void ScenePointerCatcher::sendLeave() {
    if (const auto scene = mScene.lock())
        scene->pointer(std::string(rawValue(ScenePointerKind::leave)), {0, 0});
}

} // namespace tessaly
