// One frame of weather sprites on a 1512 x 982 point screen at 2 pixels per point (a 3024 x 1964
// drawable) on the software rasteriser, for 2,000 and 20,000 mixed sprites: the whole frame
// (instance copy, encoding, the GPU's work, presenting) and, apart, the CPU cost of copying the
// sprite array into the instance buffer.
//
// Then a frame of default snow (amount 0.6) on a 1512 x 982 screen at 1 pixel per point, once the
// snow lies (60 s in), drawn on the CPU into a pixel layer (only the boxes of changed sprites
// are drawn again) and by the GPU: the drawing alone, the scene's step outside the timing. The
// CPU one counts the pixels and rectangles of its damage per frame.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"
#include "TessalyEngine/Core/FastRandom.hpp"
#include "TessalyEngine/Core/Sprite.hpp"
#include "TessalyEngine/Core/SpriteShape.hpp"
#include "Platform/Windowing/DamageRects.hpp"
#include "Platform/Windowing/PixelLayer.hpp"
#include "TessalyEngine/Core/SurfaceBuilder.hpp"
#include "TessalyEngine/Core/WeatherScene.hpp"
#include "TessalyEngine/Effects/SnowEffect.hpp"
#include "TessalyEngine/Overlay/SoftwareSpriteRenderer.hpp"
#include "TessalyEngine/Overlay/SpriteRenderer.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace tessaly;

constexpr Float2 kScreen{1512, 982};
constexpr int kPixelsPerPoint = 2;

// A storm's mix: mostly rain streaks and splashes, some snow discs, glass drops with their
// shadow and light, a few rings, boxes and glowing lines.
std::vector<Sprite> mixedSprites(std::size_t count) {
    FastRandom random(0x5EED);
    std::vector<Sprite> sprites;
    sprites.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Float2 center{random.range(0, kScreen.x), random.range(0, kScreen.y)};
        const float pick = random.unit();
        const Float4 white{1, 1, 1, random.range(0.3f, 0.9f)};
        if (pick < 0.55f) {
            sprites.emplace_back(center, Float2{1.2f, random.range(6, 18)},
                                 normalize(Float2{random.range(-0.3f, 0.3f), 1}),
                                 SpriteShape::streak, 1.0f, Float4{0.8f, 0.88f, 1, 0.7f});
        } else if (pick < 0.75f) {
            const float radius = random.range(1.5f, 4);
            sprites.emplace_back(center, Float2{radius, radius}, Float2{0, 1}, SpriteShape::disc,
                                 0.4f, white);
        } else if (pick < 0.9f) {
            const float radius = random.range(5, 12);
            const float shape = SpriteShape::dropBody + float(i % 3);
            sprites.emplace_back(center, Float2{radius, radius * 1.1f}, Float2{0, 1}, shape, 2.37f,
                                 Float4{0.7f, 0.8f, 0.9f, 0.6f});
        } else if (pick < 0.95f) {
            sprites.emplace_back(center, Float2{3, 1.5f}, Float2{0, 1}, SpriteShape::ring, 0,
                                 white);
        } else if (pick < 0.98f) {
            sprites.emplace_back(center, Float2{1, 6}, Float2{0, 1}, SpriteShape::box, 0, white);
        } else {
            sprites.emplace_back(center, Float2{3, random.range(20, 80)},
                                 normalize(Float2{random.range(-1, 1), 1}), SpriteShape::line, 0.8f,
                                 Float4{0.9f, 0.9f, 1, 0.9f});
        }
    }
    return sprites;
}

void Frame(benchmark::State& state) {
    // Presented frames report back on the main loop: the bench runs one of its own.
    platform::ManualMainLoopScope scope;
    auto renderer = SpriteRenderer::make();
    if (!renderer) {
        state.SkipWithError("no sprite pipeline");
        return;
    }
    auto layer = platform::DrawableLayer::make(renderer->device());
    layer->setDrawableSize(int(kScreen.x) * kPixelsPerPoint, int(kScreen.y) * kPixelsPerPoint);
    const auto sprites = mixedSprites(static_cast<std::size_t>(state.range(0)));
    auto& loop = scope.loop();
    // Draws and waits until the frame is on show, so each iteration holds the GPU's whole work.
    auto frame = [&] {
        renderer->draw(sprites, *layer, kScreen);
        loop.runUntil([&] { return layer->drawablesInFlight() == 0; }, 60);
    };
    frame();
    for (auto _ : state)
        frame();
    state.counters["sprites"] = double(sprites.size());
}
BENCHMARK(Frame)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

void InstanceCopy(benchmark::State& state) {
    auto renderer = SpriteRenderer::make();
    if (!renderer) {
        state.SkipWithError("no sprite pipeline");
        return;
    }
    const auto sprites = mixedSprites(static_cast<std::size_t>(state.range(0)));
    // Grow all three buffers first: a frame in the steady state only copies.
    for (int i = 0; i < SpriteRenderer::kBufferCount; ++i)
        benchmark::DoNotOptimize(renderer->nextInstanceBuffer(sprites));
    for (auto _ : state) {
        auto buffer = renderer->nextInstanceBuffer(sprites);
        benchmark::DoNotOptimize(buffer);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) *
                            std::int64_t(sprites.size() * sizeof(Sprite)));
}
BENCHMARK(InstanceCopy)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// Default snow that has been falling for a minute on the bare ground of the screen.
std::unique_ptr<WeatherScene> settledSnow() {
    auto made = std::make_unique<WeatherScene>(kScreen, 0x5EED);
    auto& scene = *made;
    scene.setSurfaces({SurfaceBuilder::ground(kScreen, {}, std::nullopt, 30)});
    scene.snow().setTargetIntensity(0.6f);
    for (int i = 0; i < 60 * 30; ++i) scene.step(1.0f / 30);
    return made;
}

// What an X11 window server pays for another rectangle, in pixels (as X11 presenting joins them).
const long kSentRectCost = std::getenv("SENT_RECT_COST") ? std::atol(std::getenv("SENT_RECT_COST")) : 2048;

void SnowFrameOnCpu(benchmark::State& state) {
    const auto settled = settledSnow();
    auto& scene = *settled;
    const auto layer = platform::PixelLayer::make();
    layer->setSize(int(kScreen.x), int(kScreen.y));
    SoftwareSpriteRenderer renderer;
    std::vector<Sprite> sprites;
    scene.collectSprites(sprites);
    renderer.draw(sprites, *layer, kScreen);
    double pixels = 0, rects = 0, sentPixels = 0, sentRects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        scene.step(1.0f / 30);
        scene.collectSprites(sprites);
        state.ResumeTiming();
        renderer.draw(sprites, *layer, kScreen);
        for (const auto& rect : layer->presentedDamage().value_or(std::vector<platform::PixelRect>{}))
            pixels += double(rect.width) * rect.height;
        rects += double(layer->presentedDamage() ? layer->presentedDamage()->size() : 0);
        state.PauseTiming();
        if (layer->presentedDamage()) {
            const auto sent = platform::joinDamage(*layer->presentedDamage(), kSentRectCost);
            sentRects += double(sent.size());
            for (const auto& rect : sent) sentPixels += double(rect.width) * rect.height;
        }
        state.ResumeTiming();
    }
    state.counters["sentPixels"] = sentPixels / double(state.iterations());
    state.counters["sentRects"] = sentRects / double(state.iterations());
    state.counters["sprites"] = double(sprites.size());
    state.counters["damagedPixels"] = pixels / double(state.iterations());
    state.counters["damageRects"] = rects / double(state.iterations());
}
BENCHMARK(SnowFrameOnCpu)->Unit(benchmark::kMillisecond);

void SnowFrameOnGpu(benchmark::State& state) {
    // Presented frames report back on the main loop: the bench runs one of its own.
    platform::ManualMainLoopScope scope;
    auto renderer = SpriteRenderer::make();
    if (!renderer) {
        state.SkipWithError("no sprite pipeline");
        return;
    }
    const auto settled = settledSnow();
    auto& scene = *settled;
    auto layer = platform::DrawableLayer::make(renderer->device());
    layer->setDrawableSize(int(kScreen.x), int(kScreen.y));
    auto& loop = scope.loop();
    std::vector<Sprite> sprites;
    for (auto _ : state) {
        state.PauseTiming();
        scene.step(1.0f / 30);
        scene.collectSprites(sprites);
        state.ResumeTiming();
        renderer->draw(sprites, *layer, kScreen);
        loop.runUntil([&] { return layer->drawablesInFlight() == 0; }, 60);
    }
    state.counters["sprites"] = double(sprites.size());
}
BENCHMARK(SnowFrameOnGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
