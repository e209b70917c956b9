/*
 * Feeds system-wide pointer events to the scene under the pointer. handle() takes an event through
 * the rate limit, the desktop test and the scene lookup, tells the previous scene when the pointer
 * has crossed to another, then records the state and sends. mOverDesktop, mPressed and mLastFrame
 * say that a scene is being fed; leave() clears them together and is the way out when the desktop
 * test or the lookup fails and when the tracker stops.
 */
#include "TessalyEngine/Overlay/ScenePointerTracker.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/Verify.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyEngine/Overlay/ScenePointer.hpp"
#include "TessalyEngine/Scenes/ScenePointerKind.hpp"
#include "TessalyEngine/Scenes/SceneSurface.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace tessaly {
namespace {

using platform::EventType;

constexpr std::uint64_t kWatchedEvents =
    platform::EventMask::kLeftMouseDown | platform::EventMask::kLeftMouseUp |
    platform::EventMask::kMouseMoved | platform::EventMask::kLeftMouseDragged;

void send(SceneSurface& scene, ScenePointerKind kind, platform::Point at) {
    scene.pointer(std::string(rawValue(kind)), at);
}

} // namespace

WindowLayerCache ScenePointerTracker::layers;

ScenePointerTracker::ScenePointerTracker(std::shared_ptr<platform::WindowServer> server,
                                         Scenes scenes)
    : mServer(std::move(server)), mScenes(std::move(scenes)) {
    platform::verify(mServer && mScenes, "a pointer tracker needs a window server and its scenes");
}

ScenePointerTracker::~ScenePointerTracker() {
    stop();
}

void ScenePointerTracker::start() {
    if (mMonitor) return;
    const auto weak = weak_from_this();
    // Without a shared owner the handler's lock would fail at every event and the monitor would
    // run without effect.
    platform::verify(!weak.expired(), "a pointer tracker is held in a std::shared_ptr");
    mMonitor = mServer->addGlobalMonitor(kWatchedEvents, [weak](const platform::Event& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
}

void ScenePointerTracker::stop() {
    mMonitor.cancel();
    mMonitor = {};
    leave();
}

void ScenePointerTracker::handle(const platform::Event& event) {
    // Where the pointer is now, which the event's own location may already be behind.
    const auto location = mServer->mouseLocation();

    ScenePointerKind kind = ScenePointerKind::move;
    if (event.type == EventType::leftMouseDown) {
        kind = ScenePointerKind::down;
    } else if (event.type == EventType::leftMouseUp) {
        kind = ScenePointerKind::up;
    } else {
        // With moves at 2.00 and 2.03 seconds, the second passes at the fast interval (about
        // 0.017) and is dropped at the slow one (about 0.067).
        const double gap = (mOverDesktop || mPressed) ? fastMoveInterval : slowMoveInterval;
        if (event.timestamp - mLastMove < gap) return;
        // Set before the desktop test, so a move over an application window uses up the interval
        // too, which limits how often moves cause a window lookup.
        mLastMove = event.timestamp;
    }

    // During a press the desktop test is skipped: a drag that began on the desktop goes on
    // feeding its scene across application windows.
    if ((!mPressed || kind == ScenePointerKind::down) && !isOverDesktop(*mServer, location)) {
        leave();
        return;
    }

    const auto scenes = mScenes();
    std::optional<platform::Point> at;
    // The lambda also fills `at`; the search stops at the first frame that holds the pointer, so
    // `at` is that scene's point.
    const auto under = std::find_if(scenes.begin(), scenes.end(), [&](const ShownScene& scene) {
        return scene.view && (at = ScenePointer::viewPoint(location, scene.frame));
    });
    if (under == scenes.end()) {
        leave();
        return;
    }
    const auto frame = under->frame;
    const auto view = under->view;

    // When the pointer goes straight from one scene to another, leave() does not run, so the scene
    // fed before is looked up by its frame and told here.
    if (mLastFrame && *mLastFrame != frame) {
        for (const auto& scene : mScenes()) {
            if (scene.frame != *mLastFrame) continue;
            if (scene.view) send(*scene.view, ScenePointerKind::leave, {0, 0});
            break;
        }
    }

    mLastFrame = frame;
    mOverDesktop = true;
    // Only a press that got this far sets mPressed, so a drag begun in an application window keeps
    // being tested.
    if (kind == ScenePointerKind::down) mPressed = true;
    if (kind == ScenePointerKind::up) mPressed = false;
    send(*view, kind, *at);
}

void ScenePointerTracker::leave() {
    if (!mOverDesktop && !mPressed) return;
    mOverDesktop = false;
    mPressed = false;
    mLastFrame.reset();
    for (const auto& scene : mScenes())
        if (scene.view) send(*scene.view, ScenePointerKind::leave, {0, 0});
}

bool ScenePointerTracker::isOverDesktop(const platform::WindowServer& server,
                                        platform::Point point) {
    // The frontmost window that takes the mouse: panels that let the mouse through (the weather
    // over the windows) are not in the way.
    const auto number = server.windowNumberAt(point);
    if (number < 1) return true;

    const double now = server.mainLoop().now();
    if (const auto known = layers.answer(number, now)) return *known;

    const auto list =
        server.windowList({.relation = platform::WindowListOptions::Relation::includingWindow,
                           .relativeToWindow = number});
    // This answer is not cached, so the next event over the window asks the server again.
    if (!list || list->empty() || !list->front().layer) return false;
    const bool desktop = ScenePointer::isDesktop(*list->front().layer);
    layers.set(desktop, number, now);
    return desktop;
}

} // namespace tessaly
