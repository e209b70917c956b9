/*
 * Runs small compute kernels on the GPU and checks their output from the CPU, once through a pair
 * of textures and once through a storage buffer. The kernels share one source string, with each
 * body under a macro of its own name, and read their grid size from the same uniform block. Both
 * tests record into one encoder, end it, commit, and wait for completion before reading, since the
 * results are not there to read earlier.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Gpu/ComputeCommandEncoder.hpp"
#include "Platform/Gpu/ComputePipelineState.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"

namespace tessaly::testing {
namespace {

const char* kKernels = R"(
#ifdef TESSALY_COMPUTE
layout(std140, TESSALY_BUFFER(0)) uniform Params { vec4 tint; ivec4 size; };
#endif
#ifdef fill_kernel
layout(local_size_x = 8, local_size_y = 8) in;
layout(rgba8, TESSALY_IMAGE(0)) uniform writeonly image2D target;
void fill_kernel() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (g.x >= size.x || g.y >= size.y) return;
    imageStore(target, g, vec4(float(g.x) / 255.0, float(g.y) / 255.0, tint.b, 1.0));
}
#endif
#ifdef swap_kernel
layout(local_size_x = 8, local_size_y = 8) in;
layout(TESSALY_TEXTURE(0)) uniform sampler2D source;
layout(rgba16f, TESSALY_IMAGE(1)) uniform writeonly image2D target;
void swap_kernel() {
    ivec2 g = ivec2(gl_GlobalInvocationID.xy);
    if (g.x >= size.x || g.y >= size.y) return;
    imageStore(target, g, texelFetch(source, g, 0).bgra);
}
#endif
#ifdef squares_kernel
layout(local_size_x = 64) in;
layout(std430, TESSALY_BUFFER(1)) buffer Squares { uint squares[]; };
void squares_kernel() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= uint(size.x)) return;
    squares[i] = i * i;
}
#endif
)";

// Laid out as the std140 block in the kernels: the vec4 at byte 0 and the ivec4 at byte 16, 32
// bytes without padding. Keep both in step, as the struct is uploaded as raw bytes.
struct Params {
    float tint[4];
    std::int32_t size[4];
};

TEST_F(GpuTest, KernelsWriteTexturesThatLaterDispatchesRead) {
    auto library = device->makeLibrary(kKernels);
    auto fill = device->makeComputePipelineState(*library->makeFunction("fill_kernel"));
    auto swap = device->makeComputePipelineState(*library->makeFunction("swap_kernel"));
    EXPECT_EQ(fill->threadgroupSize(), (GpuGrid{8, 8, 1}));
    // Not a multiple of the group size: the kernels skip threads past the edge.
    auto make = [&](PixelFormat format) {
        auto descriptor = TextureDescriptor::texture2D(format, 10, 6, false);
        descriptor.usage = TextureUsage::shaderRead | TextureUsage::shaderWrite;
        return device->makeTexture(descriptor);
    };
    auto first = make(PixelFormat::rgba8Unorm);
    auto second = make(PixelFormat::rgba16Float);
    const Params params{{0, 0, 0.5f, 0}, {10, 6, 0, 0}};

    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeComputeCommandEncoder();
    // Set once, before a pipeline is chosen: both dispatches read it, so the binding has to
    // outlast the change of pipeline.
    encoder->setValue(params, 0);
    encoder->setComputePipelineState(fill);
    encoder->setTexture(first, 0);
    encoder->dispatchThreads({10, 6, 1}, {8, 8, 1});
    encoder->setComputePipelineState(swap);
    // The first texture stays bound at index 0, where the fill kernel wrote it as an image and
    // this kernel samples it. No barrier is asked for here, so the test depends on the encoder
    // ordering the two dispatches.
    encoder->setTexture(second, 1);
    encoder->dispatchThreads({10, 6, 1}, {8, 8, 1});
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto filled = first->readBitmap();
    // The last pixel of the 10 by 6 grid, in the second group across. Blue is 0.5 * 255 = 127.5,
    // so the tolerance of 1 accepts rounding either way.
    EXPECT_TRUE(pixelNear(filled.pixel(9, 5), {9, 5, 128, 255}, 1));
    EXPECT_TRUE(pixelNear(filled.pixel(3, 0), {3, 0, 128, 255}, 1));
    const auto swapped = second->readBitmap();
    EXPECT_TRUE(pixelNear(swapped.pixel(9, 5), {128, 5, 9, 255}, 1));
}

TEST_F(GpuTest, KernelResultsInBuffersAreSeenByTheCpuAfterCompletion) {
    auto library = device->makeLibrary(kKernels);
    auto squares = device->makeComputePipelineState(*library->makeFunction("squares_kernel"));
    // 100 threads in groups of 64 take two whole groups, 128 invocations, so the buffer has room
    // even for those the kernel turns away.
    auto buffer = device->makeBuffer(128 * sizeof(std::uint32_t));
    const Params params{{}, {100, 0, 0, 0}};
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeComputeCommandEncoder();
    encoder->setComputePipelineState(squares);
    encoder->setValue(params, 0);
    encoder->setBuffer(buffer, 0, 1);
    encoder->dispatchThreads({100, 1, 1}, {64, 1, 1});
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    const auto* values = static_cast<const std::uint32_t*>(buffer->contents());
    EXPECT_EQ(values[0], 0u);
    EXPECT_EQ(values[99], 9801u);
    // Needs the new buffer to start zeroed; without the kernel's bounds check this element would
    // hold 100 * 100 = 10000.
    EXPECT_EQ(values[100], 0u); // past the end of the grid
}

} // namespace
} // namespace tessaly::testing
