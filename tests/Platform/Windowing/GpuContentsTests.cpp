/*
 * Checks that a frame cleared by a GPU command buffer reaches the composited window once it is
 * presented through a drawable layer, and not before.
 */
#include "tests/Platform/Gpu/GpuTestSupport.hpp"
#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"

namespace tessaly::testing {
namespace {

TEST_F(GpuTest, AWindowShowsTheFrameItsDrawableLayerPresented) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 40, 40}});
    auto window = desk.window({0, 0, 40, 40}, Color::black());
    auto drawables = DrawableLayer::make(device);
    drawables->setDrawableSize(20, 20);
    auto gpuLayer = Layer::make(desk.server->animationContext());
    gpuLayer->setAnimatesByDefault(false);
    gpuLayer->setFrame({0, 0, 20, 20});
    gpuLayer->setContents(drawables);
    window->contentLayer()->addSublayer(gpuLayer);
    EXPECT_TRUE(near(desk.picture().pixel(10, 10), {0, 0, 0, 255})) << "nothing presented yet";

    auto drawable = drawables->nextDrawable();
    ASSERT_NE(drawable, nullptr);
    auto commands = queue->makeCommandBuffer();
    // The encoder ends without a draw call, so the pass's clear to green is what fills the
    // texture.
    commands->makeRenderCommandEncoder(clearingPass(drawable->texture(), {0, 1, 0, 1}))->endEncoding();
    commands->present(drawable);
    commands->commit();
    // Wait before taking the picture, or the desktop could be composited while the GPU is still
    // working on the frame.
    commands->waitUntilCompleted();

    const auto picture = desk.picture();
    EXPECT_TRUE(near(picture.pixel(10, 10), {0, 255, 0, 255}));
    // x = 30 is past the layer's 20 points of width, so the window's own black shows here.
    EXPECT_TRUE(near(picture.pixel(30, 30), {0, 0, 0, 255}));
}

} // namespace
} // namespace tessaly::testing
