#include "TessalyApp/AppLinks.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"
#include "TessalyApp/Updates/ReleaseNotes.hpp"

#include <nlohmann/json.hpp>
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/MenuBarIcon.hpp"
#include "TessalyApp/Settings/AppIcon.hpp"

#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tessaly {
namespace {

TEST(MenuBarIcon, TemplateImageAndPreview) {
    const auto& image = MenuBarIcon::image(2);
    ASSERT_EQ(image.width(), 36);
    EXPECT_EQ(image.pixel(0, 0).a, 0);       // the corners stay clear
    EXPECT_GT(image.pixel(18, 18).a, 200);   // the hub
    EXPECT_EQ(image.pixel(18 + 3, 18).a, 0); // the cleared ring around it
    EXPECT_GT(image.pixel(18 + 9, 18 + 6).a, 0); // the solid right half

    const auto png = MenuBarIcon::previewPNG();
    ASSERT_TRUE(png);
    const auto preview = platform::decodeImage(*png);
    EXPECT_EQ(preview.width(), 632);
    EXPECT_EQ(preview.height(), 960);
    EXPECT_GT(preview.pixel(5, 5).r, 230); // light band above
    EXPECT_LT(preview.pixel(5, 955).r, 40); // dark band below
    EXPECT_GT(preview.pixel(240, 720).r, 200); // white hub on the dark band
}

TEST(AppIcon, SizesAndCache) {
    EXPECT_EQ(AppIcon::pixelSize(16, 2), 32);
    EXPECT_EQ(AppIcon::pixelSize(40, 2), 96);
    EXPECT_EQ(AppIcon::pixelSize(600, 2), 1024);
    EXPECT_EQ(AppIcon::pixelSize(0, 2), 32);
    EXPECT_EQ(AppIcon::pixelSize(497, 2), 1024);

    // The icon generated into the build's resource folder.
    ASSERT_TRUE(AppIcon::url());
    const auto small = AppIcon::image(16, 2);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->bitmap.width(), 32);
    EXPECT_EQ(AppIcon::image(16, 2), small);
    const auto sameSize = AppIcon::image(32, 1); // same pixels, another point size
    EXPECT_NE(sameSize, small);
    EXPECT_EQ(sameSize->points, 32);
    const auto large = AppIcon::image(600, 2);
    EXPECT_EQ(large->bitmap.width(), 1024);
    EXPECT_NE(AppIcon::image(600, 2), large); // never cached
    EXPECT_EQ(AppIcon::decoded(96)->width(), 96);
}

// The small sizes are reduced from one decoded copy: each looks like the file decoded straight
// at that size, in the same pixel format.
TEST(AppIcon, SmallSizesMatchTheFileDecodedAtThem) {
    ASSERT_TRUE(AppIcon::url());
    for (const int pixels : {32, 64, 128}) {
        const auto reduced = AppIcon::decoded(pixels);
        const auto direct = platform::decodeImageFile(*AppIcon::url(), {.maxPixelSize = pixels,
                                                                          .layout = platform::PixelLayout::bgra,
                                                                          .alphaMode = platform::AlphaMode::premultiplied});
        ASSERT_TRUE(reduced) << pixels;
        ASSERT_EQ(reduced->width(), direct.width()) << pixels;
        ASSERT_EQ(reduced->height(), direct.height()) << pixels;
        EXPECT_EQ(reduced->format(), direct.format()) << pixels;
        int worst = 0;
        for (int y = 0; y < direct.height(); ++y)
            for (int x = 0; x < direct.width(); ++x) {
                const auto a = reduced->pixel(x, y), b = direct.pixel(x, y);
                worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b),
                                  std::abs(a.a - b.a)});
            }
        EXPECT_LE(worst, 24) << pixels;
    }
}

// The installed icon at the tray's and the menus' sizes, 16 and 24 pixels: drawn for the size, so
// its glyph is whole white pixels (a reduced picture greys every edge of it), and its edge stands
// apart from a dark panel and a light one.
TEST(AppIcon, SmallSizesAreSharpAndStandOutOnLightAndDarkPanels) {
    ASSERT_TRUE(AppIcon::url());
    const auto hicolor = AppIcon::url()->parent_path() / "icons" / "hicolor";
    const auto grey = [](platform::Rgba8 p, int panel) {
        // The icon over a panel of one grey level, as a grey level.
        const auto over = [&](int c) { return (c * p.a + panel * (255 - p.a)) / 255; };
        return (over(p.r) * 3 + over(p.g) * 6 + over(p.b)) / 10;
    };
    for (const int size : {16, 24}) {
        const auto icon = platform::decodeImageFile(hicolor / (std::to_string(size) + "x" + std::to_string(size)) / "apps" /
                                                    "app.tessaly.Tessaly.png");
        ASSERT_EQ(icon.width(), size);
        // The glyph: white pixels, with hardly any half-white ones among them.
        int white = 0, half = 0;
        for (int y = 2; y < size - 2; ++y)
            for (int x = 2; x < size - 2; ++x) {
                const auto p = icon.pixel(x, y);
                const int least = std::min({p.r, p.g, p.b});
                if (least >= 245) ++white;
                else if (least >= 150 && p.b >= 200) ++half; // white blended into the blue sky
            }
        EXPECT_GT(white, size * size / 6) << size;
        EXPECT_LE(half, white / 10) << size;
        // The top edge (the sky's navy) against a dark panel and the whole icon against a light one.
        for (const int panel : {0x22, 0x33}) {
            int contrast = 0;
            for (int x = size / 4; x < size * 3 / 4; ++x) contrast = std::max(contrast, std::abs(grey(icon.pixel(x, 0), panel) - panel));
            EXPECT_GE(contrast, 60) << size << " px: the top edge vanishes on a panel of grey " << panel;
        }
        int darkest = 255;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) darkest = std::min(darkest, grey(icon.pixel(x, y), 0xF0));
        EXPECT_LE(darkest, 0xF0 - 120) << size << " px: the icon vanishes on a light panel";
    }
}

// The tray's symbolic icon is the glyph drawn for 16 pixels: every shape of it on whole pixels of
// its 16-pixel grid, so the tray's icon is as sharp as the application's.
TEST(MenuBarIcon, SymbolicIconLiesOnWholePixels) {
    const auto svg = MenuBarIcon::symbolicSVG();
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string::npos) << svg;
    const auto path = svg.substr(svg.find(" d=\"") + 4);
    EXPECT_EQ(path.find('.'), std::string::npos) << "a coordinate between pixels: " << svg;
    EXPECT_NE(path.find('M'), std::string::npos) << svg;
}

// The tray's icon shows on light and dark panels alike. The symbolic icon takes the panel's text
// colour where the panel recolours (Plasma through its colour scheme's text class, GTK's and GNOME
// Shell's loaders any fill); the picture for panels that take pictures only (an XEmbed tray, a
// panel without the icon folder) is a light glyph ringed in dark, which stands out by a wide
// margin over panels from black to white, Plasma's light grey (206) among them.
TEST(MenuBarIcon, TheTrayIconShowsOnLightAndDarkPanels) {
    const auto svg = MenuBarIcon::symbolicSVG();
    EXPECT_NE(svg.find("id=\"current-color-scheme\""), std::string::npos) << svg;
    EXPECT_NE(svg.find(".ColorScheme-Text { color:#bebebe; }"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path class=\"ColorScheme-Text\" style=\"fill:currentColor\""), std::string::npos) << svg;
    EXPECT_EQ(svg.find("fill=\"#"), std::string::npos) << "a fixed colour the panel would not change: " << svg;

    for (const double scale : {1.0, 2.0}) {
        const auto icon = platform::StatusNotifierItem::panelTemplate(MenuBarIcon::image(scale));
        for (const int panel : {0x00, 0x22, 0x33, 0xCE, 0xEF, 0xFF}) {
            // The icon over the panel (premultiplied), pixel by pixel; how many stand out clearly.
            int clear = 0, covered = 0;
            for (int y = 0; y < icon.height(); ++y)
                for (int x = 0; x < icon.width(); ++x) {
                    const auto pixel = icon.pixel(x, y);
                    if (pixel.a == 0) continue;
                    ++covered;
                    const int shown = pixel.r + panel * (255 - pixel.a) / 255;
                    if (std::abs(shown - panel) >= 100) ++clear;
                }
            EXPECT_GE(clear, covered / 4) << "scale " << scale << ": the icon fades into a panel of grey " << panel;
        }
    }
}

// The product's pages come from the build's information file; a page without an address is
// left out, and a build that sets none (the default) names no address at all.
TEST(AppLinks, ComeFromTheBuildInformationAndLeaveOutTheEmpty) {
    EXPECT_TRUE(AppLinks::info(nlohmann::json::object()).empty());
    const auto links = AppLinks::info(nlohmann::json{{"websiteURL", "https://example.org"},
                                                     {"supportURL", ""},
                                                     {"privacyURL", "https://example.org/privacy"},
                                                     {"changelogURL", "https://example.org/notes"}});
    EXPECT_EQ(links, (std::vector<AppLinks::Link>{{"Website", "https://example.org"},
                                                  {"Privacy", "https://example.org/privacy"}}));
    // This build's own file is the default one: no address anywhere.
    EXPECT_TRUE(AppLinks::info().empty());
    EXPECT_TRUE(AppLinks::website().empty());
    EXPECT_TRUE(AppLinks::changelog().empty());
}

// What's New without a changelog address shows the notes shipped in the AppStream metadata.
TEST(AppLinks, TheShippedMetadataHoldsThisVersionsNotes) {
    const auto metainfo = AppLinks::shippedMetainfo();
    ASSERT_FALSE(metainfo.empty());
    const auto notes = ReleaseNotes::shipped(metainfo, BuildInfo::version());
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.front(), ReleaseNotes::Block::paragraph("The first release of tessaly."));
}

TEST(AppResources, FolderBesideTheExecutable) {
    EXPECT_EQ(AppResources::folder("/opt/tessaly/bin/tessaly"), "/opt/tessaly/share/tessaly");
    EXPECT_EQ(AppResources::folder("/b/TessalyApp/tessaly"), "/b/share/tessaly");
}

// Installed means a program in <prefix>/bin beside <prefix>/share/tessaly; a build tree's program
// (or a bin folder without the resources) is a development build.
TEST(AppResources, InstalledOnlyUnderAnInstallPrefix) {
    testing::TemporaryDirectory scratch;
    std::filesystem::create_directories(scratch / "prefix/share/tessaly");
    std::filesystem::create_directories(scratch / "build/share/tessaly");
    std::filesystem::create_directories(scratch / "bare/bin");
    EXPECT_TRUE(AppResources::isInstalled(scratch / "prefix/bin/tessaly"));
    EXPECT_FALSE(AppResources::isInstalled(scratch / "build/TessalyApp/tessaly"));
    EXPECT_FALSE(AppResources::isInstalled(scratch / "bare/bin/tessaly"));
    EXPECT_FALSE(AppResources::isInstalled(""));
}

} // namespace
} // namespace tessaly
