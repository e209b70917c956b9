#pragma once

#include "Platform/Gpu/PixelFormat.hpp"
#include "TessalyEngine/Scenes/InteractiveScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace tessaly {

namespace platform {
class GpuDevice;
class IsolatedDecoder;
class MainLoop;
class PipelineCompilation;
}

// One row of the table that says which renderer class serves which scene type: the scene's
// concrete type, its descriptor id (the first part of the cache key) and how to build the
// renderer. Made with SceneRendererRow::of<Scene, Renderer>(extra...), where the renderer is
// constructed as Renderer(device, format, depth, sampleCount, extra...). Scene types that share a
// renderer class (the kinds of one family) each have their own row and so their own cache entry.
struct SceneRendererRow {
    using Factory = std::function<std::shared_ptr<SceneRenderer>(
        const std::shared_ptr<platform::GpuDevice>& device, platform::PixelFormat format,
        platform::PixelFormat depth, int sampleCount)>;

    std::type_index sceneType;
    std::string sceneID;
    // Builds a renderer; throws when it cannot be built.
    Factory make;

    template <typename Scene, typename Renderer, typename... Extra>
    static SceneRendererRow of(Extra... extra) {
        return {typeid(Scene), std::string(Scene::descriptor().id),
                [extra...](const std::shared_ptr<platform::GpuDevice>& device,
                           platform::PixelFormat format, platform::PixelFormat depth,
                           int sampleCount) -> std::shared_ptr<SceneRenderer> {
                    return std::make_shared<Renderer>(device, format, depth, sampleCount, extra...);
                }};
    }
};

// The process-wide cache of scene renderers. Compiling a renderer is expensive and one scene may
// run on several screens, so views do not own renderers: the cache hands out one per key, counts
// the views that use it, and drops it 10 s (on the main loop's clock) after the last one lets go,
// so a view rebuilt within that time finds it again. Main thread only; a view torn down on another
// thread hands its done() to the main loop.
//
// A view calls make() once while it is being made; when that answers a renderer, key() and use()
// once; and done(key, scene, loop) once when it is destroyed.
//
// A renderer built with its pipelines compiling in the background is cached at once; it may draw
// once compiling(key) answers null. If a pipeline then fails to compile, the failure is logged
// and the key is dropped, so the next view that asks builds the renderer again.
namespace NativeSceneRenderers {

// Where a renderer that make() builds compiles its pipelines: in place (make() returns once they
// are linked) or on the GPU layer's shader thread (see platform::PipelineCompilation).
enum class PipelineCompiling { inPlace, inBackground };

// The scene's descriptor id, "#", the sample count and "#", the colour format's numeric value:
// a dice scene with 4 samples into bgra8Unorm_srgb (81) is "dice#4#81". The depth format is not
// part of it (views always use depth32Float).
std::string key(std::string_view sceneID, platform::PixelFormat format, int sampleCount);
// The key of the scene's type as its row in the renderer table names it; a scene type without a
// renderer has an empty id.
std::string keyFor(const InteractiveScene& scene, platform::PixelFormat format, int sampleCount);

// The built-in table of renderers, one row per native scene type that has one; the scenes drawn
// over a picture read it with `pictureDecoder`.
std::vector<SceneRendererRow> rows(std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);

// The cached renderer of the scene's key, else a new one built from the scene type's row in the
// built-in table (over `pictureDecoder`) and cached. Null, with no cache entry left, when no row
// serves the scene's type or the renderer cannot be built (so the next view that asks tries
// again).
std::shared_ptr<SceneRenderer> make(const InteractiveScene& scene,
                                    const std::shared_ptr<platform::GpuDevice>& device,
                                    platform::PixelFormat format, platform::PixelFormat depth,
                                    int sampleCount,
                                    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder);
// The same over a table other than the built-in one. A renderer compiling in the background on
// a CPU rasteriser with `loop` (the asking view's) also waits for its scene to be prepared off
// screen first, which calls back on that loop (see ScenePreparation); without one it does not.
std::shared_ptr<SceneRenderer> make(std::span<const SceneRendererRow> rows,
                                    const InteractiveScene& scene,
                                    const std::shared_ptr<platform::GpuDevice>& device,
                                    platform::PixelFormat format, platform::PixelFormat depth,
                                    int sampleCount,
                                    PipelineCompiling compiling = PipelineCompiling::inPlace,
                                    platform::MainLoop* loop = nullptr);
// The compilation of the key's cached renderer's pipelines while it goes on; null once it is
// over (or when the key has no renderer). A failed one is over: its renderer never draws.
std::shared_ptr<platform::PipelineCompilation> compiling(const std::string& key);

// One more view uses the key.
void use(const std::string& key);
// One view less uses the key (never below 0). At 0, the key is dropped 10 s later unless a view
// uses it again by then; every drop that finds the count at 0 removes it, whoever scheduled it.
// The drop is scheduled on `loop` (the view's).
void done(const std::string& key, platform::MainLoop& loop);
// A view of `scene` is destroyed: frees the scene's state in the key's cached renderer, then
// done(key, loop).
void done(const std::string& key, const InteractiveScene& scene, platform::MainLoop& loop);

} // namespace NativeSceneRenderers
} // namespace tessaly
