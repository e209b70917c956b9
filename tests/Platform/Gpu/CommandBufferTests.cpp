#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <atomic>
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
    EXPECT_TRUE(calls.empty());
    scope.loop().runPending();
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    EXPECT_EQ(target->readBitmap().pixel(1, 1).g, 255);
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
        commands->waitUntilCompleted();
        std::uint8_t read[4] = {};
        texture->getBytes(read, 4, GpuRegion::make2D(0, 0, 1, 1), 0);
        EXPECT_EQ(read[2], 7);
        done = true;
    });
    EXPECT_TRUE(scope.loop().runUntil([&] { return done && handled; }, 20.0));
    worker.join();
    EXPECT_EQ(target->readBitmap().pixel(1, 1), (Rgba8{255, 255, 0, 255}));
}

} // namespace
} // namespace tessaly::testing
