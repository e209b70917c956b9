#include "TessalyApp/Settings/WeatherPage.hpp"

#include "Platform/UI/ViewHost.hpp"
#include "TessalyApp/Settings/ControlDeck.hpp"
#include "TessalyApp/Settings/MockDesktopStandIn.hpp"
#include "tests/TessalyApp/Settings/SettingsPageFixture.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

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
    f.settings.setSelectedWeather(WeatherKind::rain);
    renderPage(ControlDeck{.settings = f.settings, .paused = Binding<bool>::constant(false), .particles = 1240,
                           .framesPerSecond = 120},
               {860, 190}, "weather-deck-860");
}

} // namespace
} // namespace tessaly
