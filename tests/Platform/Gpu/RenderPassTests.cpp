/*
 * Renders small pictures through the GPU layer and compares pixels read back on the CPU with
 * values worked out by hand. Apart from the last test, which only checks that bad passes are
 * refused, a test makes a target, records a pass into a command buffer, commits it and waits. The
 * order matters: pipeline, buffers and inline values are set before the draw that uses them,
 * endEncoding comes before commit, and readBitmap follows waitUntilCompleted. The tests share the
 * fixture's device and queue but make their own targets, so no picture depends on another test.
 * Pixel positions count from the top left throughout.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Gpu/DepthStencilState.hpp"
#include "Platform/Gpu/GpuBuffer.hpp"

#include <cstring>
#include <vector>

namespace tessaly::testing {
namespace {

// Clear values are linear floats, so the expected bytes are value times 255, rounded: 0.25 gives
// 63.75, read as 64, and 0.75 gives 191.25, read as 191. Channels that a format lacks read back as
// 0 for colour and 255 for alpha, which is why r8Unorm cleared to (0.5, 1, 1, 1) expects (128, 0,
// 0, 255).
TEST_F(GpuTest, ClearWritesEveryColourFormatAsReadBack) {
    struct Case {
        PixelFormat format;
        ClearColor clear;
        Rgba8 expected;
    };
    const Case cases[] = {
        {PixelFormat::bgra8Unorm, {1, 0.5, 0, 1}, {255, 128, 0, 255}},
        {PixelFormat::rgba8Unorm, {0, 0.25, 1, 0.5}, {0, 64, 255, 128}},
        // sRGB targets encode: linear 0.214 is sRGB 0.5.
        {PixelFormat::bgra8Unorm_srgb, {0.214, 1, 0, 1}, {128, 255, 0, 255}},
        {PixelFormat::rgba8Unorm_srgb, {0.214, 0, 1, 1}, {128, 0, 255, 255}},
        {PixelFormat::rgba16Float, {0.25, 0.5, 0.75, 1}, {64, 128, 191, 255}},
        {PixelFormat::rg11b10Float, {1, 0.5, 0.25, 1}, {255, 128, 64, 255}},
        {PixelFormat::r8Unorm, {0.5, 1, 1, 1}, {128, 0, 0, 255}},
        {PixelFormat::r16Float, {0.75, 1, 1, 1}, {191, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(pixelFormatInfo(c.format).name));
        // Width and height differ so that a mix-up of the two shows in the size checks below.
        auto target = makeTarget(c.format, 4, 3);
        auto commands = queue->makeCommandBuffer();
        // No draw is recorded: the clear is the pass's load action, so beginning and ending the
        // encoder is enough to fill the target.
        commands->makeRenderCommandEncoder(clearingPass(target, c.clear))->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        const auto picture = target->readBitmap();
        // The size checks are fatal because the pixel reads below rely on (3, 2) lying inside the
        // picture.
        ASSERT_EQ(picture.width(), 4);
        ASSERT_EQ(picture.height(), 3);
        // Opposite corners are sampled to show that the clear spans the whole target. The
        // tolerance of 1 absorbs differences in rounding, such as 127.5 becoming 127 or 128.
        EXPECT_TRUE(pixelNear(picture.pixel(0, 0), c.expected, 1));
        EXPECT_TRUE(pixelNear(picture.pixel(3, 2), c.expected, 1));
    }
}

// Two instanced quads from a storage buffer, the second premultiplied half-white over the first:
// checks instancing, buffers and inline bytes, top-left placement and premultiplied blending.
TEST_F(GpuTest, InstancedQuadsBlendPremultipliedOverEachOther) {
    // Each stage sits behind an #ifdef on its entry point's name, which lets both declare "colour"
    // at location 0, one as output and one as input. The low two bits of gl_VertexID pick the
    // corner: 0, 1, 2, 3 give (0,0), (1,0), (0,1), (1,1), the order a triangle strip needs. The y
    // term is negated so that p.y = 0 lands on clip y = 1, the top row.
    const char* source = R"(
#ifdef quad_vertex
struct Quad { vec4 rect; vec4 colour; };
layout(std430, TESSALY_BUFFER(0)) readonly buffer Quads { Quad quads[]; };
layout(std140, TESSALY_BUFFER(1)) uniform View { vec4 size; };
layout(location = 0) out vec4 colour;
void quad_vertex() {
    Quad q = quads[gl_InstanceID];
    vec2 corner = vec2(gl_VertexID & 1, (gl_VertexID >> 1) & 1);
    vec2 p = q.rect.xy + corner * q.rect.zw;
    gl_Position = vec4(p.x / size.x * 2.0 - 1.0, 1.0 - p.y / size.y * 2.0, 0.0, 1.0);
    colour = q.colour;
}
#endif
#ifdef quad_fragment
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void quad_fragment() { result = colour; }
#endif
)";
    auto pipeline = makePipeline(source, "quad_vertex", "quad_fragment",
                                 {.pixelFormat = PixelFormat::bgra8Unorm,
                                  .blendingEnabled = true,
                                  .sourceRGBBlendFactor = BlendFactor::one,
                                  .destinationRGBBlendFactor = BlendFactor::oneMinusSourceAlpha,
                                  .sourceAlphaBlendFactor = BlendFactor::one,
                                  .destinationAlphaBlendFactor = BlendFactor::oneMinusSourceAlpha});
    // Eight floats per row match the shader's Quad of two vec4s: x, y, width, height, then a
    // premultiplied colour. The quads overlap in pixels 4 to 7 on both axes.
    const float quads[2][8] = {{0, 0, 8, 8, 1, 0, 0, 1}, {4, 4, 8, 8, 0.5f, 0.5f, 0.5f, 0.5f}};
    auto instances = device->makeBuffer(std::as_bytes(std::span(quads)));
    // Only x and y are used, but the uniform block holds a vec4, so all 16 bytes are supplied.
    const float size[4] = {16, 16, 0, 0};
    auto target = makeTarget(PixelFormat::bgra8Unorm, 16, 16);

    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexBuffer(instances, 0, 0);
    encoder->setVertexValue(size, 1);
    // Four strip vertices for each of two instances. Instances blend in order, so the half-white
    // quad lands on top of the red one.
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4, 2);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    // Red only at (1, 1). At (6, 6) red is 0.5 + 1 * (1 - 0.5) = 1 and green is 0.5 + 0 * 0.5 =
    // 0.5, hence (255, 128, 128, 255). At (10, 10) the second quad lies over the transparent clear
    // and keeps its 0.5 in all four channels.
    EXPECT_TRUE(pixelNear(picture.pixel(1, 1), {255, 0, 0, 255}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(6, 6), {255, 128, 128, 255}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(10, 10), {128, 128, 128, 128}, 1));
    EXPECT_TRUE(pixelNear(picture.pixel(14, 1), {0, 0, 0, 0}, 0));
    // A vertically flipped picture would put the red quad here, so this blank pixel pins down the
    // top-left placement.
    EXPECT_TRUE(pixelNear(picture.pixel(1, 14), {0, 0, 0, 0}, 0));
}

// The rectangles are drawn from near to far, so without a working depth test the last one, green,
// would cover everything.
TEST_F(GpuTest, DepthTestKeepsTheNearestSurface) {
    // The depth format given here matches the pass's depth attachment.
    auto pipeline =
        makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                     {.pixelFormat = PixelFormat::rgba8Unorm}, PixelFormat::depth32Float);
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 4);
    auto depth = makeTarget(PixelFormat::depth32Float, 8, 4);
    auto less = device->makeDepthStencilState(
        {.depthCompareFunction = CompareFunction::less, .depthWriteEnabled = true});

    auto pass = clearingPass(target);
    pass.depthAttachment.texture = depth;
    // Starting at 1.0, the farthest depth, lets the first surface at a pixel pass the "less" test,
    // since 0.2 and 0.5 are both below it.
    pass.depthAttachment.clearDepth = 1.0;
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setDepthStencilState(less);
    // The third vector carries the depth followed by the 8 by 4 target size. The inline value is
    // replaced between draws of one encoder, so this also relies on an earlier draw keeping the
    // uniforms it was recorded with.
    auto rect = [&](float x, float width, float z, std::array<float, 4> fill) {
        const RectUniforms uniforms{
            {x, 0, width, 4}, {fill[0], fill[1], fill[2], fill[3]}, {z, 8, 4, 0}};
        encoder->setVertexValue(uniforms, 0);
        encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    };
    rect(0, 4, 0.2f, {1, 0, 0, 1}); // near, left half
    rect(0, 8, 0.5f, {0, 0, 1, 1}); // middle depth, everywhere: hidden on the left
    rect(0, 8, 0.8f, {0, 1, 0, 1}); // far, everywhere: hidden everywhere
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    EXPECT_TRUE(pixelNear(picture.pixel(1, 2), {255, 0, 0, 255}, 0));
    // On the right, blue passes with 0.5 < 1.0 and writes 0.5; green then fails because 0.8 is not
    // below 0.5.
    EXPECT_TRUE(pixelNear(picture.pixel(6, 2), {0, 0, 255, 255}, 0));
}

// Both the pipeline and the target are made with 4 samples, while the resolve target is
// single-sampled with the same size and format.
TEST_F(GpuTest, MultisampledEdgesResolveToPartialCoverage) {
    ASSERT_TRUE(device->supportsSampleCount(4));
    auto pipeline = makePipeline(kShapesSource, "triangle_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm}, PixelFormat::invalid, 4);
    auto multisample = makeTarget(PixelFormat::rgba8Unorm, 8, 8, 4);
    auto resolved = makeTarget(PixelFormat::rgba8Unorm, 8, 8);
    auto pass = clearingPass(multisample);
    pass.colorAttachments[0].resolveTexture = resolved;
    // Storing as well as resolving keeps the samples after the pass; the final comparison reads
    // the multisample texture and needs them.
    pass.colorAttachments[0].storeAction = StoreAction::storeAndMultisampleResolve;

    // The top-left half of the target; its edge runs through the centres of the anti-diagonal.
    const TriangleUniforms triangle{{{-1, 1, 0, 0}, {1, 1, 0, 0}, {-1, -1, 0, 0}}, {1, 1, 1, 1}};
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setVertexValue(triangle, 0);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = resolved->readBitmap();
    EXPECT_EQ(picture.pixel(0, 0).r, 255);
    EXPECT_EQ(picture.pixel(7, 7).r, 0);
    // Pixel (x, 7 - x) has its centre at (x + 0.5, 7.5 - x), exactly on the edge, so some of its
    // samples are covered and some are not. Only a value strictly between 0 and 255 is required,
    // because the exact coverage depends on where the samples lie.
    for (int x = 0; x < 8; ++x) {
        const int edge = picture.pixel(x, 7 - x).r;
        EXPECT_GT(edge, 0) << "x = " << x;
        EXPECT_LT(edge, 255) << "x = " << x;
    }
    // Reading the multisample texture itself resolves it the same way.
    EXPECT_EQ(multisample->readBitmap(), picture);
}

// Back faces are culled, so the triangle appears only when its vertex order matches the winding
// declared as front. The four cases pair both windings with both orders, which catches a layer
// that flips y without also flipping the winding.
TEST_F(GpuTest, CullingFollowsTheWindingSeenInThePicture) {
    struct Case {
        Winding front;
        bool counterClockwiseOrder; // as seen with y up the picture
        bool drawn;
    };
    const Case cases[] = {{Winding::counterClockwise, true, true},
                          {Winding::counterClockwise, false, false},
                          {Winding::clockwise, true, false},
                          {Winding::clockwise, false, true}};
    auto pipeline = makePipeline(kShapesSource, "triangle_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "front " << int(c.front) << ", ccw order " << c.counterClockwiseOrder);
        // A fresh target for each case keeps a triangle drawn earlier from passing for this one's
        // result.
        auto target = makeTarget(PixelFormat::rgba8Unorm, 4, 4);
        // Bottom-left, bottom-right, top-left is counter-clockwise with y up.
        TriangleUniforms triangle{{{-1, -1, 0, 0}, {1, -1, 0, 0}, {-1, 1, 0, 0}}, {0, 1, 0, 1}};
        // Swapping two vertices reverses the order but leaves the covered area unchanged, so the
        // same pixel can be tested in every case.
        if (!c.counterClockwiseOrder) std::swap(triangle.points[1], triangle.points[2]);
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
        encoder->setRenderPipelineState(pipeline);
        encoder->setCullMode(CullMode::back);
        encoder->setFrontFacingWinding(c.front);
        encoder->setVertexValue(triangle, 0);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        // The triangle covers the bottom-left corner.
        EXPECT_EQ(target->readBitmap().pixel(0, 3).g, c.drawn ? 255 : 0);
    }
}

TEST_F(GpuTest, FragmentOutputIsEncodedOnSrgbTargets) {
    // Vertex ids 0, 1, 2 give p = (0,0), (2,0), (0,2), so clip positions (-1,-1), (3,-1), (-1,3):
    // one oversized triangle that covers the whole target without a vertex buffer.
    const char* source = R"(
#ifdef full_vertex
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef half_fragment
layout(location = 0) out vec4 result;
void half_fragment() { result = vec4(0.5, 0.214, 1.0, 1.0); }
#endif
)";
    struct Case {
        PixelFormat format;
        Rgba8 expected;
    };
    for (const auto& c : {Case{PixelFormat::bgra8Unorm_srgb, {188, 128, 255, 255}},
                          Case{PixelFormat::bgra8Unorm, {128, 55, 255, 255}}}) {
        SCOPED_TRACE(std::string(pixelFormatInfo(c.format).name));
        auto pipeline =
            makePipeline(source, "full_vertex", "half_fragment", {.pixelFormat = c.format});
        auto target = makeTarget(c.format, 4, 4);
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
        encoder->setRenderPipelineState(pipeline);
        encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_TRUE(pixelNear(target->readBitmap().pixel(2, 2), c.expected, 1));
    }
}

TEST_F(GpuTest, VertexDescriptorFeedsAttributesFromBuffers) {
    const char* source = R"(
#ifdef mesh_vertex
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 tint;
layout(location = 0) out vec4 colour;
void mesh_vertex() {
    gl_Position = vec4(position, 0.5, 1.0);
    colour = tint;
}
#endif
#ifdef mesh_fragment
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void mesh_fragment() { result = colour; }
#endif
)";
    auto library = device->makeLibrary(source);
    RenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library->makeFunction("mesh_vertex");
    descriptor.fragmentFunction = library->makeFunction("mesh_fragment");
    descriptor.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    VertexDescriptor vertices;
    // The attribute index is the shader's location. Position takes the first 8 bytes of a vertex
    // and the tint the next 4, both from buffer 0; the normalized format turns byte 255 into 1.0
    // in the shader.
    vertices.attributes[0] = {VertexFormat::float2, 0, 0};
    vertices.attributes[1] = {VertexFormat::uchar4Normalized, 8, 0};
    vertices.layouts[0] = {.stride = 12};
    descriptor.vertexDescriptor = vertices;
    auto pipeline = device->makeRenderPipelineState(descriptor);

    struct Vertex {
        float x, y;
        std::uint8_t r, g, b, a;
    };
    // The stride of 12 and the tint's offset of 8 above are written by hand, so padding in this
    // struct would make the GPU read the wrong bytes.
    static_assert(sizeof(Vertex) == 12);
    // A quad of two triangles over the right half, indexed, in yellow; offset by one vertex to
    // show the offset is honoured.
    const Vertex mesh[] = {{9, 9, 0, 0, 0, 0},
                           {0, -1, 255, 255, 0, 255},
                           {1, -1, 255, 255, 0, 255},
                           {0, 1, 255, 255, 0, 255},
                           {1, 1, 255, 255, 0, 255}};
    // The indices count from the bound offset: index 0 is the second entry of mesh. The two
    // triangles share the diagonal between 1 and 2.
    const std::uint16_t indices[] = {0, 1, 2, 2, 1, 3};
    auto vertexBuffer = device->makeBuffer(std::as_bytes(std::span(mesh)));
    auto indexBuffer = device->makeBuffer(std::as_bytes(std::span(indices)));
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 4);

    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    // Skipping one vertex, 12 bytes, steps over the transparent entry at (9, 9). Were the offset
    // ignored, that entry would become a corner and the yellow quad would lose its shape.
    encoder->setVertexBuffer(vertexBuffer, sizeof(Vertex), 0);
    encoder->drawIndexedPrimitives(PrimitiveType::triangle, 6, IndexType::uint16, indexBuffer, 0);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    EXPECT_TRUE(pixelNear(picture.pixel(6, 1), {255, 255, 0, 255}, 0));
    EXPECT_TRUE(pixelNear(picture.pixel(1, 1), {0, 0, 0, 0}, 0));
}

// The two limits cut different axes, so only the top-left quadrant may be painted and each can be
// checked by itself.
TEST_F(GpuTest, ViewportAndScissorCountFromTheTopLeft) {
    auto pipeline = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 8);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    // The whole target through a viewport on the top half, scissored to its left half.
    encoder->setViewport({.originX = 0, .originY = 0, .width = 8, .height = 4});
    // The scissor is in target pixels, independent of the viewport: columns 0 to 3 over the full
    // height.
    encoder->setScissorRect({0, 0, 4, 8});
    // The rectangle is given in an 8 by 8 space that maps to the whole of clip space, so the
    // viewport squeezes it into rows 0 to 3. The last vector again holds depth, width and height.
    const RectUniforms uniforms{{0, 0, 8, 8}, {1, 1, 1, 1}, {0, 8, 8, 0}};
    encoder->setVertexValue(uniforms, 0);
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    EXPECT_EQ(picture.pixel(1, 1).r, 255);
    // The scissor cuts (6, 1), and (1, 6) is inside the scissor but below the viewport. A viewport
    // counted from the bottom would swap the results at (1, 1) and (1, 6).
    EXPECT_EQ(picture.pixel(6, 1).r, 0);
    EXPECT_EQ(picture.pixel(1, 6).r, 0);
}

// Rectangle clears keep the rest of a loaded target, count rows from the top, ignore the parts
// outside the target, and leave the pass's scissor and the pipeline's write mask as they were.
TEST_F(GpuTest, RectangleClearsTouchOnlyTheirPixelsAndKeepThePassState) {
    auto pipeline = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm,
                                  .writeMask = ColorWriteMask::red});
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 8);
    auto fill = queue->makeCommandBuffer();
    fill->makeRenderCommandEncoder(clearingPass(target, {0, 0, 1, 1}))->endEncoding();
    // There is no wait here: the second buffer is committed later to the same queue, and its load
    // must see this blue fill.
    fill->commit();

    auto commands = queue->makeCommandBuffer();
    auto pass = clearingPass(target);
    // Loading instead of clearing keeps the blue fill, which the untouched pixels are checked
    // against.
    pass.colorAttachments[0].loadAction = LoadAction::load;
    auto encoder = commands->makeRenderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setScissorRect({0, 4, 8, 4});
    // The second rectangle runs past the far corner, leaving only pixels 6 and 7 on each axis. The
    // third spans columns -3 and -2, wholly outside; clamping its x to 0 while keeping its width
    // would wrongly clear (0, 4).
    const std::vector<PixelRect> rects{{.x = 0, .y = 0, .width = 2, .height = 2},
                                       {.x = 6, .y = 6, .width = 9, .height = 9},
                                       {.x = -3, .y = 3, .width = 2, .height = 2}};
    // The clear has to ignore both the scissor, which excludes rows 0 to 3, and the red-only mask,
    // which would stop it writing green. Both must be in force again for the draw that follows.
    encoder->clearRects(rects, {0, 1, 0, 1});
    // Drawn over the whole target: the scissor keeps it to the bottom half, the mask to red.
    const RectUniforms uniforms{{0, 0, 8, 8}, {1, 1, 1, 1}, {0, 8, 8, 0}};
    encoder->setVertexValue(uniforms, 0);
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();

    const auto picture = target->readBitmap();
    const struct {
        int x, y;
        Rgba8 expected;
    } cases[] = {
        {1, 1, {0, 255, 0, 255}},   // cleared, above the scissor
        {3, 1, {0, 0, 255, 255}},   // untouched
        {3, 6, {255, 0, 255, 255}}, // drawn, red only
        {7, 7, {255, 255, 0, 255}}, // cleared, then drawn in red
        {0, 4, {255, 0, 255, 255}}, // the rectangle left of the target cleared nothing
    };
    // Exact matches are possible because the channels are all 0 or 255. At (3, 6) the blue comes
    // from the fill and the red from the draw; at (7, 7) the clear removed the blue first, which
    // leaves yellow.
    for (const auto& c : cases)
        EXPECT_TRUE(pixelNear(picture.pixel(c.x, c.y), c.expected, 0)) << c.x << ", " << c.y;
}

// Renderers compute texture positions from gl_FragCoord; it must count rows from the top like
// every other coordinate of the layer.
TEST_F(GpuTest, FragmentCoordinatesCountFromTheTopLeft) {
    // Dividing by 255 stores a coordinate directly as a byte value in an 8-bit channel, so the
    // picture can be read as positions.
    const char* source = R"(
#ifdef full_vertex
void full_vertex() {
    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
#endif
#ifdef position_fragment
layout(location = 0) out vec4 result;
void position_fragment() { result = vec4(gl_FragCoord.xy / 255.0, 0.0, 1.0); }
#endif
)";
    auto pipeline = makePipeline(source, "full_vertex", "position_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 6);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    encoder->drawPrimitives(PrimitiveType::triangle, 0, 3);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    const auto picture = target->readBitmap();
    // Pixel centres: (x + 0.5, y + 0.5), so (7, 0) holds 7.5 and 0.5.
    EXPECT_TRUE(pixelNear(picture.pixel(7, 0), {8, 1, 0, 255}, 1));
    // Row 5 holds 5.5 in green, read as 5 or 6. If rows counted from the bottom, this pixel would
    // hold 0.5 and fail even with the tolerance.
    EXPECT_TRUE(pixelNear(picture.pixel(0, 5), {1, 6, 0, 255}, 1));
}

// Refusal is reported by a null encoder, not by an exception. Two cases are refused: colour
// attachments of different sizes, and a pass with no attachment at all.
TEST_F(GpuTest, EncoderRefusesTargetsThatDoNotMatch) {
    auto small = makeTarget(PixelFormat::rgba8Unorm, 4, 4);
    auto large = makeTarget(PixelFormat::rgba8Unorm, 8, 8);
    auto commands = queue->makeCommandBuffer();
    RenderPassDescriptor mismatched;
    mismatched.colorAttachments[0].texture = small;
    mismatched.colorAttachments[1].texture = large;
    EXPECT_EQ(commands->makeRenderCommandEncoder(mismatched), nullptr);
    EXPECT_EQ(commands->makeRenderCommandEncoder(RenderPassDescriptor{}), nullptr);
    // A refused pass leaves the buffer usable.
    EXPECT_NE(commands->makeRenderCommandEncoder(clearingPass(small)), nullptr);
}

} // namespace
} // namespace tessaly::testing
