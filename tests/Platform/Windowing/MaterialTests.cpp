#include "tests/Platform/Windowing/WindowingTestSupport.hpp"

#include "Platform/Windowing/Layer.hpp"

namespace tessaly::testing {
namespace {

// A window with a material shows what lies behind it blurred and tinted; without one it shows
// only its own (here clear) content.
TEST(Materials, BehindWindowMaterialBlursWhatLiesBelow) {
    WindowingFixture desk;
    desk.useScreens({{0, 0, 200, 100}});
    // Behind: a red window on the left half, a blue one on the right half.
    const auto red = desk.window({0, 0, 100, 100}, Color::rgb8(255, 0, 0));
    const auto blue = desk.window({100, 0, 100, 100}, Color::rgb8(0, 0, 255));
    auto glass = desk.window({60, 20, 80, 60}, Color::clear());
    glass->contentLayer()->setBackdropFilter(BackdropFilter{.blur = 20, .saturation = 1, .tint = Color::white(0.2f)});
    const auto picture = desk.picture();
    // Across the seam the colours mix; far from it they stay themselves, washed with white.
    const Rgba8 seam = picture.pixel(100, 50);
    EXPECT_GT(seam.r, 60);
    EXPECT_GT(seam.b, 60);
    const Rgba8 left = picture.pixel(64, 50);
    EXPECT_GT(left.r, 200);
    EXPECT_GT(left.g, 30) << "the white tint";
    // Outside the window nothing is blurred.
    EXPECT_EQ(picture.pixel(98, 10), (Rgba8{255, 0, 0, 255}));

    glass->contentLayer()->setBackdropFilter(std::nullopt);
    EXPECT_EQ(desk.picture().pixel(98, 50), (Rgba8{255, 0, 0, 255}));
}

} // namespace
} // namespace tessaly::testing
