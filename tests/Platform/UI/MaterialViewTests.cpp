/*
 * Renders red and blue stripes with and without a material over them and compares single pixels,
 * to show that the material blurs and tints what was drawn before it in the ZStack and leaves the
 * rest alone.
 */
#include "Platform/UI/Material.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"

#include "tests/Platform/UI/ViewTestSupport.hpp"

namespace tessaly::platform {
namespace {

TEST(MaterialView, BlursWhatIsDrawnBeforeItInOffscreenRenders) {
    const AnyView stripes = HStack(VAlign::center, 0, {
        Rectangle().fill(Color::rgb(1, 0, 0)).frame({.width = 50, .height = 40}),
        Rectangle().fill(Color::rgb(0, 0, 1)).frame({.width = 50, .height = 40}),
    });
    const Bitmap plain = renderImage(stripes, {.size = Size{100, 40}, .scale = 2});
    const Bitmap frosted = renderImage(ZStack({stripes, MaterialView(Material::ultraThin, RoundedRectangle(8)).padding(10)}),
                                       {.size = Size{100, 40}, .scale = 2});
    // At scale 2 the seam falls at pixel column 100, so column 98 is one point inside the red
    // stripe, and blue found there must have crossed over.
    EXPECT_EQ(plain.pixel(98, 40), (Rgba8{255, 0, 0, 255}));
    const Rgba8 seam = frosted.pixel(98, 40);
    EXPECT_GT(seam.b, 40) << "blue blurred across the seam";
    EXPECT_GT(seam.r, 60);
    // Outside the material the stripes stay sharp.
    EXPECT_EQ(frosted.pixel(98, 4), (Rgba8{255, 0, 0, 255}));
    // Light and dark tints differ.
    const Bitmap dark = renderImage(ZStack({stripes, MaterialView(Material::hudWindow).padding(10)}),
                                    {.size = Size{100, 40}, .scale = 2, .appearance = ColorScheme::dark});
    // This pixel is 35 points from the seam, where bare red would read 255.
    EXPECT_LT(dark.pixel(30, 40).r, 200);
}

} // namespace
} // namespace tessaly::platform
