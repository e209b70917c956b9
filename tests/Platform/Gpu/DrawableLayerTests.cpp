/*
 * Checks how a layer lends out drawables, puts a presented one on show and reports what changed in
 * it. A drawable is taken from the layer, presented through a command buffer or directly, and then
 * becomes the picture that the layer reads back. Where a command buffer presents, the handler is
 * expected to run by the time the wait for completion returns, so the tests look at its records
 * after that.
 */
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
    // Both slots are taken by drawables the test still holds, so the layer answers null instead of
    // waiting for one.
    EXPECT_EQ(layer->nextDrawable(), nullptr);
    EXPECT_TRUE(layer->readBack().isEmpty());

    auto commands = queue->makeCommandBuffer();
    // A pass without draws is enough: its load action clears the texture to opaque blue.
    commands->makeRenderCommandEncoder(clearingPass(first->texture(), {0, 0, 1, 1}))->endEncoding();
    commands->present(first);
    commands->commit();
    EXPECT_TRUE(shown.empty()) << "shown before the frame completed";
    commands->waitUntilCompleted();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], first->texture());
    const auto picture = layer->readBack();
    EXPECT_EQ(picture.width(), 6);
    // The far corner of the 6 by 4 frame, which shows that the clear covered the whole texture.
    EXPECT_EQ(picture.pixel(5, 3), (Rgba8{0, 0, 255, 255}));

    // The presented frame left flight; the dropped one gives its slot back.
    auto third = layer->nextDrawable();
    // The test still holds the first drawable here, so it was presenting it, not dropping the
    // pointer, that freed the slot.
    ASSERT_NE(third, nullptr);
    EXPECT_NE(third->texture(), first->texture()) << "the frame on show is not drawn over";
    // The second and third drawables fill both slots at this point; without this reset the next
    // request would get null.
    second.reset();
    EXPECT_NE(layer->nextDrawable(), nullptr);
}

// The damage a frame is presented with reaches the present handler cut to the frame; frames
// without damage, the first frame and a frame of a new size count as changed everywhere.
TEST_F(GpuTest, PresentedDamageIsKeptToFramesOfOneSize) {
    auto layer = DrawableLayer::make(device);
    layer->setDrawableSize(8, 6);
    std::vector<std::optional<std::vector<PixelRect>>> damages;
    // Reads the damage from inside the handler, so the layer must have updated it before calling.
    layer->setPresentHandler([&](const auto&) { damages.push_back(layer->presentedDamage()); });
    // On an 8 by 6 frame the first rectangle fits. The second spans x 6 to 11 and y -2 to 2, and
    // is cut to x 6 to 8 and y 0 to 2. The third has no width and is dropped.
    const std::vector<PixelRect> some{{.x = 1, .y = 1, .width = 2, .height = 2},
                                      {.x = 6, .y = -2, .width = 5, .height = 4},
                                      {.x = 3, .y = 3, .width = 0, .height = 2}};
    // Waits for completion and lets go of its drawable on return, so each call adds one entry to
    // the record in order and slots do not run out.
    const auto present = [&](std::optional<std::vector<PixelRect>> damage) {
        auto drawable = layer->nextDrawable();
        ASSERT_NE(drawable, nullptr);
        auto commands = queue->makeCommandBuffer();
        commands->present(drawable, std::move(damage));
        commands->commit();
        commands->waitUntilCompleted();
    };
    present(some); // the first frame
    present(some);
    present(std::nullopt);
    layer->setDrawableSize(4, 4);
    present(some);
    // An empty list is not the same as no list: it says nothing changed, while nullopt stands for
    // a change everywhere. It is kept because the frame before was also 4 by 4.
    present(std::vector<PixelRect>{});

    ASSERT_EQ(damages.size(), 5u);
    EXPECT_EQ(damages[0], std::nullopt);
    EXPECT_EQ(damages[1], (std::vector<PixelRect>{{.x = 1, .y = 1, .width = 2, .height = 2},
                                                  {.x = 6, .y = 0, .width = 2, .height = 2}}));
    EXPECT_EQ(damages[2], std::nullopt);
    EXPECT_EQ(damages[3], std::nullopt) << "a frame of another size";
    EXPECT_EQ(damages[4], std::vector<PixelRect>{}) << "nothing changed";
}

TEST_F(GpuTest, LayerDrawablesFollowTheSize) {
    auto layer = DrawableLayer::make(device, PixelFormat::bgra8Unorm_srgb);
    layer->setDrawableSize(4, 4);
    auto drawable = layer->nextDrawable();
    // Presents without a command buffer, and so with no completion to wait for.
    drawable->present();
    // The new size applies to drawables handed out from here on; the pixel format chosen when the
    // layer was made carries over.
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
