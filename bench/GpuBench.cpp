// The cost of one full-screen pass (one textured triangle over a 2880 x 1800 target) and of
// reading that target back into a bitmap, on the software rasteriser, each also as a ratio to a
// plain memcpy of the same number of bytes.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"
#include "Platform/Gpu/SamplerState.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using namespace tessaly::platform;

constexpr int kWidth = 2880;
constexpr int kHeight = 1800;
// Four bytes a pixel: 2880 * 1800 * 4 = 20,736,000 bytes. The copies, the byte rates and the
// ratios all use this figure, so it must follow the target's size and format.
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 4;

// Both stages share one source, each behind an #ifdef of its function's name, the name later given
// to makeFunction. No vertex buffer is needed: IDs 0, 1 and 2 give p = (0,0), (2,0) and (0,2), so
// positions (-1,-1), (3,-1) and (-1,3), a triangle that covers the whole target. Over the visible
// part uv runs from 0 to 1, with v flipped.
const char* kSource = R"(
#ifdef full_vertex
layout(location = 0) out vec2 uv;
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.5, 1.0);
    uv = vec2(p.x, 1.0 - p.y);
}
#endif
#ifdef picture_fragment
layout(location = 0) in vec2 uv;
layout(TESSALY_SAMPLER(0, 0)) uniform sampler2D picture;
layout(location = 0) out vec4 result;
void picture_fragment() { result = texture(picture, uv); }
#endif
)";

// Seconds for one memcpy of a frame's bytes, the yardstick of the ratios: the fastest of a few
// rounds, so a busy machine disturbs it less.
double memcpySeconds() {
    // Measured once, on the first call, so every ratio in a run divides by the same figure.
    static const double seconds = [] {
        std::vector<std::uint8_t> source(kFrameBytes, 7), destination(kFrameBytes);
        std::memcpy(destination.data(), source.data(), kFrameBytes); // fault the pages in
        double fastest = 1e9;
        for (int round = 0; round < 20; ++round) {
            const auto start = std::chrono::steady_clock::now();
            std::memcpy(destination.data(), source.data(), kFrameBytes);
            // Nothing reads the copy, so without these two barriers the compiler could drop it.
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            fastest = std::min(fastest, elapsed.count());
        }
        return fastest;
    }();
    return seconds;
}

// The GPU objects both GPU benchmarks share. Without a device the constructor returns early and
// the other members stay null, so callers check device and target before drawFrame().
struct Scene {
    std::shared_ptr<GpuDevice> device = GpuDevice::systemDefault();
    std::shared_ptr<CommandQueue> queue;
    std::shared_ptr<RenderPipelineState> pipeline;
    std::shared_ptr<Texture> picture;
    std::shared_ptr<SamplerState> sampler;
    std::shared_ptr<Texture> target;

    Scene() {
        if (!device) return;
        queue = device->makeCommandQueue();
        auto library = device->makeLibrary(kSource);
        RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library->makeFunction("full_vertex");
        descriptor.fragmentFunction = library->makeFunction("picture_fragment");
        descriptor.colorAttachments[0].pixelFormat = PixelFormat::bgra8Unorm_srgb;
        pipeline = device->makeRenderPipelineState(descriptor);
        picture = device->makeTexture(
            TextureDescriptor::texture2D(PixelFormat::rgba8Unorm_srgb, 1024, 1024, false));
        std::vector<std::uint8_t> texels(std::size_t{1024} * 1024 * 4);
        // Keeps the low byte: 0, 31, 62 and so on to 248, then 279 wraps to 23. The pattern
        // repeats every 256 bytes, so all rows are alike.
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<std::uint8_t>(i * 31);
        // A row is 1024 texels of 4 bytes, hence 4096.
        picture->replaceRegion(GpuRegion::make2D(0, 0, 1024, 1024), 0, texels.data(), 4096);
        sampler = device->makeSamplerState(
            {.minFilter = SamplerFilter::linear, .magFilter = SamplerFilter::linear});
        auto targetDescriptor =
            TextureDescriptor::texture2D(PixelFormat::bgra8Unorm_srgb, kWidth, kHeight, false);
        targetDescriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        target = device->makeTexture(targetDescriptor);
    }

    void drawFrame() {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        // The triangle covers every pixel, so the old contents need no load or clear. A smaller
        // shape would leave undefined pixels around it.
        pass.colorAttachments[0].loadAction = LoadAction::dontCare;
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(picture, 0);
        encoder->setFragmentSamplerState(sampler, 0);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        // Commit only hands the work over; waiting makes the timing include the drawing itself.
        commands->waitUntilCompleted();
    }
};

// Built on the first call, which both benchmarks make before their timed loop, so set-up is not
// measured.
Scene& scene() {
    static Scene instance;
    return instance;
}

// Runs the timed loop and reports the time per iteration as a multiple of a frame's memcpy.
template <typename Body> void measure(benchmark::State& state, Body body) {
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const auto iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
    state.counters["memcpy_ms"] = memcpySeconds() * 1e3;
    // Mean time of an iteration over the memcpy time: 100 iterations in 2 s are 20 ms each, which
    // against a 5 ms memcpy gives 4.
    state.counters["ratio_to_memcpy"] = elapsed.count() / iterations / memcpySeconds();
}

void FullScreenPass(benchmark::State& state) {
    auto& s = scene();
    if (!s.device || !s.target) {
        state.SkipWithError("no GPU device");
        return;
    }
    // One untimed frame first, so that work done only on the first draw stays out of the figures.
    s.drawFrame();
    measure(state, [&] { s.drawFrame(); });
}
// Wall time, because CPU time of the calling thread would miss drawing done on other threads.
BENCHMARK(FullScreenPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void Readback(benchmark::State& state) {
    auto& s = scene();
    if (!s.device || !s.target) {
        state.SkipWithError("no GPU device");
        return;
    }
    // Gives the target defined contents; the loop then reads the same frame again and again, so no
    // drawing is timed.
    s.drawFrame();
    measure(state, [&] {
        // The bitmap dies at the end of each iteration, so its release is timed too.
        auto bitmap = s.target->readBitmap();
        benchmark::DoNotOptimize(bitmap.bytes().data());
    });
}
BENCHMARK(Readback)->Unit(benchmark::kMillisecond)->UseRealTime();

void Memcpy(benchmark::State& state) {
    // Filling both vectors touches their pages before the loop, so page faults are not timed.
    std::vector<std::uint8_t> source(kFrameBytes, 7), destination(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), kFrameBytes);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFrameBytes));
}
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
