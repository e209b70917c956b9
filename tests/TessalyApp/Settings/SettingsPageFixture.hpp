/*
 * Supplies the page tests with models, page sizes and a way to take pictures. The fixture builds
 * the settings, sound and wallpaper models on separate defaults and ties the sound center and its
 * engine to one manual loop, so their time moves only when a test advances it. `renderPage` needs
 * no window: it draws a page in each appearance, writes the files and hands the bitmaps back.
 */
#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Media/OfflineAudioOutput.hpp"
#include "Platform/UI/RenderImage.hpp"
#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sound/MusicPlayer.hpp"
#include "TessalyApp/Sound/SoundCenter.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "tests/Support/TemporaryDirectory.hpp"
#include "tests/TessalyApp/Sound/RecordingMusicPlayer.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaly {

// Each call takes the next number, so one fixture uses three names, such as -0, -1 and -2, and no
// two models in a process share stored values. The count starts again at 0 in the next process.
inline platform::UserDefaults freshPageDefaults() {
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("settings-page-test-" + std::to_string(counter++));
}

// The models of the Weather page on the test's manual clock, each on defaults of its own.
struct SettingsPageFixture {
    // Must stay the first member: members are built in order and destroyed in reverse, so the loop
    // exists before the sound center and engine receive it and goes after the fixture has let go
    // of them.
    platform::ManualMainLoopScope scope;
    WeatherSettings settings{freshPageDefaults()};
    SoundSettings sound{freshPageDefaults()};
    std::shared_ptr<RecordingMusicPlayer> music = std::make_shared<RecordingMusicPlayer>();
    std::shared_ptr<SoundCenter> center = SoundCenter::make(
        sound, music,
        SoundEngine::make(std::make_shared<platform::OfflineAudioOutput>(), scope.loop(),
                          std::filesystem::path(TESSALY_RESOURCES_DIR) / "Sounds"),
        scope.loop());
    // The list of wallpapers is empty and the predicate accepts every one it is asked about.
    std::shared_ptr<WallpaperSettings> wallpaper =
        std::make_shared<WallpaperSettings>(freshPageDefaults(), std::vector<Wallpaper>{},
                                            [](const Wallpaper&) { return true; });
};

// The two window sizes' content areas (the window less its sidebar, top bar and margins).
struct PageSize {
    const char* name;
    platform::Size size;
};
inline const std::vector<PageSize>& pageSizes() {
    // Both areas are the window less 304 in width and 76 in height: 1128 - 304 = 824 and 820 - 76
    // = 744. A change to the window's layout has to be carried over here by hand.
    static const std::vector<PageSize> sizes{{"1128x820", {824, 744}}, {"1680x1010", {1376, 934}}};
    return sizes;
}

// Draws `page` on the page colour at `size` (2x) in both appearances into the folder named by
// TESSALY_PAGE_PICTURES, else a temporary folder; returns the light and dark pictures.
inline std::pair<platform::Bitmap, platform::Bitmap> renderPage(const platform::AnyView& page, platform::Size size,
                                                                const std::string& name) {
    // Static, so the folder outlasts the call and is shared by all calls that fall back to it; two
    // pages given the same name overwrite each other's files.
    static testing::TemporaryDirectory scratch;
    const char* chosen = std::getenv("TESSALY_PAGE_PICTURES");
    const std::filesystem::path folder = chosen ? std::filesystem::path(chosen) : scratch.path();
    std::filesystem::create_directories(folder);
    platform::Bitmap pictures[2];
    int i = 0;
    for (const auto appearance : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
        // The padding lies outside the fixed frame, so the picture is larger than `size`: 824 x
        // 744 becomes 872 x 792 points, or 1744 x 1584 pixels at scale 2.
        const platform::AnyView framed = page.frame({.width = size.width, .height = size.height}, platform::Align::topLeading())
                                             .padding(24)
                                             .background(platform::Rectangle().fill(Glass::page));
        pictures[i] = platform::renderImage(framed, {.scale = 2, .appearance = appearance});
        // `i` picks both the slot and the suffix, so light must come first in the loop for the
        // file names and the returned pair to be right.
        platform::writeImageFile(folder / (name + (i ? "-dark.png" : "-light.png")), pictures[i],
                                 platform::ImageFormat::png);
        ++i;
    }
    return {std::move(pictures[0]), std::move(pictures[1])};
}

} // namespace tessaly
