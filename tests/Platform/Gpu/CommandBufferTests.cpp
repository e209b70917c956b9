/*
 * Tests how command buffers move from encoding through commit to completion, and what their
 * targets hold afterwards. With a manual main loop, handlers wait until the test runs the loop,
 * which makes their timing visible. With the shared loop on a real clock, the tests check order,
 * threads and the surfaces that textures are built on. Most use render passes that just clear, so
 * one pixel tells which pass ran last.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/SharedSurface.hpp"

#include <atomic>
#include <functional>
#include <span>
#include <thread>
#include <vector>

namespace tessaly::testing {
namespace {

TEST_F(GpuTest, CompletionHandlersRunOnTheMainLoopInOrder) {
    ManualMainLoopScope scope;
    auto target = makeTarget(PixelFormat::rgba8Unorm, 2, 2);
    auto commands = queue->makeCommandBuffer();
    commands->makeRenderCommandEncoder(clearingPass(target, {0, 1, 0, 1}))->endEncoding();
    std::vector<int> calls;
    commands->addCompletedHandler([&](CommandBuffer& buffer) {
        EXPECT_EQ(buffer.status(), CommandBuffer::Status::completed);
        calls.push_back(1);
    });
    commands->addCompletedHandler([&](CommandBuffer&) { calls.push_back(2); });
    EXPECT_EQ(commands->status(), CommandBuffer::Status::notEnqueued);
    commands->commit();
    // Committing must not call handlers itself. They wait for the main loop, so code that commits
    // is never re-entered by its own handler.
    EXPECT_TRUE(calls.empty());
    scope.loop().runPending();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(target->readBitmap().pixel(1, 1).g, 255);
    // A second run of the loop finds nothing left to do: each handler is called once.
    scope.loop().runPending();
    EXPECT_EQ(calls.size(), 2u);
}

TEST_F(GpuTest, BuffersRunInCommitOrder) {
    ManualMainLoopScope scope;
    auto target = makeTarget(PixelFormat::rgba8Unorm, 2, 2);
    auto first = queue->makeCommandBuffer();
    auto second = queue->makeCommandBuffer();
    // Encoded in one order, committed in the other: the later commit's clear wins.
    first->makeRenderCommandEncoder(clearingPass(target, {1, 0, 0, 1}))->endEncoding();
    second->makeRenderCommandEncoder(clearingPass(target, {0, 0, 1, 1}))->endEncoding();
    // The blue clear runs first and the red one then covers it. Had encoding order counted, the
    // pixel would be blue.
    second->commit();
    first->commit();
    first->waitUntilCompleted();
    second->waitUntilCompleted();
    EXPECT_EQ(target->readBitmap().pixel(0, 0), (Rgba8{255, 0, 0, 255}));
}

// Another thread encodes, commits and waits; the GL work itself runs on the main loop's thread.
TEST_F(GpuTest, WorkFromOtherThreadsIsHandedToTheMainThread) {
    ManualMainLoopScope scope;
    auto target = makeTarget(PixelFormat::rgba8Unorm, 2, 2);
    // Both flags are atomic because the loop's condition reads them on the main thread, while the
    // worker sets the first.
    std::atomic<bool> done{false};
    std::atomic<bool> handled{false};
    std::thread worker([&] {
        auto texture =
            device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, false));
        const std::uint8_t texel[] = {9, 8, 7, 6};
        texture->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, texel, 4);
        auto commands = queue->makeCommandBuffer();
        commands->makeRenderCommandEncoder(clearingPass(target, {1, 1, 0, 1}))->endEncoding();
        commands->addCompletedHandler([&](CommandBuffer&) { handled = true; });
        commands->commit();
        // The worker blocks here until the main thread has run its loop, since the GL work is done
        // there.
        commands->waitUntilCompleted();
        std::uint8_t read[4] = {};
        texture->getBytes(read, 4, GpuRegion::make2D(0, 0, 1, 1), 0);
        // The third byte of the texel written above, so the upload and the read back, both asked
        // for on the worker, went through.
        EXPECT_EQ(read[2], 7);
        done = true;
    });
    // The loop must run before the join. Joining first would leave the main thread waiting for a
    // worker that waits for the main thread.
    EXPECT_TRUE(scope.loop().runUntil([&] { return done && handled; }, 20.0));
    worker.join();
    EXPECT_EQ(target->readBitmap().pixel(1, 1), (Rgba8{255, 255, 0, 255}));
}

// On a loop with a real clock, a CPU rasteriser's buffers are waited for and read back off the
// main thread while the next ones are recorded. They still complete in the order they were
// committed, their handlers run on the main thread, and each surface holds its own frame by then,
// also for a buffer waited for on the spot in the middle.
TEST_F(GpuTest, BuffersOnARealClockCompleteInOrderWithTheirSurfacesFilled) {
    auto& loop = MainLoop::shared();
    ASSERT_EQ(loop.clockKind(), MainLoop::ClockKind::real);
    const auto mainThread = std::this_thread::get_id();
    struct Frame {
        ClearColor clear;
        Rgba8 expected; // sRGB-encoded, as the surface holds it
        std::shared_ptr<SharedSurface> surface;
    };
    // The clear colours are linear and the target encodes them as sRGB: 0.214 becomes about 0.5,
    // which is 128 of 255. A missing or doubled encoding would show in the last three frames,
    // whereas 0 and 1 stay the same either way.
    std::vector<Frame> frames = {
        {{1, 0, 0, 1}, {255, 0, 0, 255}, nullptr},
        {{0, 1, 0, 1}, {0, 255, 0, 255}, nullptr},
        {{0, 0, 1, 1}, {0, 0, 255, 255}, nullptr},
        {{0.214, 0, 0, 1}, {128, 0, 0, 255}, nullptr},
        {{0, 0.214, 0, 1}, {0, 128, 0, 255}, nullptr},
        {{0, 0, 0.214, 1}, {0, 0, 128, 255}, nullptr},
    };
    const auto pixelOf = [](SharedSurface& surface) {
        surface.lock(SharedSurface::LockMode::readOnly);
        // The pixel at column 9, row 5. Rows are stepped by bytesPerRow because a surface may pad
        // them beyond 16 * 4 bytes. The bytes are in the order blue, green, red, alpha, so the
        // first and third are swapped for Rgba8.
        const auto* p = surface.baseAddress() + surface.bytesPerRow() * 5 + 4 * 9;
        const Rgba8 pixel{p[2], p[1], p[0], p[3]};
        surface.unlock(SharedSurface::LockMode::readOnly);
        return pixel;
    };
    std::vector<std::size_t> order;
    constexpr std::size_t kWaitedFor = 3;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto& frame = frames[i];
        frame.surface = SharedSurface::make(16, 8);
        ASSERT_NE(frame.surface, nullptr);
        auto descriptor = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm_srgb, 16, 8, false);
        descriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
        auto texture = device->makeTexture(descriptor, frame.surface);
        ASSERT_NE(texture, nullptr);
        auto commands = queue->makeCommandBuffer();
        commands->makeRenderCommandEncoder(clearingPass(texture, frame.clear))->endEncoding();
        // The index is captured by value because the handler may run after the loop has moved on.
        // The frames and the order list are captured by reference; the vector never grows, and the
        // test waits for the handlers before it leaves.
        commands->addCompletedHandler([&, i](CommandBuffer&) {
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            order.push_back(i);
            EXPECT_TRUE(pixelNear(pixelOf(*frames[i].surface), frames[i].expected, 1))
                << "frame " << i;
        });
        commands->commit();
        // Waiting for frame 3 while earlier frames may still be under way must not let it overtake
        // them. The order checked at the end would show that.
        if (i == kWaitedFor) {
            commands->waitUntilCompleted();
            EXPECT_EQ(commands->status(), CommandBuffer::Status::completed);
            EXPECT_TRUE(pixelNear(pixelOf(*frame.surface), frame.expected, 1));
        }
    }
    // Handlers of the later frames may still be due when the last commit returns, so the main loop
    // has to run until all six have reported.
    EXPECT_TRUE(loop.runUntil([&] { return order.size() == frames.size(); }, 20.0));
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
}

// A frame drawn over the last one only in places (a scissored draw, a scissored clear) leaves the
// surface under its target holding the whole frame, as the target does: also after the CPU wrote
// the surface in between, and where the buffer drew in places twice. Rows count from the top.
TEST_F(GpuTest, ASurfaceHoldsTheWholeFrameAfterAFrameDrawnInPlaces) {
    auto& loop = MainLoop::shared();
    ASSERT_EQ(loop.clockKind(), MainLoop::ClockKind::real);
    constexpr int kWidth = 16, kHeight = 8;
    auto surface = SharedSurface::make(kWidth, kHeight);
    ASSERT_NE(surface, nullptr);
    auto descriptor = TextureDescriptor::texture2D(PixelFormat::bgra8Unorm, kWidth, kHeight, false);
    descriptor.usage = TextureUsage::renderTarget | TextureUsage::shaderRead;
    auto target = device->makeTexture(descriptor, surface);
    ASSERT_NE(target, nullptr);
    auto pipeline = makePipeline(kShapesSource, "triangle_vertex", "colour_fragment",
                                 {.pixelFormat = PixelFormat::bgra8Unorm});
    // Where the surface's pixels differ from the target's.
    const auto differences = [&] {
        const auto picture = target->readBitmap();
        surface->lock(SharedSurface::LockMode::readOnly);
        int apart = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const auto* p = surface->baseAddress() + surface->bytesPerRow() * y + 4 * x;
                apart += !pixelNear(picture.pixel(x, y), {p[2], p[1], p[0], p[3]}, 0);
            }
        surface->unlock(SharedSurface::LockMode::readOnly);
        return apart;
    };
    // Draws over what the target already holds, because the pass loads it instead of clearing, and
    // waits so that the surface can be compared straight away.
    const auto run = [&](std::function<void(RenderCommandEncoder&)> drawing) {
        RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        pass.colorAttachments[0].loadAction = LoadAction::load;
        auto commands = queue->makeCommandBuffer();
        auto encoder = commands->makeRenderCommandEncoder(pass);
        drawing(*encoder);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    // One triangle larger than the view: its long edge, x + y = 2, just touches the corner (1, 1),
    // so it covers every pixel. What a draw reaches is then decided by the scissor rectangle
    // alone.
    const TriangleUniforms whole{{{-1, -1, 0, 0}, {3, -1, 0, 0}, {-1, 3, 0, 0}}, {0, 1, 0, 1}};

    auto commands = queue->makeCommandBuffer();
    commands->makeRenderCommandEncoder(clearingPass(target, {1, 0, 0, 1}))->endEncoding();
    commands->commit();
    commands->waitUntilCompleted();
    ASSERT_EQ(differences(), 0) << "a cleared frame";

    run([&](RenderCommandEncoder& encoder) {
        encoder.setRenderPipelineState(pipeline);
        encoder.setVertexValue(whole, 0);
        // Covers columns 2 to 5 and rows 1 to 2. Pixel (3, 1) must turn green and (3, 4) must stay
        // red; with rows counted from the bottom, (3, 1) would be missed.
        encoder.setScissorRect({2, 1, 4, 2});
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
        encoder.setScissorRect({9, 5, 3, 3});
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    });
    EXPECT_TRUE(pixelNear(target->readBitmap().pixel(3, 1), {0, 255, 0, 255}, 0));
    EXPECT_TRUE(pixelNear(target->readBitmap().pixel(3, 4), {255, 0, 0, 255}, 0));
    EXPECT_EQ(differences(), 0) << "a frame drawn in two places";

    surface->lock(SharedSurface::LockMode::readWrite);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            auto* p = surface->baseAddress() + surface->bytesPerRow() * y + 4 * x;
            // Blue in the surface's byte order, written to every pixel by the CPU behind the
            // target's back.
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    surface->unlock(SharedSurface::LockMode::readWrite);
    // Columns 12 to 15 of rows 0 to 2 are cleared to white.
    const PixelRect cleared{12, 0, 4, 3};
    run([&](RenderCommandEncoder& encoder) {
        encoder.clearRects(std::span(&cleared, 1), {1, 1, 1, 1});
    });
    // This pixel lies outside the cleared rectangle, so its blue can only come from the CPU's
    // write. The target has to take that over before the pass loads it, or the old red and green
    // would return.
    EXPECT_TRUE(pixelNear(target->readBitmap().pixel(0, 7), {0, 0, 255, 255}, 0));
    EXPECT_EQ(differences(), 0) << "a clear in one place after the CPU wrote the surface";

    // No scissor is set in this pass, so the triangle fills the whole target.
    run([&](RenderCommandEncoder& encoder) {
        encoder.setRenderPipelineState(pipeline);
        encoder.setVertexValue(whole, 0);
        encoder.drawPrimitives(PrimitiveType::triangle, 0, 3);
    });
    EXPECT_EQ(differences(), 0) << "a frame drawn whole over the last";
}

} // namespace
} // namespace tessaly::testing
