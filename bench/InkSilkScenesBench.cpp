// The ink, silk, leaf and zen scenes on the software rasteriser at 1512 x 982 points and 2 pixels
// per point (3024 x 1964 pixels): one displayed frame of each scene (the ink scenes' fluid step
// apart, as its own benchmark), and the cost of a resting scene in a scene view: the frame-loop
// starts over ten seconds in which nothing moves, which must be zero.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Ink/InkScene.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace tessaly;

constexpr double kWidth = 1512, kHeight = 982;
constexpr int kPixelsWide = 3024, kPixelsHigh = 1964;
constexpr auto kColour = platform::PixelFormat::bgra8Unorm_srgb;
constexpr auto kDepth = platform::PixelFormat::depth32Float;

void useGeneratedPictures() {
    SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        const auto path = std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Scenes" / scene / file;
        if (std::filesystem::exists(path)) return path;
        return std::nullopt;
    });
}

// A scene, its renderer and full-size targets with the sample count a scene view would use.
struct Stage {
    platform::MainLoop loop; // the stage's own loop: its real clock is the scene's time
    std::shared_ptr<platform::GpuDevice> device = platform::GpuDevice::systemDefault();
    std::shared_ptr<platform::CommandQueue> queue;
    std::shared_ptr<InteractiveScene> scene;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<platform::Texture> target, multisample, depth;
    int samples = 1;

    Stage(const std::string& id, const SceneOptionValues& options) {
        if (!device) return;
        useGeneratedPictures();
        queue = device->makeCommandQueue();
        const SceneType* type = NativeScenes::typeFor(id);
        scene = type->make(kWidth, kHeight, options, 42, sceneClock(loop));
        samples = type->needsMultisampling && device->supportsSampleCount(4) ? 4 : 1;
        renderer = NativeSceneRenderers::make(*scene, device, kColour, kDepth, samples, platform::IsolatedDecoder::makeForThisProgram());
        auto colour = platform::TextureDescriptor::texture2D(kColour, kPixelsWide, kPixelsHigh, false);
        colour.usage = platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
        target = device->makeTexture(colour);
        if (samples > 1) {
            colour.textureType = platform::TextureType::type2DMultisample;
            colour.sampleCount = samples;
            colour.usage = platform::TextureUsage::renderTarget;
            colour.storageMode = platform::StorageMode::privateStorage;
            multisample = device->makeTexture(colour);
        }
        auto depthDescriptor =
            platform::TextureDescriptor::texture2D(kDepth, kPixelsWide, kPixelsHigh, false);
        depthDescriptor.usage = platform::TextureUsage::renderTarget;
        depthDescriptor.storageMode = platform::StorageMode::privateStorage;
        if (samples > 1) {
            depthDescriptor.textureType = platform::TextureType::type2DMultisample;
            depthDescriptor.sampleCount = samples;
        }
        depth = device->makeTexture(depthDescriptor);
    }

    bool ready() const { return renderer && target && depth; }

    // prepare and draw one frame, and wait for the GPU.
    void frame(bool prepare = true, bool draw = true) {
        auto commands = queue->makeCommandBuffer();
        const platform::Size size{double(kPixelsWide), double(kPixelsHigh)};
        if (prepare) renderer->prepare(*scene, *commands, size);
        if (draw) {
            platform::RenderPassDescriptor pass;
            auto& colour = pass.colorAttachments[0];
            colour.loadAction = platform::LoadAction::clear;
            if (multisample) {
                colour.texture = multisample;
                colour.resolveTexture = target;
                colour.storeAction = platform::StoreAction::multisampleResolve;
            } else {
                colour.texture = target;
            }
            pass.depthAttachment.texture = depth;
            auto encoder = commands->makeRenderCommandEncoder(pass);
            renderer->draw(*scene, *encoder, size);
            encoder->endEncoding();
        }
        commands->commit();
        commands->waitUntilCompleted();
    }
};

// One displayed frame of a scene that is not simulating (the ink's fluid is left alone).
void BM_SceneFrame(benchmark::State& state, std::string id, SceneOptionValues options) {
    Stage stage(id, options);
    if (!stage.ready()) {
        state.SkipWithError("no GPU device or renderer");
        return;
    }
    stage.frame(); // first frame: pictures, textures and the ink's start
    if (auto* ink = dynamic_cast<InkScene*>(stage.scene.get())) {
        ink->settle();
        ink->takeWork();
    }
    for (auto _ : state) {
        stage.scene->update(1.0 / 60);
        stage.frame();
    }
    state.counters["samples"] = stage.samples;
}

// One frame of fluid simulation (a stroke's splats and 1/30 s of steps), without the display.
void BM_InkFluidStep(benchmark::State& state, std::string id) {
    Stage stage(id, {});
    if (!stage.ready()) {
        state.SkipWithError("no GPU device or renderer");
        return;
    }
    auto* ink = dynamic_cast<InkScene*>(stage.scene.get());
    stage.frame();
    double x = 200;
    for (auto _ : state) {
        ink->pointer(ScenePointerKind::move, x, 400);
        ink->pointer(ScenePointerKind::move, x + 40, 420);
        x = x > 1300 ? 200 : x + 40;
        ink->update(1.0 / 30);
        stage.frame(true, false);
    }
}

// What an ink scene's start costs the thread that draws: its renderer made, then each of its first
// frames prepared and drawn (the fluid's head start, the first uploads), in milliseconds.
void BM_InkSceneStart(benchmark::State& state, std::string id) {
    const auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Stage stage(id, {});
        if (!stage.ready()) {
            state.SkipWithError("no GPU device or renderer");
            return;
        }
        state.counters["makeMs"] = since(start);
        double longest = 0;
        // Each frame's preparation (the fluid, its upload) and its drawing, timed apart.
        for (int frame = 0; frame < 4; ++frame) {
            start = std::chrono::steady_clock::now();
            stage.scene->update(1.0 / 60);
            stage.frame(true, false);
            const double prepared = since(start);
            start = std::chrono::steady_clock::now();
            stage.frame(false, true);
            const double drawn = since(start);
            longest = std::max(longest, prepared + drawn);
            state.counters["prepare" + std::to_string(frame) + "Ms"] = prepared;
            state.counters["draw" + std::to_string(frame) + "Ms"] = drawn;
        }
        state.counters["longestFrameMs"] = longest;
    }
}

// A settled scene in a view on the manual clock: frame-loop starts over ten quiet seconds.
void BM_RestingSceneCostsNoFrames(benchmark::State& state, std::string id,
                                  SceneOptionValues options) {
    if (!platform::GpuDevice::systemDefault()) {
        state.SkipWithError("no GPU device");
        return;
    }
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    useGeneratedPictures();
    const SceneType* type = NativeScenes::typeFor(id);
    auto scene = type->make(kWidth / 4, kHeight / 4, options, 42, sceneClock(scope.loop()));
    auto view = NativeSceneView::make(scene, *type, {0, 0, kWidth / 4, kHeight / 4}, 1,
                                      scope.loop(), notifications, NativeSceneRenderers::rows(platform::IsolatedDecoder::makeForThisProgram()));
    if (!view) {
        state.SkipWithError("no view");
        return;
    }
    int settled = 0, starts = 0;
    view->onSettled = [&] { ++settled; };
    view->onMotionChange = [&](bool moving) { starts += moving ? 1 : 0; };
    view->setOffscreenScale(1);
    for (int i = 0; i < 120 && !settled; ++i) scope.loop().advance(0.5);
    starts = 0;
    for (auto _ : state) scope.loop().advance(10);
    state.counters["frameLoopStarts"] = starts;
    state.counters["moving"] = view->isMoving() ? 1 : 0;
}

const std::pair<const char*, SceneOptionValues> kScenes[] = {
    {"neon-ink", {}},   {"watercolour", {}},  {"petals", {}},   {"ribbons", {}},
    {"waves", {}},      {"leaf-wind", {}},    {"zen-garden", {}}};

int registerAll() {
    for (const auto& [id, options] : kScenes) {
        benchmark::RegisterBenchmark((std::string("BM_SceneFrame/") + id).c_str(), BM_SceneFrame,
                                     std::string(id), options)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
        SceneOptionValues quiet = options;
        if (std::string(id) == "leaf-wind") quiet["wind"] = "still";
        benchmark::RegisterBenchmark((std::string("BM_RestingSceneCostsNoFrames/") + id).c_str(),
                                     BM_RestingSceneCostsNoFrames, std::string(id), quiet)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    for (const char* id : {"neon-ink", "watercolour"})
        benchmark::RegisterBenchmark((std::string("BM_InkSceneStart/") + id).c_str(), BM_InkSceneStart,
                                     std::string(id))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    for (const char* id : {"neon-ink", "watercolour"})
        benchmark::RegisterBenchmark((std::string("BM_InkFluidStep/") + id).c_str(),
                                     BM_InkFluidStep, std::string(id))
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    return 0;
}

const int registered = registerAll();

} // namespace
