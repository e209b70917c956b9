// The sky picture is redrawn whenever the shown time changes; the time-lapse does so up to 30
// times a second on the main thread. Goal: the 1100-pixel picture in under 33 ms on two cores.
// BM_PlainFill allocates and fills the same buffer, the floor any picture pays.

#include "TessalyEngine/Sky/CloudField.hpp"
#include "TessalyEngine/Sky/SkyRaster.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using tessaly::SkyScene;

// Low sun with clouds: every lobe of the glow and the cloud rim are in play.
SkyScene cloudyEvening(double aspect) {
    return {.sunElevation = 3,
            .sunX = 0.8,
            .sunY = 0.08,
            .aspect = aspect,
            .cloudCover = 0.6,
            .cloudDrift = 0.37,
            .seed = 2024};
}

void BM_SkyPicture(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int workers = static_cast<int>(state.range(2));
    const SkyScene scene = cloudyEvening(static_cast<double>(width) / height);
    // Clouds are made once per size and seed and then only shifted: keep that out of the loop.
    tessaly::CloudField::shared(width, height, scene.seed);
    for (auto _ : state) {
        auto pixels = tessaly::SkyRaster::pixels(width, height, scene, workers);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}

void BM_PlainFill(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0) * state.range(1) * 4);
    for (auto _ : state) {
        std::vector<std::uint8_t> pixels(size, 255);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}

void BM_CloudField(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    for (auto _ : state) {
        tessaly::CloudField field(width, height, 2024, static_cast<int>(state.range(2)));
        benchmark::DoNotOptimize(field.values().data());
    }
}

} // namespace

BENCHMARK(BM_SkyPicture)
    ->ArgNames({"width", "height", "workers"})
    ->Args({1100, 688, 1})
    ->Args({1100, 688, 2})
    ->Args({1100, 688, 8})
    ->Args({2880, 1800, 1})
    ->Args({2880, 1800, 2})
    ->Args({2880, 1800, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PlainFill)
    ->ArgNames({"width", "height"})
    ->Args({1100, 688})
    ->Args({2880, 1800})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CloudField)
    ->ArgNames({"width", "height", "workers"})
    ->Args({1100, 688, 2})
    ->Args({2880, 1800, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
