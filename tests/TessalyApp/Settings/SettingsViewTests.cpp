#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "tests/TessalyApp/Glass/GlassTestSupport.hpp"
#include "tests/TessalyApp/Settings/SettingsTestSupport.hpp"

#include <filesystem>

namespace tessaly {
namespace {

using namespace platform;
using testing::SettingsFixture;

// The window as the documentation shows it: General and Info, at both picture sizes, light and
// dark. The pictures land in the test's working folder for people to look at.
TEST(SettingsView, RendersGeneralAndInfoAtBothSizesLightAndDark) {
    ManualMainLoopScope scope;
    const std::filesystem::path folder = std::filesystem::current_path();
    for (const auto section : {SettingsSection::general, SettingsSection::info})
        for (const Size size : {Size{1128, 820}, Size{1680, 1010}}) {
            Bitmap pictures[2];
            for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
                SettingsFixture f;
                const Bitmap picture = renderImage(f.view(section, true, size), {.scale = 1, .appearance = appearance});
                ASSERT_EQ(picture.width(), int(size.width));
                ASSERT_EQ(picture.height(), int(size.height));
                const bool dark = appearance == ColorScheme::dark;
                writeImageFile(folder / ("settings-" + std::string(rawValue(section)) + "-" +
                                         std::to_string(int(size.width)) + (dark ? "-dark.png" : "-light.png")),
                               picture, ImageFormat::png);
                pictures[dark] = picture;
            }
            // The page background follows the appearance: light is bright, dark is dark.
            const auto light = pictures[0].pixel(int(size.width) - 6, int(size.height) - 4);
            const auto dark = pictures[1].pixel(int(size.width) - 6, int(size.height) - 4);
            EXPECT_GT(int(light.r) + light.g + light.b, 3 * 180) << rawValue(section);
            EXPECT_LT(int(dark.r) + dark.g + dark.b, 3 * 80) << rawValue(section);
        }
}

} // namespace
} // namespace tessaly
