// Step and sprite collection of one weather scene per frame, on one core, for the heavy cases
// of a 1512 x 982 point screen with twelve windows and the Dock, and for a quiet scene.
// Reported per iteration (one 60 Hz frame): the time, and the "sprites" counter per frame.

#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Effects/Snowballs.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace tessaly;

constexpr Float2 kScreen{1512, 982};
constexpr float kFrame = 1.0f / 60;
constexpr ScreenRect kDock{256, 912, 1000, 66};

// Twelve overlapping windows, front to back, the way a busy desktop stacks them.
std::vector<SurfaceBuilder::Window> busyDesktop() {
    std::vector<SurfaceBuilder::Window> windows;
    for (std::uint32_t i = 0; i < 12; ++i) {
        const float f = static_cast<float>(i);
        const float x = 40 + static_cast<float>((i * 263) % 1100);
        const float y = 70 + static_cast<float>((i * 151) % 560);
        windows.push_back({100 + i, {x, y, 360 + 15 * f, 240 + 10 * f}});
    }
    return windows;
}

std::vector<Surface> desktopSurfaces() {
    const auto windows = busyDesktop();
    std::vector<Surface> surfaces = SurfaceBuilder::windowTops(windows, kScreen, 8, 14);
    if (auto dock = SurfaceBuilder::dockTop(kDock, kScreen, 12, 16)) surfaces.push_back(*dock);
    std::vector<ScreenRect> rects;
    for (const auto& window : windows) rects.push_back(window.rect);
    surfaces.push_back(SurfaceBuilder::ground(kScreen, rects, kDock, 30));
    return surfaces;
}

std::unique_ptr<WeatherScene> makeScene() {
    auto scene = std::make_unique<WeatherScene>(kScreen, 0x5EED);
    scene->setSurfaces(desktopSurfaces());
    return scene;
}

// Runs the scene for `seconds` so the benchmark measures a steady state, not a build-up.
void settle(WeatherScene& scene, float seconds) {
    std::vector<Sprite> sprites;
    for (float t = 0; t < seconds; t += kFrame) scene.step(kFrame);
    scene.collectSprites(sprites);
}

void runFrames(benchmark::State& state, WeatherScene& scene) {
    std::vector<Sprite> sprites;
    std::size_t total = 0;
    for (auto _ : state) {
        scene.step(kFrame);
        scene.collectSprites(sprites);
        total += sprites.size();
        benchmark::DoNotOptimize(sprites.data());
    }
    state.counters["sprites"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kAvgIterations);
    state.counters["particles"] = static_cast<double>(scene.particleCount());
}

void stormWithLightning(benchmark::State& state) {
    auto scene = makeScene();
    scene->rain().setKind(RainKind::storm);
    scene->rain().setTargetIntensity(1);
    scene->lightning().setLevel(LightningLevel::high);
    settle(*scene, 8);
    runFrames(state, *scene);
}
BENCHMARK(stormWithLightning)->Unit(benchmark::kMicrosecond);

void heavySnowWithFullPiles(benchmark::State& state) {
    auto scene = makeScene();
    scene->snow().setTargetIntensity(1);
    scene->snow().setSnowmanEnabled(true);
    scene->snowballs().setEnabled(true);
    // Every window top, the Dock and the ground carry as much snow as they can hold.
    for (const Surface& surface : scene->context().surfaces) {
        SnowPiles::Pile pile = SnowPiles::makePile(surface);
        pile.heights = pile.caps;
        pile.top = *std::max_element(pile.heights.begin(), pile.heights.end());
        scene->context().piles.piles[surface.id] = pile;
    }
    settle(*scene, 10);
    runFrames(state, *scene);
}
BENCHMARK(heavySnowWithFullPiles)->Unit(benchmark::kMicrosecond);

void glassDropsAtFullIntensity(benchmark::State& state) {
    auto scene = makeScene();
    scene->rain().setTargetIntensity(1);
    scene->glass().setTargetIntensity(1);
    settle(*scene, 20);
    runFrames(state, *scene);
}
BENCHMARK(glassDropsAtFullIntensity)->Unit(benchmark::kMicrosecond);

void fireflies(benchmark::State& state) {
    auto scene = makeScene();
    scene->fireflies().setTargetIntensity(1);
    settle(*scene, 10);
    runFrames(state, *scene);
}
BENCHMARK(fireflies)->Unit(benchmark::kMicrosecond);

void quietScene(benchmark::State& state) {
    auto scene = makeScene();
    settle(*scene, 1);
    runFrames(state, *scene);
}
BENCHMARK(quietScene)->Unit(benchmark::kMicrosecond);

} // namespace
