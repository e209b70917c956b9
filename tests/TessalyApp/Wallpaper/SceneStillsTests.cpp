/*
 * Checks the scenes' still pictures at two stages: as files in the built resources, then as tiles
 * on the gallery page. The first test goes straight from each scene id to its folder, its still
 * and the decoded pixels. The second reads the same folders through a SceneCatalog, whose list
 * feeds the thumbnail cache, the library and the settings that one WallpaperPage is built from.
 * That page is drawn once to a bitmap and once in an off-screen host, where the accessibility tree
 * gives each tile's place.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Now/SceneCatalog.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/ThumbnailCache.hpp"
#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"
#include "TessalyApp/Wallpaper/WallpaperLibrary.hpp"
#include "TessalyApp/Wallpaper/WallpaperPage.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Overlay/WallpaperSource.hpp"
#include "TessalyEngine/Scenes/NativeScenes.hpp"
#include "tests/Support/KeptPictures.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include "Platform/UI/ViewHost.hpp"
#include "tests/Support/TestPictureDecoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Every native scene's folder in the built resources holds the still that the gallery's tiles and
// a scene that is not running show: a small 640 x 400 JPEG with a picture in it (not one flat
// colour, as a frame drawn before the scene's pictures arrived would be).
TEST(SceneStills, EverySceneFolderHoldsASmallStillWithAPictureInIt) {
    const fs::path scenes = fs::path(TESSALY_RESOURCES_DIR) / "Scenes";
    for (const std::string_view id : NativeScenes::ids) {
        // Adds the scene's id to every failure below, since most of these checks do not print it
        // themselves.
        SCOPED_TRACE(std::string(id));
        const auto source = WallpaperSource::classify(scenes / std::string(id));
        // ASSERT leaves the whole test, so a folder that cannot be classified also ends the loop;
        // the next lines dereference source and need it set.
        ASSERT_TRUE(source);
        ASSERT_EQ(source->kind, WallpaperSource::Kind::scene);
        const fs::path still = source->stillURL();
        // Has to come before the size check, because fs::file_size throws when the file is
        // missing.
        ASSERT_TRUE(fs::is_regular_file(still)) << still;
        // The limit is 61,440 bytes.
        EXPECT_LE(fs::file_size(still), 60u * 1024);
        const platform::Bitmap picture = platform::decodeImageFile(still);
        ASSERT_EQ(picture.width(), 640);
        ASSERT_EQ(picture.height(), 400);
        // Each starts at the opposite end of the range of r + g + b, 0 to 765, so the first sample
        // sets both.
        int darkest = 255 * 3, brightest = 0;
        // Every eighth pixel each way is enough: 80 columns by 50 rows, 4,000 samples.
        for (int y = 0; y < picture.height(); y += 8)
            for (int x = 0; x < picture.width(); x += 8) {
                const auto p = picture.pixel(x, y);
                darkest = std::min(darkest, p.r + p.g + p.b);
                brightest = std::max(brightest, p.r + p.g + p.b);
            }
        // A flat picture of 10, 20, 30 gives 60 - 60 = 0 and fails; passing needs a spread of more
        // than 40 per channel on average.
        EXPECT_GT(brightest - darkest, 120);
    }
}

// The gallery's Interactive tab over the built scene folders: each tile's picture is the scene's
// still, read through the thumbnail cache as the tiles read it. With TESSALY_RENDER_DIR set the
// page is kept there to look at.
TEST(SceneStills, TheInteractiveTabShowsEverySceneStill) {
    using namespace platform;
    // Declared first, so it is destroyed last, after the objects below that were given its loop.
    ManualMainLoopScope scope;
    testing::TemporaryDirectory folder;
    const auto presence = FilePresence::make(scope.loop());
    const auto thumbnails = ThumbnailCache::make(nullptr, tessaly::testing::pictureDecoder(), presence);
    UserDefaults defaults{"scene-stills-gallery"};
    const SceneCatalog scenes(fs::path(TESSALY_RESOURCES_DIR) / "Scenes", defaults);
    // Without this an empty or short catalog would let the loops over bundled() pass with scenes
    // unchecked.
    ASSERT_EQ(scenes.bundled().size(), NativeScenes::ids.size());
    for (const auto& scene : scenes.bundled())
        EXPECT_TRUE(thumbnails->imageNow(scene.source, 400)) << scene.id;

    auto bundled = WallpaperCatalog::bundled();
    bundled.insert(bundled.end(), scenes.bundled().begin(), scenes.bundled().end());
    // The library and the settings get the same list, the catalog's own wallpapers followed by the
    // scenes.
    auto library = WallpaperLibrary::make({.folder = folder / "cache", .bundled = bundled,
                                           .bundledCollections = WallpaperCatalog::collections(),
                                           .loop = &scope.loop(), .presence = presence});
    WeatherSettings weather{defaults};
    auto wallpaper = std::make_shared<WallpaperSettings>(defaults, bundled, WallpaperSettings::whenFileExists(presence));
    auto desk = std::make_shared<WallpaperDesk>(wallpaper, library,
                                                [] { return std::vector<std::string>{"main"}; });
    // The page gets plain pointers to weather, the library, the thumbnails and the loop, so those
    // locals must outlive it.
    const AnyView page = AnyView(WallpaperPage{.settings = &weather,
                                               .tab = WallpaperTab::interactive,
                                               .wallpaper = wallpaper,
                                               .library = library.get(), .thumbnails = thumbnails.get(),
                                               .desk = desk, .loop = &scope.loop()})
                             .padding(20)
                             .background(Glass::page);
    const Bitmap image = renderImage(page, {.size = Size{1128, 820}});
    EXPECT_EQ(image.width(), 1128);
    testing::keepPicture("gallery-interactive.png", image);

    // A picture cannot scroll: off screen, at the standard window's page size, every scene's
    // tile is in it whole.
    ViewHost host(AnyView(WallpaperPage{.settings = &weather,
                                        .tab = WallpaperTab::interactive,
                                        .wallpaper = wallpaper,
                                        .library = library.get(),
                                        .thumbnails = thumbnails.get(),
                                        .desk = desk,
                                        .loop = &scope.loop()}),
                  Environment{.isOffscreen = true}, scope.loop());
    // The size is set before update(), and the tree is read only afterwards, so the frames belong
    // to an 824 x 744 page.
    host.setSize({824, 744});
    host.update();
    const auto tree = host.accessibilityTree();
    for (const auto& scene : scenes.bundled()) {
        const AccessibilityElement* tile = nullptr;
        // A title can also appear on a small element such as a line of text, so heights up to 40
        // are passed over; of several matches the last one wins.
        for (const auto* element : tree.flattened())
            if (element->label.find(scene.title) != std::string::npos && element->frame.height > 40) tile = element;
        ASSERT_NE(tile, nullptr) << scene.title;
        // The tile's bottom edge may touch the page's: y 600 with height 144 gives 744 and passes,
        // height 145 fails.
        EXPECT_LE(tile->frame.y + tile->frame.height, 744) << scene.title << " at " << tile->frame.x << "," << tile->frame.y << " " << tile->frame.width << "x" << tile->frame.height;
    }
}

} // namespace
} // namespace tessaly
