#include "tests/Platform/Gpu/GpuTestSupport.hpp"

#include "Platform/Gpu/Drawable.hpp"
#include "Platform/Gpu/DrawableLayer.hpp"

namespace tessaly::testing {
namespace {

TEST_F(GpuTest, LayerHandsOutAtMostTwoDrawablesAndShowsThePresentedOne) {
    auto layer = DrawableLayer::make(device);
    EXPECT_EQ(layer->nextDrawable(), nullptr) << "no size yet";
    layer->setDrawableSize(6, 4);
    std::vector<std::shared_ptr<Texture>> shown;
    layer->setPresentHandler(
        [&](const std::shared_ptr<Texture>& texture) { shown.push_back(texture); });

    auto first = layer->nextDrawable();
    auto second = layer->nextDrawable();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->texture(), second->texture());
    EXPECT_EQ(layer->nextDrawable(), nullptr);
    EXPECT_TRUE(layer->readBack().isEmpty());

    auto commands = queue->makeCommandBuffer();
    commands->makeRenderCommandEncoder(clearingPass(first->texture(), {0, 0, 1, 1}))->endEncoding();
    commands->present(first);
    commands->commit();
    EXPECT_TRUE(shown.empty()) << "shown before the frame completed";
    commands->waitUntilCompleted();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], first->texture());
    const auto picture = layer->readBack();
    EXPECT_EQ(picture.width(), 6);
    EXPECT_EQ(picture.pixel(5, 3), (Rgba8{0, 0, 255, 255}));

    // The presented frame left flight; the dropped one gives its slot back.
    auto third = layer->nextDrawable();
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->texture(), first->texture()) << "the frame on show is not drawn over";
    second.reset();
    EXPECT_NE(layer->nextDrawable(), nullptr);
}

TEST_F(GpuTest, LayerDrawablesFollowTheSize) {
    auto layer = DrawableLayer::make(device, PixelFormat::bgra8Unorm_srgb);
    layer->setDrawableSize(4, 4);
    auto drawable = layer->nextDrawable();
    drawable->present();
    layer->setDrawableSize(8, 2);
    auto resized = layer->nextDrawable();
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->texture()->width(), 8);
    EXPECT_EQ(resized->texture()->height(), 2);
    EXPECT_EQ(resized->texture()->pixelFormat(), PixelFormat::bgra8Unorm_srgb);
    EXPECT_EQ(layer->presentedTexture(), drawable->texture()) << "the old frame stays on show";
}

} // namespace
} // namespace tessaly::testing
