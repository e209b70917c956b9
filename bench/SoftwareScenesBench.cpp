// Every native scene on Mesa's CPU rasteriser (LP_NUM_THREADS is 4 unless set otherwise) in a
// 1512 x 982 view at 1 pixel per point, the size of a common laptop screen under Xvfb.
//
// BM_SceneFrame/<id> prints one line per scene: frames per second while the scene moves under a
// circling pointer, as a view plans it on a hardware GPU (`fps_gpu_plan`: full scale, the samples
// the scene asks for) and as it plans it on this device (`fps`: on a CPU rasteriser one sample and
// the scene's software scale, `scale`). Each frame is the scene's update, its renderer's passes
// and the rasteriser's work; the figures are frames per second of process CPU time divided by
// the rasteriser threads, so other work on the machine does not skew them. They compare plans
// and renderers; they are not frames a user sees (getting the frame to a window is left out, and
// four perfectly busy threads are assumed): X11SceneWallpaperBench measures those.
//
// With TESSALY_SCENE_PICTURES naming a folder, the last frame of each plan is written there as
// the screen would show it (stretched to 1512 x 982), for comparing the two by eye.
//
// BM_Resting/<id> runs every scene in a view for 20 s of real clock once it is at rest with its
// default options (for the scenes that wake by themselves, their own events included): `wakes`
// (frame-loop starts) per second and `cores`, the process CPU time spent per second of rest.
// The figures leave out getting frames to a window: X11SceneWallpaperBench measures that.
//
// BM_PuddleShower times the frames of one rain-puddle shower drawn as a view draws a scene's own
// event on this device while nobody watches (see its comment).

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/Canvas.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"
#include "TessalyEngine/Scenes/NativeSceneRenderers.hpp"
#include "TessalyEngine/Scenes/NativeSceneView.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/ScenePictures.hpp"
#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"
#include "bench/BenchScenePicture.hpp"
#include "Platform/Graphics/IsolatedDecoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tessaly;

constexpr double kWidth = 1512, kHeight = 982;
constexpr auto kColour = platform::PixelFormat::bgra8Unorm_srgb;
constexpr auto kDepth = platform::PixelFormat::depth32Float;
constexpr int kRequestedSamples = 4;

// The rasteriser's thread count, four unless the environment already says.
int rasteriserThreads() {
    static const int threads = [] {
        setenv("LP_NUM_THREADS", "4", 0);
        const int value = std::atoi(std::getenv("LP_NUM_THREADS"));
        return value > 0 ? value : 1;
    }();
    return threads;
}

double processSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void installPictures() {
    ScenePictures::setResolve(
        [](const std::string&) { return std::optional(bench::scenePictureFile()); });
    SceneAssets::setResolve([](const std::string& scene, const std::string& file)
                                -> std::optional<std::filesystem::path> {
        const auto path =
            std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Scenes" / scene / file;
        if (std::filesystem::exists(path)) return path;
        return bench::scenePictureFile();
    });
}

// One scene with its renderer and targets of one plan.
struct Stage {
    platform::ManualMainLoopScope scope;
    platform::NotificationCenter notifications;
    std::shared_ptr<platform::GpuDevice> device;
    std::shared_ptr<platform::CommandQueue> queue;
    std::shared_ptr<InteractiveScene> scene;
    std::shared_ptr<SceneRenderer> renderer;
    std::shared_ptr<platform::Texture> colour, multisample, depth;
    int width = 0, height = 0, samples = 1, frame = 0;
    double scale = 1;

    // `detail`: the share of the plan's pixels per point drawn each way (as the energy policy
    // asks for a scene's own event on a CPU rasteriser); `poke`: a click in the view once ready.
    Stage(const SceneType& type, bool software, double detail = 1, bool poke = true) {
        rasteriserThreads();
        device = platform::GpuDevice::systemDefault();
        if (!device) return;
        installPictures();
        queue = device->makeCommandQueue();
        scene = type.make(kWidth, kHeight, {}, 7, sceneClock(scope.loop()));
        scene->setHost(scope.loop(), notifications);
        samples = SceneRenderPlan::sampleCount(type, kRequestedSamples, software);
        if (!device->supportsSampleCount(samples)) samples = 1;
        const double planned = SceneRenderPlan::scale(type, {kWidth, kHeight}, 1.5, 1, software);
        // As a view takes a lighter detail: never below half a pixel per point.
        scale = std::max(planned * detail, std::min(planned, 0.5));
        width = int(std::round(kWidth * scale));
        height = int(std::round(kHeight * scale));
        renderer = NativeSceneRenderers::make(*scene, device, kColour, kDepth, samples, platform::IsolatedDecoder::makeForThisProgram());
        auto target = [&](platform::PixelFormat format, int count) {
            auto descriptor = platform::TextureDescriptor::texture2D(format, width, height, false);
            if (count > 1) {
                descriptor.textureType = platform::TextureType::type2DMultisample;
                descriptor.sampleCount = count;
            }
            descriptor.usage = platform::TextureUsage::renderTarget;
            descriptor.storageMode = platform::StorageMode::privateStorage;
            return device->makeTexture(descriptor);
        };
        auto shown = platform::TextureDescriptor::texture2D(kColour, width, height, false);
        shown.usage = platform::TextureUsage::renderTarget | platform::TextureUsage::shaderRead;
        colour = device->makeTexture(shown);
        if (samples > 1) multisample = target(kColour, samples);
        depth = target(kDepth, samples);
        if (!renderer) return;
        draw();
        scope.loop().runUntil([&] { return renderer->isComplete(*scene); }, 60);
        if (!poke) return;
        scene->pointer(ScenePointerKind::down, kWidth / 2 + 300, kHeight / 2);
        draw();
    }

    bool ready() const { return renderer && colour && depth; }

    void draw() {
        auto commands = queue->makeCommandBuffer();
        const platform::Size size{double(width), double(height)};
        renderer->prepare(*scene, *commands, size);
        platform::RenderPassDescriptor pass;
        auto& attachment = pass.colorAttachments[0];
        attachment.loadAction = platform::LoadAction::clear;
        attachment.clearColor = {0, 0, 0, 1};
        if (multisample) {
            attachment.texture = multisample;
            attachment.resolveTexture = colour;
            attachment.storeAction = platform::StoreAction::multisampleResolve;
        } else {
            attachment.texture = colour;
        }
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = platform::LoadAction::clear;
        pass.depthAttachment.clearDepth = 1.0;
        auto encoder = commands->makeRenderCommandEncoder(pass);
        renderer->draw(*scene, *encoder, size);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    }

    // A moving frame: the pointer circles the middle of the view (pressed, so the scenes that
    // rake, drag or stir do so), the clock and the scene step 1/30 s, and the frame is drawn.
    void movingFrame() {
        const double angle = ++frame * 0.15;
        scene->pointer(ScenePointerKind::move, kWidth / 2 + 300 * std::cos(angle),
                       kHeight / 2 + 200 * std::sin(angle));
        scope.loop().advance(1.0 / 30);
        scene->update(1.0 / 30);
        draw();
    }

    // Asks the renderer where the frame changed since the last one, as a view does before drawing.
    void askChangedPlaces() {
        renderer->changedPlaces(*scene, {double(width), double(height)});
    }

    // The last frame stretched over the view's 1512 x 982 pixels as the window's compositor
    // shows it, into `folder`/<id>-<name>.png.
    void writePicture(const char* folder, const std::string& id, const std::string& name) const {
        const auto frame = colour->readBitmap();
        platform::Bitmap shown{int(kWidth), int(kHeight)};
        platform::Canvas canvas(shown);
        canvas.drawBitmap(frame, {0, 0, kWidth, kHeight});
        platform::writeImageFile(std::filesystem::path(folder) / (id + "-" + name + ".png"), shown,
                                 platform::ImageFormat::png);
        // The middle third at one pixel per pixel, where softness would show.
        platform::Bitmap detail{int(kWidth / 3), int(kHeight / 3)};
        platform::Canvas(detail).drawBitmap(shown, {-kWidth / 3, -kHeight / 3, kWidth, kHeight});
        platform::writeImageFile(std::filesystem::path(folder) / (id + "-" + name + "-detail.png"),
                                 detail, platform::ImageFormat::png);
    }

    // Frames per second of process CPU time shared by the rasteriser threads, over `count` frames.
    double framesPerSecond(int count) {
        const double began = processSeconds();
        for (int i = 0; i < count; ++i) movingFrame();
        const double spent = (processSeconds() - began) / rasteriserThreads();
        return spent > 0 ? count / spent : 0;
    }
};

constexpr int kGpuPlanFrames = 6;

void BM_SceneFrame(benchmark::State& state, const SceneType* type) {
    double gpuPlan = 0;
    {
        Stage stage(*type, false);
        if (!stage.ready()) {
            state.SkipWithError("no GPU device or renderer");
            return;
        }
        gpuPlan = stage.framesPerSecond(kGpuPlanFrames);
        if (const char* folder = std::getenv("TESSALY_SCENE_PICTURES"))
            stage.writePicture(folder, type->descriptor().id, "gpu-plan");
    }
    const bool software =
        SceneRenderPlan::isSoftwareRasteriser(platform::GpuDevice::systemDefault()->name());
    Stage stage(*type, software);
    if (!stage.ready()) {
        state.SkipWithError("no renderer");
        return;
    }
    int frames = 0;
    const double began = processSeconds();
    for (auto _ : state) {
        stage.movingFrame();
        ++frames;
    }
    const double spent = (processSeconds() - began) / rasteriserThreads();
    if (const char* folder = std::getenv("TESSALY_SCENE_PICTURES"))
        stage.writePicture(folder, type->descriptor().id, "this-device");
    state.counters["fps_gpu_plan"] = gpuPlan;
    state.counters["fps"] = spent > 0 ? frames / spent : 0;
    state.counters["scale"] = stage.scale;
    state.counters["samples"] = stage.samples;
    state.counters["threads"] = rasteriserThreads();
}

// One shower of the rain puddle left alone, as a view draws it on this device while nobody
// watches: at the detail the energy policy gives a scene's own event on a CPU rasteriser, one
// sample, each frame at the scene's least motion frame rate then (its clock a manual one, so
// that the water and the frames are the same each run). Counters: `frames` drawn from the first drop until the
// water is still again, `ms_per_frame` process CPU time a frame (the rasteriser's threads and
// the main thread's scene steps, slopes and encoding), `main_ms_per_frame` the main thread's
// part. With TESSALY_SCENE_PICTURES naming a folder, the frames 3 s and 8 s into the shower are
// written there as drawn (rain-puddle-shower-3s.png, -8s.png: the first frames that far in).
void BM_PuddleShower(benchmark::State& state) {
    rasteriserThreads();
    const SceneType* type = nullptr;
    for (const SceneType& each : NativeScenes::all())
        if (each.descriptor().id == "rain-puddle") type = &each;
    const auto device = platform::GpuDevice::systemDefault();
    if (!type || !device) {
        state.SkipWithError("no rain puddle or no GPU device");
        return;
    }
    const bool software = SceneRenderPlan::isSoftwareRasteriser(device->name());
    const auto threadSeconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
    };
    const char* folder = std::getenv("TESSALY_SCENE_PICTURES");
    int frames = 0;
    double spent = 0, spentMain = 0;
    for (auto _ : state) {
        Stage stage(*type, software, software ? EnergyPolicy::softwareWakeDetail : 1, false);
        if (!stage.ready()) {
            state.SkipWithError("no renderer");
            return;
        }
        // As a view paces it: each frame a step of the scene's least motion frame rate then.
        const auto step = [&] {
            const double seconds = 1.0 / stage.scene->leastMotionFrameRate().value_or(30);
            stage.scope.loop().advance(seconds);
            stage.scene->update(seconds);
            return seconds;
        };
        // Still water until the first shower, then every frame until the water is still again.
        stage.scene->update(0);
        while (stage.scene->isAtRest()) step();
        const double began = processSeconds(), beganMain = threadSeconds();
        std::vector<int> pictures{3, 8};
        for (double into = 0;; into += step()) {
            stage.askChangedPlaces();
            stage.draw();
            ++frames;
            if (folder && !pictures.empty() && into >= pictures.front()) {
                platform::writeImageFile(std::filesystem::path(folder) /
                                             ("rain-puddle-shower-" +
                                              std::to_string(pictures.front()) + "s.png"),
                                         stage.colour->readBitmap(), platform::ImageFormat::png);
                pictures.erase(pictures.begin());
            }
            if (stage.scene->isAtRest()) break;
        }
        spent += processSeconds() - began;
        spentMain += threadSeconds() - beganMain;
    }
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["ms_per_frame"] = frames > 0 ? 1000 * spent / frames : 0;
    state.counters["main_ms_per_frame"] = frames > 0 ? 1000 * spentMain / frames : 0;
}
BENCHMARK(BM_PuddleShower)->Unit(benchmark::kSecond)->Iterations(1);

// A scene with its default options in a view off screen at 1 pixel per point on a real clock: once
// it has come to rest, 20 s of its life.
void BM_Resting(benchmark::State& state, const SceneType* type) {
    rasteriserThreads();
    if (!platform::GpuDevice::systemDefault()) {
        state.SkipWithError("no GPU device");
        return;
    }
    // The process's own loop, on a real clock: GPU completions come back on it.
    platform::MainLoop& loop = platform::MainLoop::shared();
    platform::NotificationCenter notifications;
    installPictures();
    auto scene = type->make(kWidth, kHeight, {}, 3, sceneClock(loop));
    auto view = NativeSceneView::make(scene, *type, {0, 0, kWidth, kHeight}, kRequestedSamples,
                                      loop, notifications, NativeSceneRenderers::rows(platform::IsolatedDecoder::makeForThisProgram()));
    if (!view) {
        state.SkipWithError("no scene view");
        return;
    }
    int starts = 0, settles = 0;
    view->onMotionChange = [&](bool moving) { starts += moving ? 1 : 0; };
    view->onSettled = [&] { ++settles; };
    view->setOffscreenScale(1);
    loop.runUntil([&] { return !view->isMoving() && view->hasPicture(); }, 60);
    constexpr double kSeconds = 20;
    const int startsBefore = starts, settlesBefore = settles;
    const double began = processSeconds();
    for (auto _ : state) loop.runUntil([] { return false; }, kSeconds);
    const double spent = processSeconds() - began;
    const double runs = double(state.iterations());
    state.counters["wakes"] = (starts - startsBefore) / (kSeconds * runs);
    state.counters["settles"] = (settles - settlesBefore) / (kSeconds * runs);
    state.counters["cores"] = spent / (kSeconds * runs);
    state.counters["atRest"] = scene->isAtRest() ? 1 : 0;
}

int registerAll() {
    for (const SceneType& type : NativeScenes::all()) {
        const std::string id(type.descriptor().id);
        benchmark::RegisterBenchmark(("BM_SceneFrame/" + id).c_str(), BM_SceneFrame, &type)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(12);
    }
    for (const SceneType& type : NativeScenes::all()) {
        const std::string id(type.descriptor().id);
        benchmark::RegisterBenchmark(("BM_Resting/" + id).c_str(), BM_Resting, &type)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return 0;
}

const int registered = registerAll();

} // namespace
