// Step + emit cost per frame of the rain, lightning, glass drops and fireflies effects on one
// core, on a 1512 x 982-point screen with 12 windows, the Dock and the ground as landing
// surfaces. Each iteration is one 60 Hz frame: update, then both layers emitted into a reused
// sprite array. The "sprites" counter is the mean number of sprites per frame.
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherContext.hpp"
#include "TessalyEngine/Effects/FirefliesEffect.hpp"
#include "TessalyEngine/Effects/GlassDropsEffect.hpp"
#include "TessalyEngine/Effects/LightningEffect.hpp"
#include "TessalyEngine/Effects/RainEffect.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace tessaly {
namespace {

constexpr Float2 kScreen{1512, 982};
constexpr float kFrame = 1.0f / 60;

// The random seed is fixed, so each benchmark starts from the same desktop and the same random
// sequence, which keeps runs comparable.
WeatherContext makeDesktop() {
    WeatherContext context;
    context.size = kScreen;
    context.random = FastRandom(0x9E3779B97F4A7C15ull);
    std::vector<SurfaceBuilder::Window> windows;
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Windows step right by 105 points while their tops cycle through six heights. The last
        // one (i = 11) starts at x = 1195, y = 325 and reaches x = 1615, past the 1512-point
        // screen edge.
        const float x = 40.0f + 105.0f * static_cast<float>(i);
        const float y = 90.0f + 47.0f * static_cast<float>(i % 6);
        windows.push_back({i + 1, {x, y, 420, 360}});
    }
    const ScreenRect dock{300, 900, 912, 76};
    context.surfaces = SurfaceBuilder::windowTops(windows, kScreen, 8, 14);
    // The Dock yields a surface only when the builder returns one, so the result is tested before
    // it is dereferenced.
    if (auto top = SurfaceBuilder::dockTop(dock, kScreen, 12, 16)) context.surfaces.push_back(*top);
    std::vector<ScreenRect> rects;
    for (const auto& window : windows)
        rects.push_back(window.rect);
    context.surfaces.push_back(SurfaceBuilder::ground(kScreen, rects, dock, 30));
    return context;
}

void runFrames(benchmark::State& state, WeatherContext& context,
               const std::vector<std::shared_ptr<WeatherEffect>>& effects, float warmUpSeconds) {
    // Time moves first, then the wind is brought to that time, so all effects in a frame see the
    // same moment and wind.
    auto frame = [&] {
        context.time += kFrame;
        context.wind.update(context.time);
        for (const auto& effect : effects)
            effect->update(kFrame, context);
    };
    // Warm-up runs before the state loop and so is not timed. It updates without emitting; 3
    // seconds come to about 180 frames.
    for (int i = 0; i < static_cast<int>(warmUpSeconds / kFrame); ++i)
        frame();
    std::vector<Sprite> sprites;
    sprites.reserve(20000);
    double spriteTotal = 0;
    for (auto _ : state) {
        frame();
        // Clearing keeps the reserved capacity, so the measured loop does not pay for a new
        // allocation each frame.
        sprites.clear();
        // The layer loop is the outer one, so every effect's back sprites precede any front
        // sprites in the array.
        for (const RenderLayer layer : {RenderLayer::back, RenderLayer::front})
            for (const auto& effect : effects)
                effect->emit(layer, context, sprites);
        benchmark::DoNotOptimize(sprites.data());
        spriteTotal += static_cast<double>(sprites.size());
    }
    // The library divides the sum by the iteration count: 7,200,000 sprites over 3600 frames would
    // show as 2000.
    state.counters["sprites"] =
        benchmark::Counter(spriteTotal, benchmark::Counter::kAvgIterations);
}

void StormWithLightning(benchmark::State& state) {
    WeatherContext context = makeDesktop();
    auto rain = std::make_shared<RainEffect>();
    rain->setKind(RainKind::storm);
    rain->setIntensity(1);
    auto lightning = std::make_shared<LightningEffect>();
    lightning->setLevel(LightningLevel::high);
    lightning->setIntensity(1);
    // Lightning is told the rain's strength and kind separately, so these values must be kept in
    // step with the rain effect above.
    lightning->setRainIntensity(1);
    lightning->setRainKind(RainKind::storm);
    runFrames(state, context, {rain, lightning}, 3);
}
// The fixed count makes each run cover the same 60 simulated seconds.
BENCHMARK(StormWithLightning)->Unit(benchmark::kMicrosecond)->Iterations(3600);

void GlassDropsFull(benchmark::State& state) {
    WeatherContext context = makeDesktop();
    auto glass = std::make_shared<GlassDropsEffect>();
    glass->setIntensity(1);
    // No rain effect runs here; the glass gets its rain values directly.
    glass->setRainIntensity(1);
    glass->setRainKind(RainKind::downpour);
    glass->setDropSize(1);
    glass->setRefraction(true);
    runFrames(state, context, {glass}, 30);
}
BENCHMARK(GlassDropsFull)->Unit(benchmark::kMicrosecond)->Iterations(3600);

void Fireflies(benchmark::State& state) {
    WeatherContext context = makeDesktop();
    auto fireflies = std::make_shared<FirefliesEffect>();
    fireflies->setIntensity(1);
    runFrames(state, context, {fireflies}, 5);
}
BENCHMARK(Fireflies)->Unit(benchmark::kMicrosecond)->Iterations(3600);

} // namespace
} // namespace tessaly
