#pragma once

#include "Platform/Gpu/Forward.hpp"
#include "Platform/Gpu/GpuTypes.hpp"
#include "Platform/Gpu/PixelFormat.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class NotificationCenter;
}

namespace tessaly {

class InteractiveScene;

// The in-process notification a renderer posts, on the main thread, when something a scene was
// waiting for (a picture loading in the background) has arrived; its object is the scene. Each
// scene view observes it for its own scene and draws one fresh frame.
inline constexpr std::string_view sceneNeedsDrawing = "tessaly.scene.needsDrawing";

// Posts sceneNeedsDrawing for `scene` to `notifications` (the centre of the scene's host). Only
// the scene's address is used. Main thread only.
void postSceneNeedsDrawing(platform::NotificationCenter& notifications, const InteractiveScene& scene);

class SceneRenderer;

// Draws one frame of `scene` off screen as a scene view draws it: the renderer's prepare step
// (left out when `prepare` is false, as a frame drawn before any preparation), then a pass cleared
// to opaque black into `colour` with the depth buffer `depth`; waits until the GPU has finished.
// Main thread only.
void drawSceneFrame(SceneRenderer& renderer, InteractiveScene& scene, platform::CommandQueue& queue,
                    const std::shared_ptr<platform::Texture>& colour,
                    const std::shared_ptr<platform::Texture>& depth, platform::Size size,
                    bool prepare = true);

// Encodes the picture of `scene` by `renderer` into the pass of `encoder`: with `places`, once
// over each of them with the scissor set to it (the rest of the target keeps what it held), else
// once over the whole target. Main thread only.
void drawScenePlaces(SceneRenderer& renderer, InteractiveScene& scene,
                     platform::RenderCommandEncoder& encoder, platform::Size size,
                     const std::optional<std::vector<platform::PixelRect>>& places);

// The GPU renderer of a scene type. One renderer serves every scene of its cache key (scene id,
// sample count, colour pixel format) on every screen, so each call names the scene it is about.
// State kept for a scene (textures, buffers, simulation targets) is keyed by the scene's
// instanceID(), never by its address: a scene released and a new one made at the same address
// must not find the old one's state. A scene view calls releaseResources(for its scene) when it
// is torn down (NativeSceneRenderers::done(key, scene, loop) does so).
//
// A renderer class is constructed as Renderer(device, colourFormat, depthFormat, sampleCount,
// extra...): construction compiles its shaders and builds its pipelines for exactly those formats
// and that sample count, and throws (GpuError or the renderer's own error) when it cannot
// (inside a platform::PipelineCompilation, its pipelines compile afterwards, and a failure to
// compile them is the compilation's error).
// Held by std::shared_ptr; main thread only.
class SceneRenderer {
public:
    virtual ~SceneRenderer() = default;

    // Encodes work that must finish before the frame's render pass (compute passes, offscreen
    // passes). `pixelSize` is the target's size in pixels. Does nothing by default.
    virtual void prepare(InteractiveScene& scene, platform::CommandBuffer& commandBuffer,
                         platform::Size pixelSize) {}
    // Encodes the scene's picture into the render pass the view has set up.
    virtual void draw(InteractiveScene& scene, platform::RenderCommandEncoder& encoder,
                      platform::Size pixelSize) = 0;
    // Where the frame about to be drawn of `scene` at `pixelSize` differs from the one drawn the
    // last time this was asked for that scene (pixels of the target, origin top-left; empty:
    // nowhere), or none when it may differ anywhere: the default, and the answer whenever
    // something the renderer does not follow changed. Drawing only those places over the last
    // frame gives the same picture as drawing it whole. Asked once a frame, after prepare and
    // before draw, by a view that keeps its last frames; the answer is then what the next one is
    // compared with.
    virtual std::optional<std::vector<platform::PixelRect>> changedPlaces(InteractiveScene& scene,
                                                                          platform::Size pixelSize) {
        return std::nullopt;
    }
    // Frees the GPU state kept for that scene; the renderer stays usable. Nothing by default.
    virtual void releaseResources(const InteractiveScene& scene) {}
    // True when the renderer has everything it needs to draw that scene in full (its picture
    // has loaded, say). True by default.
    virtual bool isComplete(const InteractiveScene& scene) const { return true; }
};

} // namespace tessaly
