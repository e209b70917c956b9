#include "TessalyEngine/Scenes/SceneRenderPlan.hpp"

#include "TessalyEngine/Scenes/NativeScenes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tessaly {
namespace {

TEST(SceneRenderPlan, TellsCpuRasterisersFromHardwareByTheRendererName) {
    struct Case {
        const char* name;
        bool software;
    };
    for (const auto& c : {
             Case{"llvmpipe (LLVM 15.0.6, 256 bits)", true},
             Case{"softpipe", true},
             Case{"Software Rasterizer", true},
             Case{"zink Vulkan 1.3(llvmpipe (LLVM 15.0.6, 256 bits))", true},
             // Hardware drivers that name LLVM as their shader compiler.
             Case{"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
             Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
             Case{"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
             Case{"", false},
         }) {
        EXPECT_EQ(SceneRenderPlan::isSoftwareRasteriser(c.name), c.software) << c.name;
    }
}

TEST(SceneRenderPlan, HardwareKeepsTheFullScaleAndTheRequestedSamples) {
    const platform::Size screen{1512, 982}, big{5120, 2880};
    for (const SceneType& type : NativeScenes::all()) {
        const std::string id(type.descriptor().id);
        EXPECT_EQ(SceneRenderPlan::sampleCount(type, 4, false), type.needsMultisampling ? 4 : 1)
            << id;
        for (const auto size : {screen, big}) {
            const double expected = std::min({type.renderScaleLimit, 1.5, 2.0});
            EXPECT_EQ(SceneRenderPlan::scale(type, size, 1.5, 2, false), expected) << id;
        }
    }
}

TEST(SceneRenderPlan, SoftwareTakesOneSampleAndKeepsEachSceneWithinItsLimits) {
    const platform::Size screen{1512, 982}, small{400, 260}, huge{7680, 4320};
    for (const SceneType& type : NativeScenes::all()) {
        const std::string id(type.descriptor().id);
        SCOPED_TRACE(id);
        const auto limits = SceneRenderPlan::softwareLimits(id);
        EXPECT_EQ(SceneRenderPlan::sampleCount(type, 4, true), 1);
        const double full = std::min(type.renderScaleLimit, 1.0);
        // A full-screen view fits the scene's pixel budget, or drops no lower than its lowest
        // scale, and never draws more pixels than on a GPU.
        const double scale = SceneRenderPlan::scale(type, screen, 1.5, 1, true);
        EXPECT_LE(scale, full);
        EXPECT_GE(scale, std::min(limits.lowestScale, full));
        EXPECT_TRUE(screen.width * screen.height * scale * scale <= limits.pixelBudget * 1.0001 ||
                    scale == limits.lowestScale);
        // A small view (a preview) is drawn at its full scale; a huge one at the lowest.
        EXPECT_EQ(SceneRenderPlan::scale(type, small, 1.5, 2, true),
                  std::min(type.renderScaleLimit, 1.5));
        EXPECT_EQ(SceneRenderPlan::scale(type, huge, 1.5, 1, true),
                  std::min(limits.lowestScale, full));
    }
    // An empty view keeps the hardware scale rather than dividing by its area.
    EXPECT_EQ(SceneRenderPlan::scale(NativeScenes::all()[0], {0, 0}, 1.5, 2, true), 1.5);
}

} // namespace
} // namespace tessaly
