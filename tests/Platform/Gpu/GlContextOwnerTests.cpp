#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/GpuProbe.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace tessaly::testing {
namespace {

// A texel uploaded to a texture and read back, on the calling thread.
bool texelGoesThereAndBack(GpuDevice& device) {
    auto texture = device.makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, false));
    const std::uint8_t texel[] = {9, 8, 7, 6};
    texture->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, texel, 4);
    std::uint8_t read[4] = {};
    texture->getBytes(read, 4, GpuRegion::make2D(0, 0, 1, 1), 0);
    return read[2] == 7;
}

// Whichever thread asks first, the GL context is the main thread's. A thread that reads the GPU's
// name, and then one that asks for the device before the main thread ever did (as a page's
// lookup on a thread of its own may), leave the main thread's GPU work running at once, with no
// loop turned for it. In a process of its own, where nothing has made the context yet.
TEST(GlContextOwner, TheMainThreadOwnsTheContextWhicheverThreadAsksFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60); // a wait that never ends fails the test instead of holding the suite
            std::optional<std::string> probed;
            std::thread([&] { probed = gpuRendererName(); }).join();
            std::shared_ptr<GpuDevice> asked;
            std::atomic<bool> answered = false;
            std::thread worker([&] {
                asked = GpuDevice::systemDefault();
                answered = true;
            });
            MainLoop::shared().runUntil([&] { return answered.load(); }, 30);
            worker.join();

            const auto device = GpuDevice::systemDefault();
            bool right = device && asked == device && probed == device->name();
            right = right && texelGoesThereAndBack(*device);
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tessaly::testing
