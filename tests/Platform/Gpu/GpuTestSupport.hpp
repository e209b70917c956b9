/*
 * Gives GPU tests a fixture with a device and a command queue, shaders for flat shapes, and a
 * pixel comparison that explains its failures. A test typically makes a target and a pipeline,
 * opens an encoder on a clearing pass, uploads one of the uniform structs, draws, and compares
 * pixels once the commands have completed. The structs and the shader blocks describe the same
 * bytes and must change together.
 */
#pragma once

// A device, a queue and small helpers for rendering tests that probe pixels with a tolerance.

#include "Platform/Gpu/CommandBuffer.hpp"
#include "Platform/Gpu/CommandQueue.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/RenderCommandEncoder.hpp"
#include "Platform/Gpu/RenderPassDescriptor.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>

namespace tessaly::platform {

// The casts print channels as numbers; a byte-sized channel would otherwise be streamed as a
// character.
inline std::ostream& operator<<(std::ostream& out, Rgba8 pixel) {
    return out << "(" << int(pixel.r) << ", " << int(pixel.g) << ", " << int(pixel.b) << ", "
               << int(pixel.a) << ")";
}

} // namespace tessaly::platform

namespace tessaly::testing {

using namespace tessaly::platform;

// Compares channel by channel, with the tolerance included: for an expected 128 and a tolerance of
// 1, 127 to 129 pass. Returning an AssertionResult lets EXPECT_TRUE print both pixels.
inline ::testing::AssertionResult pixelNear(Rgba8 actual, Rgba8 expected, int tolerance) {
    auto far = [&](int a, int b) { return std::abs(a - b) > tolerance; };
    if (far(actual.r, expected.r) || far(actual.g, expected.g) || far(actual.b, expected.b) ||
        far(actual.a, expected.a))
        return ::testing::AssertionFailure()
               << "pixel " << actual << " is not within " << tolerance << " of " << expected;
    return ::testing::AssertionSuccess();
}

// Vertex stages shared by several tests: a rectangle in pixels (origin top-left) at a depth,
// and a triangle given in clip space; both pass a flat colour to `colour_fragment`.
inline const char* kShapesSource = R"(
#ifdef TESSALY_VERTEX
layout(location = 0) out vec4 colour;
#endif
#ifdef rect_vertex
layout(std140, TESSALY_BUFFER(0)) uniform Rect {
    vec4 rect;   // x, y, width, height in pixels
    vec4 fill;
    vec4 params; // depth, target width, target height
};
void rect_vertex() {
    vec2 corner = vec2(gl_VertexID & 1, (gl_VertexID >> 1) & 1);
    vec2 p = rect.xy + corner * rect.zw;
    gl_Position = vec4(p.x / params.y * 2.0 - 1.0, 1.0 - p.y / params.z * 2.0, params.x, 1.0);
    colour = fill;
}
#endif
#ifdef triangle_vertex
layout(std140, TESSALY_BUFFER(0)) uniform Triangle {
    vec4 points[3]; // clip-space x, y
    vec4 fill;
};
void triangle_vertex() {
    gl_Position = vec4(points[gl_VertexID].xy, 0.5, 1.0);
    colour = fill;
}
#endif
#ifdef colour_fragment
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void colour_fragment() { result = colour; }
#endif
)";

// Matches the std140 Rect block, three vec4s in 48 bytes; the last float of params is unused.
// Drawn as a four-vertex triangle strip. For rect {0, 0, 4, 4} on an 8 by 4 target, the right edge
// lands at 4 / 8 * 2 - 1 = 0 and the top at 1, so the left half is filled.
struct RectUniforms {
    float rect[4];
    float fill[4];
    float params[4];
};

// Points take four floats because std140 spaces array elements 16 bytes apart; the shader reads x
// and y and sets the depth to 0.5 itself.
struct TriangleUniforms {
    float points[3][4];
    float fill[4];
};

class GpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GpuDevice::systemDefault();
        // A fatal failure here returns before the null device is used, and GoogleTest then skips
        // the test body.
        ASSERT_NE(device, nullptr) << "no GL 4.5 device on EGL's surfaceless platform";
        queue = device->makeCommandQueue();
    }

    std::shared_ptr<Texture> makeTarget(PixelFormat format, int width, int height,
                                        int sampleCount = 1) {
        auto descriptor = TextureDescriptor::texture2D(format, width, height, false);
        descriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        // A single-sample target keeps the plain 2D type, as a multisample texture needs a
        // different one.
        if (sampleCount > 1) {
            descriptor.textureType = TextureType::type2DMultisample;
            descriptor.sampleCount = sampleCount;
        }
        auto texture = device->makeTexture(descriptor);
        // An ASSERT cannot be used in a function that returns a value, so after a failure the
        // caller still receives the null texture.
        EXPECT_NE(texture, nullptr);
        return texture;
    }

    // Takes both stages from one library and fills colour slot 0. The depth format and sample
    // count should agree with the pass it is used in. Called inside PipelineCompilation::collect,
    // it can return a pipeline that is not ready yet.
    std::shared_ptr<RenderPipelineState>
    makePipeline(const std::string& source, const std::string& vertex, const std::string& fragment,
                 RenderPipelineColorAttachment colour, PixelFormat depth = PixelFormat::invalid,
                 int sampleCount = 1) {
        auto library = device->makeLibrary(source);
        RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library->makeFunction(vertex);
        descriptor.fragmentFunction = library->makeFunction(fragment);
        descriptor.colorAttachments[0] = colour;
        descriptor.depthAttachmentPixelFormat = depth;
        descriptor.rasterSampleCount = sampleCount;
        return device->makeRenderPipelineState(descriptor);
    }

    // Sets up colour slot 0 alone, cleared to transparent black by default; a test that needs
    // depth adds that attachment to the returned pass.
    static RenderPassDescriptor clearingPass(const std::shared_ptr<Texture>& target,
                                             ClearColor clear = {0, 0, 0, 0}) {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::clear;
        pass.colorAttachments[0].clearColor = clear;
        return pass;
    }

    std::shared_ptr<GpuDevice> device;
    std::shared_ptr<CommandQueue> queue;
};

} // namespace tessaly::testing
