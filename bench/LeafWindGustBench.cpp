// Leaf wind's gusts stepped off screen the way a view left alone on a CPU rasteriser draws them:
// the scene at 1512 x 982 points, drawn at the wake plan (half a pixel per point, 756 x 491
// pixels; 20 frames a second, or the scene's leastMotionFrameRate when lower), each frame only
// where leaves changed since the frame its target holds (three targets in turn, so the frame three
// before), the places joined as the view joins them. Mesa's llvmpipe with LP_NUM_THREADS=4 unless
// set otherwise.
//
// BM_Gust prints, over the frames of two gusts: `ms_frame` the process CPU time a frame costs
// (all threads: the core-milliseconds a frame takes), `ms_main` the part of it the issuing
// thread spends (the renderer's work, the rasteriser's vertex work and binning), `places` the
// places drawn a frame and `share` the part of the frame they cover. Frames that move no leaf
// are left out.
//
// Figures on the 8-core build machine at a load of 3-6, core-milliseconds a frame: 98.6 at 20
// frames a second (178 frames) when the leaves worked out the sun's noise and the shadows their
// B-splines at every pixel; 59.5-67.2 at 12 (108 frames) with both kept and the gusts paced; at
// 10 (90 frames) and a load of 7-8, 66.2-74.6 before and 52.9-62.1 after leaves and shadows were
// drawn only over the boxes their outlines keep to.
//
// With TESSALY_LEAF_PICTURES naming a folder, the whole frame two seconds into the first gust is
// written there (gust.png), to compare two builds by eye.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/Texture.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindRenderer.hpp"
#include "TessalyEngine/Scenes/Leaves/LeafWindScene.hpp"
#include "TessalyEngine/Scenes/SceneAssets.hpp"
#include "TessalyEngine/Scenes/SceneRenderer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tessaly;
using platform::PixelRect;

constexpr double kWidth = 1512, kHeight = 982;
constexpr int kPixelsWide = 756, kPixelsHigh = 491;
// The energy policy's rate for a scene's own event on a CPU rasteriser.
constexpr int kWakeRate = 20;
constexpr auto kColour = platform::PixelFormat::bgra8Unorm_srgb;
constexpr auto kDepth = platform::PixelFormat::depth32Float;
// As the view joins the places it draws.
constexpr long kPlaceCost = 48 * 48;
constexpr std::size_t kMostPlaces = 12;
constexpr std::size_t kTargets = 3;

double seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void BM_Gust(benchmark::State& state) {
    setenv("LP_NUM_THREADS", "4", 0);
    SceneAssets::setResolve([](const std::string& scene,
                               const std::string& file) -> std::optional<std::filesystem::path> {
        return std::filesystem::path(TESSALY_BENCH_RESOURCES_DIR) / "Scenes" / scene / file;
    });
    platform::ManualMainLoopScope scope;
    auto device = platform::GpuDevice::systemDefault();
    if (!device) {
        state.SkipWithError("no GPU device");
        return;
    }
    auto queue = device->makeCommandQueue();
    double now = 100;
    auto scene = std::make_shared<LeafWindScene>(kWidth, kHeight,
                                                 LeafWindScene::descriptor().resolve({}), 11);
    scene->setNow([&] { return now; });
    const double kStep =
        1.0 / std::min(kWakeRate, scene->leastMotionFrameRate().value_or(kWakeRate));
    LeafWindRenderer renderer(device, kColour, kDepth, 1);
    std::vector<std::shared_ptr<platform::Texture>> targets;
    for (std::size_t i = 0; i < kTargets; ++i) {
        auto descriptor =
            platform::TextureDescriptor::texture2D(kColour, kPixelsWide, kPixelsHigh, false);
        descriptor.usage = platform::TextureUsage::renderTarget;
        targets.push_back(device->makeTexture(descriptor));
    }
    auto depthDescriptor =
        platform::TextureDescriptor::texture2D(kDepth, kPixelsWide, kPixelsHigh, false);
    depthDescriptor.usage = platform::TextureUsage::renderTarget;
    depthDescriptor.storageMode = platform::StorageMode::privateStorage;
    const auto depth = device->makeTexture(depthDescriptor);
    const platform::Size size{double(kPixelsWide), double(kPixelsHigh)};
    std::deque<std::optional<std::vector<PixelRect>>> changes;
    std::size_t drawn = 0;
    // Draws the next frame into its target; the places drawn (none: the whole frame).
    const auto frame = [&]() -> std::optional<std::vector<PixelRect>> {
        auto commands = queue->makeCommandBuffer();
        renderer.prepare(*scene, *commands, size);
        changes.push_back(renderer.changedPlaces(*scene, size));
        while (changes.size() > kTargets)
            changes.pop_front();
        std::optional<std::vector<PixelRect>> places;
        if (drawn >= kTargets) {
            places.emplace();
            for (const auto& change : changes) {
                if (!change) {
                    places.reset();
                    break;
                }
                places->insert(places->end(), change->begin(), change->end());
            }
        }
        if (places) {
            *places = platform::joinDamage(*places, kPlaceCost, kMostPlaces);
            double area = 0;
            for (const auto& place : *places)
                area += double(place.width) * place.height;
            if (area > 0.5 * kPixelsWide * kPixelsHigh) places.reset();
        }
        platform::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = targets[drawn++ % kTargets];
        pass.colorAttachments[0].loadAction =
            places ? platform::LoadAction::load : platform::LoadAction::clear;
        pass.colorAttachments[0].clearColor = {0, 0, 0, 1};
        pass.depthAttachment.texture = depth;
        pass.depthAttachment.loadAction = platform::LoadAction::clear;
        pass.depthAttachment.clearDepth = 1.0;
        pass.depthAttachment.storeAction = platform::StoreAction::dontCare;
        auto encoder = commands->makeRenderCommandEncoder(pass);
        drawScenePlaces(renderer, *scene, *encoder, size, places);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        return places;
    };
    // The pictures read and the leaves at rest.
    frame();
    scope.loop().runUntil([&] { return renderer.isComplete(*scene); }, 60);
    while (scene->update(kStep))
        now += kStep;
    for (std::size_t i = 0; i < kTargets; ++i)
        frame();

    const char* folder = std::getenv("TESSALY_LEAF_PICTURES");
    for (auto _ : state) {
        double cpu = 0, main = 0, places = 0, share = 0;
        int frames = 0;
        for (int gust = 0; gust < 2; ++gust) {
            now = scene->nextGust();
            int step = 0;
            while (true) {
                const bool moving = scene->update(kStep);
                now += kStep;
                const double startCpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
                const double startMain = seconds(CLOCK_THREAD_CPUTIME_ID);
                const auto drawnPlaces = frame();
                cpu += seconds(CLOCK_PROCESS_CPUTIME_ID) - startCpu;
                main += seconds(CLOCK_THREAD_CPUTIME_ID) - startMain;
                ++frames;
                if (drawnPlaces) {
                    places += double(drawnPlaces->size());
                    double area = 0;
                    for (const auto& place : *drawnPlaces)
                        area += double(place.width) * place.height;
                    share += area / (kPixelsWide * kPixelsHigh);
                } else {
                    places += 1;
                    share += 1;
                }
                if (folder && gust == 0 && ++step == int(2 / kStep)) {
                    auto descriptor = platform::TextureDescriptor::texture2D(kColour, kPixelsWide,
                                                                             kPixelsHigh, false);
                    descriptor.usage = platform::TextureUsage::renderTarget;
                    auto whole = device->makeTexture(descriptor);
                    drawSceneFrame(renderer, *scene, *queue, whole, depth, size);
                    platform::writeImageFile(std::filesystem::path(folder) / "gust.png",
                                             whole->readBitmap(), platform::ImageFormat::png);
                    folder = nullptr;
                }
                if (!moving) break;
            }
        }
        state.counters["frames"] = frames;
        state.counters["ms_frame"] = 1000 * cpu / frames;
        state.counters["ms_main"] = 1000 * main / frames;
        state.counters["places"] = places / frames;
        state.counters["share"] = share / frames;
    }
}

BENCHMARK(BM_Gust)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
