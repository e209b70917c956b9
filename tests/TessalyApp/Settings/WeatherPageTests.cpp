/*
 * Renders the weather page and its control deck to named pictures, then renders the weather and
 * sky sections inside the complete settings window. The first test goes through renderPage, while
 * the second builds the window view itself, swaps in its own page makers and writes the image
 * files. Both take their settings, sound and wallpaper from fixtures, and the second sets the
 * clock by hand. The pictures are for looking at: the one value compared in this code is the width
 * of the window pictures.
 */
#include "TessalyApp/Settings/WeatherPage.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/Settings/MockDesktopStandIn.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

// Supplies what the page needs from the base fixture, so a test names just the tab and, if it
// matters, the displays.
struct WeatherPageFixture : SettingsPageFixture {
    WeatherPage page(WeatherTab tab, PageDisplays displays = {}) {
        return WeatherPage{.settings = settings,
                           .wallpaper = *wallpaper,
                           .tab = tab,
                           .sound = sound,
                           .center = center,
                           .displays = std::move(displays)};
    }
};

TEST(WeatherPage, RendersEachWeatherAndThePresetsAtBothWindowSizes) {
    WeatherPageFixture f;
    for (const auto& size : pageSizes()) {
        for (WeatherKind kind : allWeatherKinds) {
            f.settings.setSelectedWeather(kind);
            renderPage(f.page(WeatherTab::controls), size.size,
                       "weather-" + std::string(rawValue(kind)) + "-" + size.name);
        }
        renderPage(f.page(WeatherTab::presets), size.size, std::string("weather-presets-") + size.name);
    }
    // The loops leave the last weather kind selected, so rain is chosen again for the deck. Its
    // readouts are given fixed numbers and need no running preview.
    f.settings.setSelectedWeather(WeatherKind::rain);
    renderPage(ControlDeck{.settings = f.settings, .paused = Binding<bool>::constant(false), .particles = 1240,
                           .framesPerSecond = 120},
               {860, 190}, "weather-deck-860");
}

} // namespace
} // namespace tessaly

#include "TessalyApp/SettingsWindow/SettingsView.hpp"
#include "TessalyApp/Sky/SkyModel.hpp"
#include "TessalyApp/Sky/SkyPage.hpp"
#include "tests/TessalyApp/SettingsWindow/SettingsTestSupport.hpp"

namespace tessaly {
namespace {

// The Weather and Sky sections in the settings window, as its content panel shows them.
TEST(WeatherPage, RendersInTheSettingsWindow) {
    WeatherPageFixture f;
    testing::SettingsFixture window;
    NotificationCenter notifications;
    // The model asks the fixture's loop for the time, so the sky does not depend on the day the
    // test runs. The preview is then set five hours, or 18000 seconds, after that time.
    auto sky = SkyModel::make(f.scope.loop(), notifications, [&] { return f.scope.loop().date(); });
    f.scope.loop().setDate(1750075200);
    sky->setCoordinate({52.52, 13.40});
    sky->preview(1750075200 + 5 * 3600);
    static testing::TemporaryDirectory scratch;
    // The environment variable lets a person keep the pictures in a folder of their choice;
    // without it they go to a temporary directory.
    const char* chosen = std::getenv("TESSALY_PAGE_PICTURES");
    const std::filesystem::path folder = chosen ? std::filesystem::path(chosen) : scratch.path();
    struct Shot {
        SettingsSection section;
        WeatherTab tab;
        const char* name;
    };
    // Three shots, two sizes and two appearances give twelve pictures, the first being
    // window-weather-1128-light.png. The sky shot names a tab merely to fill the field, as its
    // maker does not read it.
    for (const Shot& shot : {Shot{SettingsSection::weather, WeatherTab::controls, "weather"},
                             Shot{SettingsSection::weather, WeatherTab::presets, "presets"},
                             Shot{SettingsSection::sky, WeatherTab::controls, "sky"}})
        for (const Size size : {Size{1128, 820}, Size{1680, 1010}})
            for (const auto appearance : {ColorScheme::light, ColorScheme::dark}) {
                SettingsView view = window.view(shot.section, true, size);
                view.weatherTab = shot.tab;
                // Settings and tab come from the window's context, the rest from the page fixture.
                // The maker captures by reference, so the view must be drawn while the fixtures
                // are alive.
                view.pages.makers[SettingsSection::weather] = [&](const SettingsPageContext& context) {
                    return AnyView(WeatherPage{.settings = *context.settings,
                                               .wallpaper = *f.wallpaper,
                                               .tab = context.weatherTab,
                                               .sound = f.sound,
                                               .center = f.center});
                };
                view.pages.makers[SettingsSection::sky] = [&](const SettingsPageContext& context) {
                    return AnyView(SkyPage{.settings = *context.settings, .model = sky});
                };
                // At scale 1 a point is a pixel, so the picture's width can be compared with the
                // window's directly.
                const Bitmap picture = renderImage(view, {.scale = 1, .appearance = appearance});
                EXPECT_EQ(picture.width(), int(size.width));
                writeImageFile(folder / ("window-" + std::string(shot.name) + "-" + std::to_string(int(size.width)) +
                                         (appearance == ColorScheme::dark ? "-dark.png" : "-light.png")),
                               picture, ImageFormat::png);
            }
}

} // namespace
} // namespace tessaly
