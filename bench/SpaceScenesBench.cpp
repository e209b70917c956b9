// The dice, black-hole and cosmos scenes on the software rasteriser: one frame of each at
// 1512 x 982 points and 2 pixels per point (3024 x 1964; the cosmos scene at its own limit of 1.25
// pixels per point, 1890 x 1228), encoded by its renderer and finished by the GPU, with the
// scene's update; the light-path table of the black hole for one camera distance; and the cost of
// a resting dice table (update() answers false at once and no frame is drawn).

#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "TessalyEngine/Scenes/Dice/DiceRenderer.hpp"
#include "TessalyEngine/Scenes/Dice/DiceScene.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleOptics.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleRenderer.hpp"
#include "TessalyEngine/Scenes/Space/BlackHoleScene.hpp"
#include "TessalyEngine/Scenes/Space/CosmosRenderer.hpp"
#include "TessalyEngine/Scenes/Space/CosmosScene.hpp"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tessaly;
using namespace tessaly::platform;

constexpr double kWidth = 1512, kHeight = 982;

// Off-screen colour and depth targets of one size and the queue that draws into them.
struct Target {
    std::shared_ptr<GpuDevice> device = GpuDevice::systemDefault();
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<Texture> colour, depth;
    int width, height;

    Target(int width, int height) : width(width), height(height) {
        if (!device) return;
        queue = device->makeCommandQueue();
        auto c = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm_srgb, width, height, false);
        c.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        colour = device->makeTexture(c);
        auto d = TextureDescriptor::texture2D(PixelFormat::depth32Float, width, height, false);
        d.usage = TextureUsage::renderTarget;
        d.storageMode = StorageMode::privateStorage;
        depth = device->makeTexture(d);
    }

    // One frame: update, prepare, draw, and wait for the GPU.
    void frame(InteractiveScene& scene, SceneRenderer& renderer) {
        scene.update(1.0 / 60);
        drawSceneFrame(renderer, scene, *queue, colour, depth, {double(width), double(height)}, true);
    }
};

template <typename Scene, typename Renderer>
void runFrames(benchmark::State& state, double scale, int samples) {
    Target target(int(kWidth * scale), int(kHeight * scale));
    if (!target.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    Scene scene(kWidth, kHeight, Scene::descriptor().defaults(), 7);
    Renderer renderer(target.device, PixelFormat::bgra8Unorm_srgb, PixelFormat::depth32Float,
                      samples);
    target.frame(scene, renderer);
    for (auto _ : state)
        target.frame(scene, renderer);
}

void DiceFrame(benchmark::State& state) {
    runFrames<DiceScene, DiceRenderer>(state, 2, 1);
}
void BlackHoleFrame(benchmark::State& state) {
    runFrames<BlackHoleScene, BlackHoleRenderer>(state, 2, 1);
}
void CosmosFrame(benchmark::State& state) {
    runFrames<CosmosScene, CosmosRenderer>(state, 1.25, 1);
}

void LensTable(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(BlackHoleOptics(15).table.data());
}

// A settled table: every update answers false without stepping, so the view draws no frame.
void RestingDice(benchmark::State& state) {
    DiceScene scene(kWidth, kHeight, DiceScene::descriptor().defaults(), 7);
    while (scene.update(1.0 / 60)) {
    }
    int frames = 0;
    for (auto _ : state)
        frames += scene.update(1.0 / 60) ? 1 : 0;
    state.counters["frames"] = frames;
}

BENCHMARK(DiceFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BlackHoleFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(CosmosFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(LensTable)->Unit(benchmark::kMillisecond);
BENCHMARK(RestingDice);

} // namespace
