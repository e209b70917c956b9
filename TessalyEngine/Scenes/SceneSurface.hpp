#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "TessalyEngine/Scenes/Vec3.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tessaly {

// What hosts hold for a scene that is already shown: the native scene view or a web scene view.
// Held by std::shared_ptr; main thread only.
class SceneSurface {
public:
    virtual ~SceneSurface() = default;

    // Forwards one pointer event; `kind` is one of the ScenePointerKind raw texts and `at` is in
    // points with the origin at the top-left corner.
    virtual void pointer(const std::string& kind, platform::Point at) = 0;
    virtual void setOption(const std::string& id, const std::string& value) = 0;
    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // Other processes that do work for this surface (a web scene's content and GPU processes).
    virtual std::vector<std::int32_t> processIDs() const = 0;
    // Forwards tilt gravity. Ignored by default.
    virtual void setGravity(const Vec3& gravity) {}
    // Forwards a shake. Ignored by default.
    virtual void shake() {}
    // True when the surface paints every pixel of the wallpaper area, hiding the picture beneath.
    virtual bool coversWallpaper() const { return false; }
};

} // namespace tessaly
