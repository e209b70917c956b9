/*
 * Picks a renderer by the scene's exact runtime type and shares it between views through
 * process-wide tables that use the same string key: renderers, view counts and running
 * compilations. make() finds the scene's row, then answers the cached renderer or builds and
 * caches one, while use() and done() move the count and a delayed drop() clears the key from all
 * three tables. The tables have no lock, so the calls and the callbacks they schedule belong on
 * the main thread.
 */
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/PipelineCompilation.hpp"
#include "TessalyEngine/Scenes/Dice/DiceRenderer.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/Ink/InkRenderer.hpp"
#include "TessalyEngine/Scenes/Ink/NeonInkScene.hpp"
#include "TessalyEngine/Scenes/Ink/WatercolourScene.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindRenderer.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/FireflyMeadowScene.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/FoggedGlassScene.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/LiquifyScene.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleRenderer.hpp"
#include "TessalyEngine/Scenes/Picture/RainPuddleScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "TessalyEngine/Scenes/ScenePreparation.hpp"
#include "TessalyEngine/Scenes/Silk/PetalsScene.hpp"
#include "TessalyEngine/Scenes/Silk/RibbonsScene.hpp"
#include "TessalyEngine/Scenes/Silk/SilkRenderer.hpp"
#include "TessalyEngine/Scenes/Silk/WavesScene.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleRenderer.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "TessalyEngine/Scenes/Space/CosmosRenderer.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenRenderer.hpp"
#include "TessalyEngine/Scenes/Zen/ZenGardenScene.hpp"

#include <exception>
#include <map>
#include <unordered_map>

namespace tessaly {
namespace {

// Renderers after their scene types: each scene type with a renderer registers its row here.
std::vector<SceneRendererRow> registeredRows(const std::shared_ptr<platform::IsolatedDecoder>& pictureDecoder) {
    // The arguments given to of() are stored in the row's factory and passed on when it runs, so
    // filling the table builds no renderer. They are what sets apart rows that share a renderer
    // class, such as the two ink scenes.
    std::vector<SceneRendererRow> rows;
    rows.push_back(SceneRendererRow::of<NeonInkScene, InkRenderer>(false));
    rows.push_back(SceneRendererRow::of<WatercolourScene, InkRenderer>(true));
    rows.push_back(SceneRendererRow::of<ZenGardenScene, ZenGardenRenderer>());
    rows.push_back(SceneRendererRow::of<LeafWindScene, LeafWindRenderer>());
    rows.push_back(SceneRendererRow::of<PetalsScene, SilkRenderer>(SilkScene::Kind::petals));
    rows.push_back(SceneRendererRow::of<RibbonsScene, SilkRenderer>(SilkScene::Kind::ribbons));
    rows.push_back(SceneRendererRow::of<WavesScene, SilkRenderer>(SilkScene::Kind::waves));
    rows.push_back(SceneRendererRow::of<DiceScene, DiceRenderer>());
    rows.push_back(SceneRendererRow::of<BlackHoleScene, BlackHoleRenderer>());
    rows.push_back(SceneRendererRow::of<CosmosScene, CosmosRenderer>());
    // Scenes drawn over a picture.
    rows.push_back(SceneRendererRow::of<FoggedGlassScene, FoggedGlassRenderer>(pictureDecoder));
    rows.push_back(SceneRendererRow::of<LiquifyScene, LiquifyRenderer>(pictureDecoder));
    rows.push_back(SceneRendererRow::of<RainPuddleScene, RainPuddleRenderer>(pictureDecoder));
    rows.push_back(SceneRendererRow::of<FireflyMeadowScene, FireflyMeadowRenderer>(pictureDecoder));
    return rows;
}

// The cached renderer and the number of views of each key.
std::unordered_map<std::string, std::shared_ptr<SceneRenderer>>& shared() {
    static std::unordered_map<std::string, std::shared_ptr<SceneRenderer>> table;
    return table;
}

// Reading a count with [] creates it at 0, so an entry here does not mean that a view uses the
// key.
std::unordered_map<std::string, int>& users() {
    static std::unordered_map<std::string, int> table;
    return table;
}

// The compilations of cached renderers whose pipelines are still compiling.
std::unordered_map<std::string, std::shared_ptr<platform::PipelineCompilation>>& compilations() {
    static std::unordered_map<std::string, std::shared_ptr<platform::PipelineCompilation>> table;
    return table;
}

const platform::Log& renderersLog() {
    static const platform::Log log("tessaly", "scenes");
    return log;
}

// An exception_ptr can be read only by throwing it again. The pointer must not be null, which the
// caller makes sure of by testing error() first.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    }
}

// Builds the row's renderer with its pipelines compiling in the background; the renderer is
// answered at once. Its compilation is kept under the key while it goes on.
std::shared_ptr<SceneRenderer> makeCompiling(const SceneRendererRow& row, const std::string& key,
                                             const std::shared_ptr<platform::GpuDevice>& device,
                                             platform::PixelFormat format,
                                             platform::PixelFormat depth, int sampleCount,
                                             platform::MainLoop* loop) {
    // Filled by the lambda through a reference and read right after collect(), which therefore has
    // to run the lambda before it returns.
    std::shared_ptr<SceneRenderer> renderer;
    auto compilation = platform::PipelineCompilation::collect(
        [&] { renderer = row.make(device, format, depth, sampleCount); });
    // A compilation that is over already gets no table entry, so there is nothing for a view to
    // wait for.
    if (!renderer || compilation->isDone()) return renderer;
    // On a CPU rasteriser the renderer's first frames wait for a preparer too, so that the
    // machine code of their draws is made outside this process (see ScenePreparation).
    if (loop && SceneRenderPlan::isSoftwareRasteriser(device->name())) {
        // The hold must be released for the compilation to end. When prepare() answers false it
        // has not taken that on, so it is released here.
        auto release = compilation->hold();
        if (!ScenePreparation::prepare(row.sceneID, format, sampleCount, *loop, release)) release();
    }
    // Stored before whenDone() is called, so that a handler run at once would still find the entry
    // to erase.
    compilations()[key] = compilation;
    // The handler keeps weak references only: a strong one to the compilation it is registered
    // with would form a cycle, and one to the renderer would keep it alive after drop() has erased
    // it.
    std::weak_ptr<SceneRenderer> weakRenderer = renderer;
    std::weak_ptr<platform::PipelineCompilation> weakCompilation = compilation;
    compilation->whenDone([key, weakRenderer, weakCompilation] {
        const auto compilation = weakCompilation.lock();
        if (!compilation) return;
        // The key may have been dropped and built again since, so the entry is erased only if it
        // is still this compilation's and not its successor's.
        if (const auto found = compilations().find(key);
            found != compilations().end() && found->second == compilation)
            compilations().erase(found);
        if (!compilation->error()) return;
        // The views of this renderer keep what they show; the next view that asks for the key
        // builds the renderer again.
        renderersLog().error("tessaly: the renderer of " + key +
                             " cannot draw: " + describe(compilation->error()));
        // Only this renderer's own entry goes, for the same reason. The view count stays, since
        // the views holding the failed renderer will still call done() for the key.
        const auto renderer = weakRenderer.lock();
        if (const auto found = shared().find(key);
            renderer && found != shared().end() && found->second == renderer)
            shared().erase(found);
    });
    return renderer;
}

const SceneRendererRow* rowFor(std::span<const SceneRendererRow> rows,
                               const InteractiveScene& scene) {
    // typeid of a reference to a polymorphic object gives its concrete type, so a class derived
    // from a listed scene needs a row of its own. The pointer answered points into `rows` and is
    // valid only as long as they are.
    const std::type_index type = typeid(scene);
    for (const SceneRendererRow& row : rows)
        if (row.sceneType == type) return &row;
    return nullptr;
}

// The count is read when the delay ends, not when it began. If a view leaves at 0 s, another comes
// at 4 s and leaves at 7 s, the drop due at 10 s finds 0 and clears the key, and the one due at 17
// s finds nothing to erase.
void drop(const std::string& key) {
    const auto found = users().find(key);
    if (found != users().end() && found->second != 0) return;
    users().erase(key);
    shared().erase(key);
    compilations().erase(key);
}

constexpr double kDropDelay = 10.0;

} // namespace

namespace NativeSceneRenderers {

std::string key(std::string_view sceneID, platform::PixelFormat format, int sampleCount) {
    return std::string(sceneID) + "#" + std::to_string(sampleCount) + "#" +
           std::to_string(platform::rawValue(format));
}

std::string keyFor(const InteractiveScene& scene, platform::PixelFormat format, int sampleCount) {
    // Only the rows' scene types and ids are read: none of their renderers is built.
    static const std::vector<SceneRendererRow> table = registeredRows(nullptr);
    // Without a row the id is empty: 4 samples and format value 81 give "#4#81".
    const SceneRendererRow* row = rowFor(table, scene);
    return key(row ? std::string_view(row->sceneID) : std::string_view(), format, sampleCount);
}

std::vector<SceneRendererRow> rows(std::shared_ptr<platform::IsolatedDecoder> pictureDecoder) {
    return registeredRows(pictureDecoder);
}

std::shared_ptr<SceneRenderer> make(const InteractiveScene& scene,
                                    const std::shared_ptr<platform::GpuDevice>& device,
                                    platform::PixelFormat format, platform::PixelFormat depth,
                                    int sampleCount,
                                    std::shared_ptr<platform::IsolatedDecoder> pictureDecoder) {
    // The temporary table lives until the end of this full expression, so the span over it holds
    // for the whole call. The defaults apply here: pipelines compile in place, with no loop.
    return make(rows(std::move(pictureDecoder)), scene, device, format, depth, sampleCount);
}

std::shared_ptr<SceneRenderer> make(std::span<const SceneRendererRow> rows,
                                    const InteractiveScene& scene,
                                    const std::shared_ptr<platform::GpuDevice>& device,
                                    platform::PixelFormat format, platform::PixelFormat depth,
                                    int sampleCount, PipelineCompiling compiling,
                                    platform::MainLoop* loop) {
    const SceneRendererRow* row = rowFor(rows, scene);
    if (!row) return nullptr;
    const std::string cacheKey = key(row->sceneID, format, sampleCount);
    // A hit is answered whatever `depth`, `compiling` and `loop` say, and its pipelines may still
    // be compiling, even for a caller that asked for inPlace.
    if (const auto found = shared().find(cacheKey); found != shared().end()) return found->second;

    std::shared_ptr<SceneRenderer> renderer;
    try {
        renderer = compiling == PipelineCompiling::inBackground
                       ? makeCompiling(*row, cacheKey, device, format, depth, sampleCount, loop)
                       : row->make(device, format, depth, sampleCount);
    } catch (const std::exception&) {
        // A renderer that cannot be built means no view for this scene; the next view that asks
        // for the key tries again.
        renderer = nullptr;
    }
    // A null renderer must not be stored: the lookup above would take it for a hit and no later
    // call would try to build again.
    if (renderer)
        shared()[cacheKey] = renderer;
    else
        shared().erase(cacheKey);
    return renderer;
}

// The answer shares ownership, so a view can still read error() after the entry has been erased.
std::shared_ptr<platform::PipelineCompilation> compiling(const std::string& key) {
    const auto found = compilations().find(key);
    return found != compilations().end() ? found->second : nullptr;
}

// make() does not count its caller, so use() belongs in the same turn of the loop: a pending
// drop() running in between would find 0 and erase the new view's entry.
void use(const std::string& key) { ++users()[key]; }

void done(const std::string& key, platform::MainLoop& loop) {
    int& count = users()[key];
    // With two views the count goes from 2 to 1 and nothing is scheduled; from 1 to 0 a drop is.
    // The drop is not cancelled when a view returns, as drop() checks the count itself.
    count = count > 0 ? count - 1 : 0;
    if (count != 0) return;
    loop.after(kDropDelay, [key] { drop(key); });
}

void done(const std::string& key, const InteractiveScene& scene, platform::MainLoop& loop) {
    // Other scenes may be drawn by the same renderer, so only this scene's state is freed. A view
    // whose scene lives on in another view calls the overload without a scene instead. If the
    // renderer is no longer cached, the count still goes down.
    if (const auto found = shared().find(key); found != shared().end())
        found->second->releaseResources(scene);
    done(key, loop);
}

} // namespace NativeSceneRenderers
} // namespace tessaly
