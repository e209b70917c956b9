/*
 * Checks the key-to-text map that UsageSnapshot::settings makes from the weather, wallpaper, sound
 * and energy models. The models sit on virtual platform pieces and one emptied defaults domain, so
 * the map shows what the test sets plus the defaults. The same models are then read again after
 * each change of the selected station.
 */
#include "TessalyApp/Telemetry/UsageSnapshot.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"
#include "TessalyApp/Wallpaper/FilePresence.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

using namespace platform;

TEST(UsageSnapshot, WritesEverySettingAsText) {
    ManualMainLoopScope scope;
    NotificationCenter center;
    auto server = VirtualWindowServer::make(scope.loop(), center);
    auto energy = EnergyMonitor::make(server, std::make_shared<VirtualSystemConditions>(),
                                      std::make_shared<VirtualSession>(server.get()));
    UserDefaults defaults("snapshot-tests");
    // Cleared before the settings models are made on it; values already stored in this domain
    // could otherwise replace the defaults that rows such as "frameRate" and "dark" count on.
    defaults.removeDomain();
    WeatherSettings weather(defaults);
    SoundSettings sound(defaults);
    WallpaperSettings wallpaper(defaults, {}, WallpaperSettings::whenFileExists(FilePresence::make(scope.loop())));
    weather.setWind(-0.3);
    weather.setRainAmount(1);
    weather.setSnowmanMode(SnowmanMode::automatic);
    energy->setMode(PerformanceMode::efficient);
    sound.setSelectedStation(std::nullopt);

    auto map = UsageSnapshot::settings(weather, wallpaper, sound, *energy, true);
    // The 9 keys compared by value and the 21 checked for presence make 30, so the count also
    // shows that no "station" key exists while none is selected. A new setting must raise this
    // number and join one of the two lists.
    EXPECT_EQ(map.size(), 30u);
    struct Case {
        const char* key;
        const char* value;
    };
    // Amounts carry two decimals: -0.3 gives "-0.30" and 1 gives "1.00".
    for (const auto& c : {Case{"wind", "-0.30"}, Case{"rainAmount", "1.00"}, Case{"snowman", "auto"},
                          Case{"performance", "efficient"}, Case{"lockScreen", "true"}, Case{"customStations", "0"},
                          Case{"placement", "overWindows"}, Case{"frameRate", "thirty"}, Case{"dark", "false"}})
        EXPECT_EQ(map.at(c.key), c.value) << c.key;
    for (const auto* key : {"rain", "snow", "fireflies", "snowAmount", "firefliesAmount", "rainKind", "lightning",
                            "glassDrops", "realRefraction", "windowsCatchRain", "windowsCatchSnow", "sky",
                            "wallpaperOn", "wallpaperFollowsPreset", "wallpaperFollowsTime", "sound", "thunderSound",
                            "volume", "presetMusic", "pauseOnBattery", "pauseInLowPower"})
        EXPECT_TRUE(map.contains(key)) << key;

    // front() on an empty list is undefined, so the test stops here without built-in stations.
    ASSERT_FALSE(Station::builtIn().empty());
    sound.setSelectedStation(Station::builtIn().front().id);
    EXPECT_EQ(UsageSnapshot::settings(weather, wallpaper, sound, *energy, false).at("station"), Station::builtIn().front().id);
    // An id outside the built-in list is reduced to "custom", so the id itself stays out of the
    // map.
    sound.setSelectedStation("someone-elses");
    EXPECT_EQ(UsageSnapshot::settings(weather, wallpaper, sound, *energy, false).at("station"), "custom");
}

} // namespace
} // namespace tessaly
