#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Scenes/ScenePointerKind.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace tessaly {

class SceneSurface;

namespace platform {
struct Event;
class Window;
} // namespace platform

// A transparent view laid over a scene in a window that takes the mouse itself (the wallpaper
// window lifted over the Lock Screen, where the system-wide tracker hears nothing), forwarding
// that window's pointer events to the scene: presses as "down", releases as "up", moves and drags
// as "move" (at most 60 a second), and "leave" when the pointer leaves it or it is taken out of
// its window. Points reach the scene in its view's top-left points.
//
// Its owner places it in a window with moveToWindow(), keeps its frame on the scene view's frame,
// and hands it the window's mouse events through handle(); the catcher follows the pointer
// entering, leaving and moving with a tracking area of its own, active whatever application is
// active. The scene is held weakly: a scene that has gone away is not fed.
//
// Hold it in a std::shared_ptr (its tracking area holds it weakly). Main thread only.
class ScenePointerCatcher final : public std::enable_shared_from_this<ScenePointerCatcher> {
public:
    static constexpr double moveInterval = 1.0 / 60;

    // `frame` is in the window's content coordinates (points, bottom-left origin).
    ScenePointerCatcher(const std::shared_ptr<SceneSurface>& scene, const platform::Rect& frame);
    ~ScenePointerCatcher();
    ScenePointerCatcher(const ScenePointerCatcher&) = delete;
    ScenePointerCatcher& operator=(const ScenePointerCatcher&) = delete;

    const platform::Rect& frame() const { return mFrame; }
    // Moves the catcher within its window; its tracking area follows.
    void setFrame(const platform::Rect& frame);
    std::shared_ptr<platform::Window> window() const { return mWindow.lock(); }
    // Places the catcher in `window`, or takes it out of its window (null), which sends "leave".
    void moveToWindow(const std::shared_ptr<platform::Window>& window);

    // The first click of an inactive window reaches the scene too.
    bool acceptsFirstMouse() const { return true; }
    // Whether a point of its window's content (bottom-left origin) falls on the catcher: anywhere
    // inside its frame, the top edge included and the bottom edge not.
    bool hitTest(platform::Point pointInWindow) const;
    // Replaces its tracking area by one over its frame.
    void updateTrackingAreas();

    // One mouse event of its window. Presses and moves count only on the catcher; drags and the
    // release go to it wherever they happen, as the press that began them did. False for events
    // it does not take.
    bool handle(const platform::Event& event);
    void mouseDown(const platform::Event& event);
    void mouseUp(const platform::Event& event);
    void mouseMoved(const platform::Event& event);
    void mouseDragged(const platform::Event& event);
    void mouseExited(const platform::Event& event);

    // The event timestamp of the last forwarded move.
    double lastMove() const { return mLastMove; }
    // The identity of its tracking area in its window; none outside a window.
    std::optional<std::uint64_t> area() const { return mArea; }

private:
    void forward(ScenePointerKind kind, const platform::Event& event);
    void sendLeave();
    void removeTrackingArea();

    std::weak_ptr<SceneSurface> mScene;
    platform::Rect mFrame;
    std::weak_ptr<platform::Window> mWindow;
    bool mInWindow = false;
    double mLastMove = 0;
    std::optional<std::uint64_t> mArea;
};

} // namespace tessaly
