// The scenes drawn over a picture at 1512 x 982 points and 2 pixels per point (3024 x 1964
// frames) on the software rasteriser: one frame of each while it moves (the scene's step under
// pointer input or rain, then its renderer's pass into a target of the view's sample count and
// the GPU's work), and the cost of each once it rests in a scene view off screen (the frame-loop
// starts and frames over ten seconds, which must both be zero).

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "bench/BenchScenePicture.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>

namespace {

using namespace tessaly;

constexpr double kWidth = 1512;
constexpr double kHeight = 982;
// Twice the point size on each side: 1512 x 2 = 3024 and 982 x 2 = 1964. `resting` reaches the
// same size through its render scales of 2, so a change to either has to be made in both places.
constexpr int kPixelWidth = 3024;
constexpr int kPixelHeight = 1964;

// Both resolvers ignore their arguments and give the one bench picture, whatever a scene asks for.
// They are set through static functions rather than on a scene, and both callers do this before
// they make one.
void installPictures() {
    ScenePictures::setResolve(
        [](const std::string&) { return std::optional(bench::scenePictureFile()); });
    SceneAssets::setResolve(
        [](const std::string&, const std::string&) { return std::optional(bench::scenePictureFile()); });
}

// One scene with its shared renderer and full-size targets, its picture loaded.
struct Stage {
    // Declared first, so destroyed last: the scene and renderer below, which are tied to this
    // loop, go before it does.
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    std::shared_ptr<platform::GpuDevice> device = platform::GpuDevice::systemDefault();
    std::shared_ptr<platform::CommandQueue> queue;
    std::shared_ptr<InteractiveScene> scene;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<platform::Texture> colour, multisample, depth;
    // Stays 1 when there is no device, as the constructor then returns before it knows the scene's
    // type.
    int samples = 1;

    Stage(const std::string& id, SceneOptionValues options) {
        // Leaves the queue, scene, renderer and textures null, so a caller must check `renderer`
        // before it touches `scene` or calls `draw`.
        if (!device) return;
        installPictures();
        const SceneType* type = NativeScenes::typeFor(id);
        scene = type->make(kWidth, kHeight, options, 7, sceneClock(scope.loop()));
        scene->setHost(scope.loop(), notifications);
        // The renderer and both attachments below are made with this one count, because a pass's
        // attachments and the pipelines drawn in it must agree on their samples.
        samples = type->needsMultisampling ? 4 : 1;
        queue = device->makeCommandQueue();
        renderer = NativeSceneRenderers::make(*scene, device, platform::PixelFormat::bgra8Unorm_srgb,
                                              platform::PixelFormat::depth32Float, samples, platform::IsolatedDecoder::makeForThisProgram());
        // Makes a texture that serves only as an attachment. The depth texture comes through here
        // for one sample too, so the multisample type is set only for a count above 1.
        auto target = [&](platform::PixelFormat format, int count) {
            auto descriptor =
                platform::TextureDescriptor::texture2D(format, kPixelWidth, kPixelHeight, false);
            if (count > 1) {
                descriptor.textureType = platform::TextureType::type2DMultisample;
                descriptor.sampleCount = count;
            }
            descriptor.usage = platform::TextureUsage::renderTarget;
            descriptor.storageMode = platform::StorageMode::privateStorage;
            return device->makeTexture(descriptor);
        };
        // Single-sampled in either case: the pass resolves into it when there is a multisample
        // texture, and draws straight into it when there is none.
        colour = device->makeTexture(platform::TextureDescriptor::texture2D(
            platform::PixelFormat::bgra8Unorm_srgb, kPixelWidth, kPixelHeight, false));
        if (samples > 1) multisample = target(platform::PixelFormat::bgra8Unorm_srgb, samples);
        depth = target(platform::PixelFormat::depth32Float, samples);
        // The first draw puts the renderer to work before its completeness is polled, and the loop
        // runs meanwhile so that loading can finish. The second draw uses what was loaded, which
        // keeps first-use work out of the timed frames.
        draw();
        scope.loop().runUntil([&] { return renderer->isComplete(*scene); }, 60);
        draw();
    }

    void draw() {
        auto commandBuffer = queue->makeCommandBuffer();
        const platform::Size size{double(kPixelWidth), double(kPixelHeight)};
        // Comes before the render encoder is opened, while the command buffer is still free to
        // take other work; it can hold only one open encoder at a time.
        renderer->prepare(*scene, *commandBuffer, size);
        platform::RenderPassDescriptor pass;
        auto& attachment = pass.colorAttachments[0];
        attachment.loadAction = platform::LoadAction::clear;
        if (multisample) {
            attachment.texture = multisample;
            attachment.resolveTexture = colour;
            attachment.storeAction = platform::StoreAction::multisampleResolve;
        } else {
            attachment.texture = colour;
        }
        pass.depthAttachment.texture = depth;
        auto encoder = commandBuffer->makeRenderCommandEncoder(pass);
        renderer->draw(*scene, *encoder, size);
        encoder->endEncoding();
        commandBuffer->commit();
        // Blocks until the rasteriser is done, so a timed frame includes the GPU's work and no
        // frames queue up behind one another.
        commandBuffer->waitUntilCompleted();
    }
};

void frames(benchmark::State& state, const std::string& id, SceneOptionValues options,
            const std::function<void(InteractiveScene&, int)>& input) {
    // Built outside the timed loop, so loading the picture and the two warm-up draws are not
    // measured.
    Stage stage(id, std::move(options));
    // Also covers a missing device, since the constructor then never sets the renderer.
    if (!stage.renderer) {
        state.SkipWithError("no GPU device or renderer");
        return;
    }
    int frame = 0;
    for (auto _ : state) {
        input(*stage.scene, frame++);
        // The scene's clock reads this loop, so the loop moves by the same 1/60 s that `update` is
        // given, and moves first.
        stage.scope.loop().advance(1.0 / 60);
        stage.scene->update(1.0 / 60);
        stage.draw();
    }
    state.counters["samples"] = stage.samples;
    // Pixels of the finished frame, 3024 x 1964 = 5,939,136, not multiplied by the samples.
    state.counters["pixels"] = kPixelWidth * kPixelHeight;
}

// A pointer circling the middle of the screen.
void circle(InteractiveScene& scene, int frame, ScenePointerKind kind = ScenePointerKind::move) {
    // A lap takes about 42 frames (2π / 0.15), or 0.7 s of scene time. Frame 0 is at (1056, 491),
    // and the path stays within 456 to 1056 across and 291 to 691 down, well inside the scene.
    const double angle = frame * 0.15;
    scene.pointer(kind, kWidth / 2 + 300 * std::cos(angle), kHeight / 2 + 200 * std::sin(angle));
}

void BM_FoggedGlassFrame(benchmark::State& state) {
    frames(state, "fogged-glass", {{"drops", "heavy"}}, [](InteractiveScene& scene, int frame) {
        circle(scene, frame);
    });
}
BENCHMARK(BM_FoggedGlassFrame)->Unit(benchmark::kMillisecond);

void BM_LiquifyFrame(benchmark::State& state) {
    frames(state, "liquify", {{"smear", "move"}}, [](InteractiveScene& scene, int frame) {
        circle(scene, frame);
    });
}
BENCHMARK(BM_LiquifyFrame)->Unit(benchmark::kMillisecond);

void BM_RainPuddleFrame(benchmark::State& state) {
    frames(state, "rain-puddle", {{"rain", "downpour"}}, [](InteractiveScene& scene, int frame) {
        circle(scene, frame);
    });
}
BENCHMARK(BM_RainPuddleFrame)->Unit(benchmark::kMillisecond);

void BM_FireflyMeadowFrame(benchmark::State& state) {
    frames(state, "firefly-meadow", {{"count", "160"}}, [](InteractiveScene& scene, int frame) {
        circle(scene, frame);
    });
}
BENCHMARK(BM_FireflyMeadowFrame)->Unit(benchmark::kMillisecond);

// Ten seconds of a resting scene in a view off screen at 2 pixels per point: any frame would
// start the frame loop (a motion change) and step the scene.
void resting(benchmark::State& state, const std::string& id, SceneOptionValues options) {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    if (!platform::GpuDevice::systemDefault()) {
        state.SkipWithError("no GPU device");
        return;
    }
    installPictures();
    const SceneType* type = NativeScenes::typeFor(id);
    auto scene = type->make(kWidth, kHeight, options, 3, sceneClock(scope.loop()));
    // Brought to rest before it is shown: drawing its way there at full size would take long.
    for (int i = 0; i < 30 * 600 && !scene->isAtRest(); ++i) {
        // At most 30 x 600 = 18,000 steps of 1/30 s, ten minutes of scene time; a scene that rests
        // sooner ends the loop early.
        scope.loop().advance(1.0 / 30);
        scene->update(1.0 / 30);
    }
    auto view = NativeSceneView::make(scene, *type, {0, 0, kWidth, kHeight},
                                      type->needsMultisampling ? 4 : 1, scope.loop(), notifications, NativeSceneRenderers::rows(platform::IsolatedDecoder::makeForThisProgram()));
    if (!view) {
        state.SkipWithError("no scene view");
        return;
    }
    int starts = 0;
    int settles = 0;
    // Only changes into motion are counted; a change to rest adds nothing.
    view->onMotionChange = [&](bool moving) { starts += moving ? 1 : 0; };
    view->onSettled = [&] { ++settles; };
    view->setMaxRenderScale(2);
    view->setOffscreenScale(2);
    for (int i = 0; i < 400 && (view->isMoving() || !view->hasPicture()); ++i) {
        // The condition is never true, so each round runs the loop for its full 0.02 limit, giving
        // the picture time to arrive, before the manual clock moves 0.25 s. The 400 rounds cover
        // at most 100 s of that clock.
        scope.loop().runUntil([] { return false; }, 0.02);
        scope.loop().advance(0.25);
    }
    // Taken after the view has settled, so the starts and settles of its first showing are left
    // out.
    const int startsBefore = starts;
    const int settlesBefore = settles;
    for (auto _ : state) scope.loop().advance(10);
    state.counters["loopStarts"] = benchmark::Counter(starts - startsBefore);
    // Counts `onSettled` calls over all iterations, not per ten seconds. A view still in motion at
    // the end shows in `moving` instead.
    state.counters["frames"] = benchmark::Counter(settles - settlesBefore);
    state.counters["moving"] = view->isMoving() ? 1 : 0;
}

void BM_FoggedGlassResting(benchmark::State& state) {
    resting(state, "fogged-glass", {{"drops", "off"}});
}
BENCHMARK(BM_FoggedGlassResting);

void BM_LiquifyResting(benchmark::State& state) { resting(state, "liquify", {}); }
BENCHMARK(BM_LiquifyResting);

void BM_RainPuddleResting(benchmark::State& state) {
    // The same scene as in `BM_RainPuddleFrame`, with its rain off and no pointer input.
    resting(state, "rain-puddle", {{"rain", "off"}});
}
BENCHMARK(BM_RainPuddleResting);

void BM_FireflyMeadowResting(benchmark::State& state) {
    resting(state, "firefly-meadow", {{"wander", "sleep"}});
}
BENCHMARK(BM_FireflyMeadowResting);

} // namespace
