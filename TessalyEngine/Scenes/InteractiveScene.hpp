#pragma once

#include "TessalyEngine/Scenes/SceneDescriptor.hpp"
#include "TessalyEngine/Scenes/ScenePointerKind.hpp"
#include "TessalyEngine/Scenes/Vec3.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace tessaly::platform {
class MainLoop;
class NotificationCenter;
} // namespace tessaly::platform

namespace tessaly {

// The clock of a scene's host: seconds on the main loop that runs the scene. A scene tells time
// only through the clock it is made with.
using SceneClock = std::function<double()>;

// `clock`, or one that stands at 0 for a scene made without a host (a test's, say).
inline SceneClock standingIfNone(SceneClock clock) {
    if (clock) return clock;
    return [] { return 0.0; };
}

// A horizontal edge inside a scene on which weather could land, in points (y downwards).
struct SceneLedge {
    std::int64_t id = 0;
    double x0 = 0;
    double x1 = 0;
    double y = 0;
    bool operator==(const SceneLedge&) const = default;
};

// A native wallpaper scene. A scene simulates and never draws: a renderer turns its state into
// pixels, keyed by the scene object's identity. Held by std::shared_ptr; main thread only.
//
// A scene type derives from this class and supplies, besides the pure virtual members:
//   static const SceneDescriptor& descriptor();
//   Type(double width, double height, const SceneOptionValues& options, std::uint64_t seed);
// where width and height are points and `options` holds one accepted value per option of the
// descriptor. A scene that keeps time takes its host's clock as a last argument,
// `SceneClock clock = {}`, and reads time only through it. It may hide the type-level defaults below with its own static constants of the
// same names. Hosts reach scene types through NativeScenes, never by name.
class InteractiveScene {
public:
    // Type-level defaults: a scene does not stir by itself, its pictures need multisampling, and
    // any render scale is worth paying for.
    static constexpr bool wakesByItself = false;
    static constexpr bool needsMultisampling = true;
    static constexpr double renderScaleLimit = std::numeric_limits<double>::infinity();

    InteractiveScene() = default;
    // A copy is another scene and gets an identity of its own.
    InteractiveScene(const InteractiveScene&) : mInstanceID(makeInstanceID()) {}
    InteractiveScene& operator=(const InteractiveScene&) { return *this; }
    virtual ~InteractiveScene() = default;

    // Unique among the scenes of this process and never reused, unlike the object's address:
    // renderers key the state they keep for a scene by it.
    std::uint64_t instanceID() const { return mInstanceID; }

    // The drawing area changed size (points).
    virtual void resize(double width, double height) = 0;
    // Applies one option value; true when the scene took it and its look may have changed.
    virtual bool setOption(const std::string& id, const std::string& value) = 0;
    // One pointer event in points, origin top-left, y downwards.
    virtual void pointer(ScenePointerKind kind, double x, double y) = 0;
    // Advances by `elapsed` seconds; true while the scene wants further frames.
    virtual bool update(double elapsed) = 0;
    // True when nothing moves and no frame is needed after an input.
    virtual bool isAtRest() const = 0;
    // The direction of gravity from the Mac's tilt. Ignored by default.
    virtual void setGravity(const Vec3& gravity) {}
    // The Mac was shaken. Ignored by default.
    virtual void shake() {}
    // The scene's own cap in frames per second; absent means none of its own.
    virtual std::optional<int> frameRateLimit() const { return std::nullopt; }
    // The frames per second the motion the scene shows now needs to read as motion, where every
    // frame is dear (an event of its own drawn on a CPU rasteriser, nobody watching closely):
    // below frameRateLimit for slow motion such as a glow or mist coming back; absent: no lower.
    virtual std::optional<int> leastMotionFrameRate() const { return std::nullopt; }
    // Seconds after coming to rest until the scene wants to run again by itself; absent: never.
    virtual std::optional<double> wakeAfter() const { return std::nullopt; }

    // Edges weather could land on, in points of the drawing area (y downwards). None by default.
    virtual std::vector<SceneLedge> weatherLedges() const { return {}; }

    // The main loop and notification centre of the view that shows the scene; null before one
    // does. A renderer that finishes work for the scene later (a picture loaded in the
    // background) comes back on that loop and posts sceneNeedsDrawing to that centre. Both must
    // outlive the scene.
    void setHost(platform::MainLoop& loop, platform::NotificationCenter& notifications) {
        mHostLoop = &loop;
        mHostNotifications = &notifications;
    }
    platform::MainLoop* hostLoop() const { return mHostLoop; }
    platform::NotificationCenter* hostNotifications() const { return mHostNotifications; }

private:
    static std::uint64_t makeInstanceID() {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    std::uint64_t mInstanceID = makeInstanceID();
    platform::MainLoop* mHostLoop = nullptr;
    platform::NotificationCenter* mHostNotifications = nullptr;
};

} // namespace tessaly
