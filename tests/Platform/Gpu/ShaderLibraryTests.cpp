/*
 * Checks how shader source becomes functions and pipelines, and how failures along that path are
 * reported. A library is made from a whole source text, functions are looked up in it by name, and
 * the compile and link errors tested here surface only when a pipeline is built from them. Those
 * errors arrive as GpuError, whose case says which step failed and whose text carries the details.
 * The last test switches faults on for the length of a scope and confirms that normal behaviour
 * returns.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Gpu/GpuError.hpp"
#include "Platform/Gpu/GpuFaults.hpp"

namespace tessaly::testing {
namespace {

// Needs no device, since the names come from the source text. Functions returning void with an
// empty or "void" parameter list are listed; the float helper with a parameter is not. The vectors
// are compared in order, so the names must come out in source order.
TEST(ShaderLibrary, FindsEveryNamedEntryPoint) {
    const ShaderLibrary library(R"(
float helper(float x) { return x; }
void first_vertex() {}
void second_fragment(void) {}
)");
    EXPECT_EQ(library.functionNames(),
              (std::vector<std::string>{"first_vertex", "second_fragment"}));
    EXPECT_FALSE(library.hasFunction("helper"));
}

TEST_F(GpuTest, OneSourceServesSeveralPipelines) {
    for (const char* vertex : {"rect_vertex", "triangle_vertex"})
        EXPECT_NO_THROW(makePipeline(kShapesSource, vertex, "colour_fragment",
                                     {.pixelFormat = PixelFormat::rgba8Unorm}))
            << vertex;
}

TEST_F(GpuTest, PipelineFailuresThrowWithTheDriversWords) {
    // The guards keep the stages apart. Without them the undeclared name in broken_fragment would
    // also spoil the compile of good_vertex and mismatched_fragment, and the second case could not
    // reach the link step.
    const char* source = R"(
#ifdef good_vertex
layout(location = 0) out vec4 colour;
void good_vertex() { gl_Position = vec4(0.0); colour = vec4(1.0); }
#endif
#ifdef broken_fragment
layout(location = 0) out vec4 result;
void broken_fragment() { result = undeclaredThing; }
#endif
#ifdef mismatched_fragment
layout(location = 0) in vec4 colour;
layout(location = 1) in vec4 unwritten;
layout(location = 0) out vec4 result;
void mismatched_fragment() { result = colour + unwritten; }
#endif
)";
    struct Case {
        const char* fragment;
        GpuError::Case which;
        const char* inLog; // words the driver's log (or the message) must hold
    };
    const Case cases[] = {
        {"broken_fragment", GpuError::Case::compileFailed, "undeclaredThing"},
        {"mismatched_fragment", GpuError::Case::linkFailed, "unwritten"},
    };
    // Making the library must succeed even though one of its functions cannot compile; it sits
    // outside the try block, so a throw here would fail the test.
    auto library = device->makeLibrary(source);
    for (const auto& c : cases) {
        RenderPipelineDescriptor descriptor;
        descriptor.vertexFunction = library->makeFunction("good_vertex");
        descriptor.fragmentFunction = library->makeFunction(c.fragment);
        descriptor.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
        try {
            (void)device->makeRenderPipelineState(descriptor);
            // Reached only if no exception was thrown; without it, a pipeline made by mistake
            // would pass unnoticed.
            ADD_FAILURE() << c.fragment << " made a pipeline";
        } catch (const GpuError& error) {
            EXPECT_EQ(error.which, c.which) << c.fragment;
            EXPECT_NE(error.log.find(c.inLog), std::string::npos) << error.log;
            // The whole log must also be part of what(), so code that prints only the exception
            // still shows the driver's message.
            EXPECT_NE(std::string(error.what()).find(error.log), std::string::npos);
        }
    }
    EXPECT_FALSE(library->makeFunction("missing_fragment").has_value());
    RenderPipelineDescriptor foreign;
    // Building the function by hand goes round makeFunction, which returns an empty optional for
    // unknown names. Pipeline creation therefore has to check the name again.
    foreign.vertexFunction = ShaderFunction{library, "missing_vertex"};
    try {
        (void)device->makeRenderPipelineState(foreign);
        ADD_FAILURE() << "a missing function made a pipeline";
    } catch (const GpuError& error) {
        EXPECT_EQ(error.which, GpuError::Case::functionNotFound);
    }
}

// The shader is valid GLSL, so compiling does not catch the sampler that lacks a slot. The
// pipeline is refused instead, and the message has to name the offending texture.
TEST_F(GpuTest, TextureWithoutASlotLayoutIsRefused) {
    const char* source = R"(
#ifdef plain_vertex
void plain_vertex() { gl_Position = vec4(0.0); }
#endif
#ifdef plain_fragment
uniform sampler2D unplaced;
layout(location = 0) out vec4 result;
void plain_fragment() { result = texture(unplaced, vec2(0.5)); }
#endif
)";
    try {
        makePipeline(source, "plain_vertex", "plain_fragment",
                     {.pixelFormat = PixelFormat::rgba8Unorm});
        ADD_FAILURE() << "an unplaced texture made a pipeline";
    } catch (const GpuError& error) {
        EXPECT_EQ(error.which, GpuError::Case::invalidPipeline);
        EXPECT_NE(std::string(error.what()).find("unplaced"), std::string::npos);
    }
}

// Each fault lives in its own block, so the scope object's destructor lifts it before the next one
// is tried. The checks after the blocks repeat the same three operations and must succeed, which
// shows that no fault outlives its scope.
TEST_F(GpuTest, InjectedFaultsTakeEffectAndLift) {
    {
        GpuFaultScope faults({.failingCompile = true});
        try {
            makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                         {.pixelFormat = PixelFormat::rgba8Unorm});
            ADD_FAILURE() << "compiled with compiling switched off";
        } catch (const GpuError& error) {
            EXPECT_EQ(error.which, GpuError::Case::compileFailed);
        }
    }
    {
        GpuFaultScope faults({.noDevice = true});
        EXPECT_EQ(GpuDevice::systemDefault(), nullptr);
    }
    {
        GpuFaultScope faults({.noCommandBuffer = true});
        EXPECT_EQ(queue->makeCommandBuffer(), nullptr);
    }
    // The very same device has to come back, not merely a working one.
    EXPECT_EQ(GpuDevice::systemDefault(), device);
    EXPECT_NE(queue->makeCommandBuffer(), nullptr);
    EXPECT_NO_THROW(makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm}));
}

} // namespace
} // namespace tessaly::testing
