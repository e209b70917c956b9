#include "TessalyApp/SettingsModels/AppInfo.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/GpuDevice.hpp"
#include "Platform/Gpu/Texture.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace tessaly::testing {
namespace {

using namespace tessaly::platform;

// A texel uploaded to a texture and read back, on the calling thread.
bool texelGoesThereAndBack(GpuDevice& device) {
    auto texture = device.makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 1, 1, false));
    const std::uint8_t texel[] = {9, 8, 7, 6};
    texture->replaceRegion(GpuRegion::make2D(0, 0, 1, 1), 0, texel, 4);
    std::uint8_t read[4] = {};
    texture->getBytes(read, 4, GpuRegion::make2D(0, 0, 1, 1), 0);
    return read[2] == 7;
}

// The GPU's name looked up for the Info page before anything used the GPU leaves the GPU to the
// main thread: its GPU work afterwards runs at once, with no loop turned for it. In a process of
// its own, where nothing has made the GPU context yet.
TEST(GpuNameLookup, LookingUpTheNameFirstLeavesTheGpuToTheMainThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(60); // a wait that never ends fails the test instead of holding the suite
            auto& loop = MainLoop::shared();
            const auto lookup = GpuNameLookup::make(loop);
            loop.runUntil([&] { return lookup->name().has_value(); }, 30);

            const auto device = GpuDevice::systemDefault();
            bool right = device && lookup->name() == device->name();
            right = right && texelGoesThereAndBack(*device);
            std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace tessaly::testing
