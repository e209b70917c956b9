#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "TessalyEngine/Overlay/WindowLayerCache.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

class SceneSurface;

namespace platform {
struct Event;
class WindowServer;
} // namespace platform

// Lets the pointer play with the scenes of the desktop-level wallpaper windows, which let every
// mouse event pass through to other applications. While started it watches the left button and
// pointer moves system-wide and forwards them, in the scene's top-left points, to the scene under
// the pointer, but only while the pointer is over the bare desktop, with no application window in
// between. A press that began over a scene keeps feeding it until the release, across
// application windows too. Every scene that was fed a move or a press is sent "leave" when the
// pointer goes elsewhere, and when the tracker stops.
//
// Moves are forwarded at most 15 times a second while the pointer is not over a scene and nothing
// is pressed, else at most 60 times a second; presses and releases are never dropped.
//
// Hold it in a std::shared_ptr (the monitor holds it weakly). Destroying it stops it, which asks
// `scenes` once more when a scene was being fed: an owner that cannot answer then stops the
// tracker first. Main thread only.
class ScenePointerTracker final : public std::enable_shared_from_this<ScenePointerTracker> {
public:
    // A scene on show: its view's frame in global bottom-left coordinates, and the view.
    struct ShownScene {
        platform::Rect frame;
        std::shared_ptr<SceneSurface> view;
    };
    // Asked afresh at every event.
    using Scenes = std::function<std::vector<ShownScene>()>;

    static constexpr double fastMoveInterval = 1.0 / 60;
    static constexpr double slowMoveInterval = 1.0 / 15;

    // Which windows belong to the desktop, shared by every tracker of the process.
    static WindowLayerCache layers;

    ScenePointerTracker(std::shared_ptr<platform::WindowServer> server, Scenes scenes);
    ~ScenePointerTracker();
    ScenePointerTracker(const ScenePointerTracker&) = delete;
    ScenePointerTracker& operator=(const ScenePointerTracker&) = delete;

    // Installs the system-wide monitor, unless one is installed. When the window server gives
    // none, nothing is kept and a later start() tries again.
    void start();
    // Removes the monitor, then leaves.
    void stop();
    bool isWatching() const { return static_cast<bool>(mMonitor); }

    // Whether a global bottom-left point is over the desktop: no window that takes the mouse
    // there, or the frontmost such window is a desktop-level one. A window the server cannot
    // describe counts as not the desktop.
    static bool isOverDesktop(const platform::WindowServer& server, platform::Point point);

    // The event timestamp of the last forwarded move.
    double lastMove() const { return mLastMove; }
    // The pointer was last forwarded to a scene.
    bool isOverScene() const { return mOverDesktop; }
    // A press that began over a scene is in progress.
    bool isPressed() const { return mPressed; }
    // The frame of the scene that was fed last.
    const std::optional<platform::Rect>& lastFrame() const { return mLastFrame; }

private:
    void handle(const platform::Event& event);
    void leave();

    std::shared_ptr<platform::WindowServer> mServer;
    Scenes mScenes;
    platform::Cancellable mMonitor;
    double mLastMove = 0;
    bool mOverDesktop = false;
    bool mPressed = false;
    std::optional<platform::Rect> mLastFrame;
};

} // namespace tessaly
