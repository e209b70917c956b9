#include "tests/Platform/Gpu/GpuTestSupport.hpp"
#include "tests/Platform/Gpu/HeldShaderThread.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/ComputePipelineState.hpp"
#include "Platform/Gpu/GpuError.hpp"
#include "Platform/Gpu/GpuFaults.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/PipelineCompilation.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::testing {
namespace {

// One piece of work posted to the main loop and run by it: a turn of the loop.
bool loopTurns() {
    bool ran = false;
    MainLoop::shared().async([&ran] { ran = true; });
    return MainLoop::shared().runUntil([&ran] { return ran; }, 30);
}

// The pipelines a compilation collects are handed out at once and compiled on the shader thread:
// while it is held there, the main loop goes on turning and nothing is ready; let go, the
// compilation is done on the main loop, and the pipeline draws.
TEST_F(GpuTest, CollectedPipelinesCompileOnTheShaderThreadWhileTheLoopTurns) {
    ASSERT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::real);
    HeldShaderThread held;
    std::shared_ptr<RenderPipelineState> pipeline;
    std::shared_ptr<ComputePipelineState> kernel;
    auto compilation = PipelineCompilation::collect([&] {
        pipeline = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                {.pixelFormat = PixelFormat::rgba8Unorm});
        auto library = device->makeLibrary(R"(
#ifdef fill_kernel
layout(local_size_x = 4, local_size_y = 2) in;
void fill_kernel() {}
#endif
)");
        kernel = device->makeComputePipelineState(*library->makeFunction("fill_kernel"));
    });
    ASSERT_NE(pipeline, nullptr);
    ASSERT_NE(kernel, nullptr);
    std::vector<std::thread::id> doneOn;
    compilation->whenDone([&] { doneOn.push_back(std::this_thread::get_id()); });

    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !held.threads().empty(); }, 30))
        << "the compile never reached the shader thread";
    for (int turn = 0; turn < 3; ++turn)
        EXPECT_TRUE(loopTurns()) << "turn " << turn;
    EXPECT_NE(held.threads().front(), std::this_thread::get_id());
    EXPECT_FALSE(compilation->isDone());
    EXPECT_FALSE(pipeline->isReady());
    EXPECT_FALSE(kernel->isReady());
    EXPECT_TRUE(doneOn.empty());

    held.release();
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return compilation->isDone(); }, 60));
    EXPECT_EQ(compilation->error(), nullptr);
    EXPECT_EQ(doneOn, std::vector{std::this_thread::get_id()});
    for (const auto& thread : held.threads())
        EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_TRUE(pipeline->isReady());
    ASSERT_TRUE(kernel->isReady());
    EXPECT_EQ(kernel->threadgroupSize(), (GpuGrid{4, 2, 1}));

    auto target = makeTarget(PixelFormat::rgba8Unorm, 8, 4);
    auto commands = queue->makeCommandBuffer();
    auto encoder = commands->makeRenderCommandEncoder(clearingPass(target));
    encoder->setRenderPipelineState(pipeline);
    const RectUniforms uniforms{{0, 0, 4, 4}, {0, 1, 0, 1}, {0.5f, 8, 4, 0}};
    encoder->setVertexValue(uniforms, 0);
    encoder->drawPrimitives(PrimitiveType::triangleStrip, 0, 4);
    encoder->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    const auto picture = target->readBitmap();
    EXPECT_TRUE(pixelNear(picture.pixel(1, 2), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(pixelNear(picture.pixel(6, 2), {0, 0, 0, 0}, 0));
}

// A stage that fails on the shader thread is the compilation's error, the GpuError the maker
// throws outside a compilation, with the driver's words; a function the library lacks is still
// thrown by the maker at once.
TEST_F(GpuTest, FailuresOfACollectedPipelineAreTheCompilationsError) {
    const char* source = R"(
#ifdef good_vertex
layout(location = 0) out vec4 colour;
void good_vertex() { gl_Position = vec4(0.0); colour = vec4(1.0); }
#endif
#ifdef good_fragment
layout(location = 0) in vec4 colour;
layout(location = 0) out vec4 result;
void good_fragment() { result = colour; }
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
        bool failingCompile;
        GpuError::Case which;
        const char* inLog; // words the driver's log (or the message) must hold
    };
    const Case cases[] = {
        {"broken_fragment", false, GpuError::Case::compileFailed, "undeclaredThing"},
        {"mismatched_fragment", false, GpuError::Case::linkFailed, "unwritten"},
        {"good_fragment", true, GpuError::Case::compileFailed, "switched off"},
    };
    for (const auto& c : cases) {
        std::shared_ptr<PipelineCompilation> compilation;
        {
            GpuFaultScope faults({.failingCompile = c.failingCompile});
            compilation = PipelineCompilation::collect(
                [&] { (void)makePipeline(source, "good_vertex", c.fragment, {.pixelFormat = PixelFormat::rgba8Unorm}); });
        }
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return compilation->isDone(); }, 60)) << c.fragment;
        ASSERT_NE(compilation->error(), nullptr) << c.fragment;
        try {
            std::rethrow_exception(compilation->error());
        } catch (const GpuError& error) {
            EXPECT_EQ(error.which, c.which) << c.fragment;
            EXPECT_NE(std::string(error.what()).find(c.inLog), std::string::npos) << error.what();
        }
    }
    auto library = device->makeLibrary(source);
    RenderPipelineDescriptor foreign;
    foreign.vertexFunction = library->makeFunction("good_vertex");
    foreign.fragmentFunction = ShaderFunction{library, "missing_fragment"};
    foreign.colorAttachments[0].pixelFormat = PixelFormat::rgba8Unorm;
    try {
        (void)PipelineCompilation::collect([&] { (void)device->makeRenderPipelineState(foreign); });
        ADD_FAILURE() << "a missing function made a pipeline";
    } catch (const GpuError& error) {
        EXPECT_EQ(error.which, GpuError::Case::functionNotFound);
    }
}

// Under a manual clock, where a test turns the loop by hand, a compilation compiles in place:
// done when collect() returns, and never on the shader thread.
TEST_F(GpuTest, UnderAManualClockACompilationCompilesInPlace) {
    ManualMainLoopScope scope;
    HeldShaderThread held;
    std::shared_ptr<RenderPipelineState> pipeline;
    auto compilation = PipelineCompilation::collect([&] {
        pipeline = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                {.pixelFormat = PixelFormat::rgba8Unorm});
    });
    EXPECT_TRUE(compilation->isDone());
    EXPECT_TRUE(pipeline->isReady());
    EXPECT_TRUE(held.threads().empty());
}

// A hold keeps a compilation from being done after its pipelines are ready, until it is let go
// (once: letting go again changes nothing); a done compilation holds nothing.
TEST_F(GpuTest, AHeldCompilationIsDoneOnceLetGo) {
    ASSERT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::real);
    std::shared_ptr<RenderPipelineState> pipeline, other;
    auto compilation = PipelineCompilation::collect([&] {
        pipeline = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                {.pixelFormat = PixelFormat::rgba8Unorm});
        other = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                             {.pixelFormat = PixelFormat::bgra8Unorm});
    });
    ASSERT_FALSE(compilation->isDone());
    const auto letGo = compilation->hold();
    int doneCount = 0;
    compilation->whenDone([&] { ++doneCount; });
    ASSERT_TRUE(MainLoop::shared().runUntil([&] { return pipeline->isReady() && other->isReady(); }, 60));
    EXPECT_TRUE(loopTurns());
    EXPECT_FALSE(compilation->isDone());
    EXPECT_EQ(doneCount, 0);
    letGo();
    EXPECT_TRUE(compilation->isDone());
    letGo();
    EXPECT_TRUE(compilation->isDone());
    EXPECT_EQ(doneCount, 1);
    compilation->hold()();
    EXPECT_TRUE(compilation->isDone());
    EXPECT_EQ(doneCount, 1);
}

// Whether a thread of this process has the name `name`.
bool hasThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        if (std::getline(std::ifstream(task.path() / "comm"), comm) && comm == name) return true;
    }
    return false;
}

// As the application ends, the GPU's threads end before the process's exit tears the driver
// down: the compile under way is finished first (its context goes only after it), the compile
// waiting behind it is dropped, and the thread is gone. Compiles asked for later start anew.
TEST_F(GpuTest, EndingTheBackgroundWorkFinishesTheCompileUnderWayAndDropsTheRest) {
    ASSERT_EQ(MainLoop::shared().clockKind(), MainLoop::ClockKind::real);
    std::shared_ptr<RenderPipelineState> first, second;
    {
        HeldShaderThread held;
        auto compilation = PipelineCompilation::collect([&] {
            first = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::rgba8Unorm});
            second = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                                  {.pixelFormat = PixelFormat::bgra8Unorm});
        });
        ASSERT_TRUE(MainLoop::shared().runUntil([&] { return !held.threads().empty(); }, 30));
        ASSERT_TRUE(hasThreadNamed("tessaly-shaders"));
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            held.release();
        });
        const auto started = std::chrono::steady_clock::now();
        GpuDevice::endBackgroundWork();
        const auto took = std::chrono::steady_clock::now() - started;
        letGo.join();
        EXPECT_GE(took, std::chrono::milliseconds(250)) << "ended under the compile it was making";
        EXPECT_EQ(held.threads().size(), 1u) << "the compile waiting behind it was made";
        EXPECT_FALSE(hasThreadNamed("tessaly-shaders"));
        EXPECT_FALSE(compilation->isDone());
    }

    auto again = PipelineCompilation::collect([&] {
        second = makePipeline(kShapesSource, "rect_vertex", "colour_fragment",
                              {.pixelFormat = PixelFormat::bgra8Unorm});
    });
    EXPECT_TRUE(MainLoop::shared().runUntil([&] { return again->isDone(); }, 60));
    EXPECT_EQ(again->error(), nullptr);
    EXPECT_TRUE(second->isReady());
}

} // namespace
} // namespace tessaly::testing
