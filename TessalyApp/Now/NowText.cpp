/*
 * Turns the settings into short localised lines, reading them anew on each call and keeping
 * nothing.
 */
#include "TessalyApp/Now/NowText.hpp"

#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperCatalog.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

namespace tessaly::NowText {

// The sky matters only while the wallpaper is off. An ID that the catalog does not know gives the
// general word.
std::string wallpaper(const WallpaperSettings& wallpaper, bool skyOn) {
    if (!wallpaper.isOn()) return L(skyOn ? "Live sky" : "Your wallpaper");
    const auto found = WallpaperCatalog::wallpaper(wallpaper.selectedID(), wallpaper.catalog());
    return L(found ? found->title : "Wallpaper");
}

std::string weather(const WeatherSettings& settings) {
    // A matching preset wins over the list of kinds, so its title appears even where several kinds
    // are on.
    if (const auto preset = WeatherPreset::active(settings)) return L(preset->title);
    std::string text;
    // The separator goes in only once there is text: snow alone gives "Snow", rain with fireflies
    // "Rain + Fireflies".
    const auto add = [&](bool on, std::string_view name) {
        if (!on) return;
        if (!text.empty()) text += " + ";
        text += L(name);
    };
    add(settings.rainOn(), "Rain");
    add(settings.snowOn(), "Snow");
    add(settings.firefliesOn(), "Fireflies");
    return text.empty() ? L("Clear") : text;
}

std::string desktopHeading(DesktopReach reach) {
    // There is no default case, so a compiler can warn when a value is added; nothing falls to the
    // return below.
    switch (reach) {
    case DesktopReach::everything: return L("On your desktop");
    case DesktopReach::picture: return L("Only the picture shows here");
    case DesktopReach::nothing: break;
    }
    return L("This desktop cannot show it");
}

std::string desktopBadge(DesktopReach reach) {
    switch (reach) {
    case DesktopReach::everything: return L("ON YOUR DESKTOP");
    case DesktopReach::picture: return L("ONLY THE PICTURE SHOWS HERE");
    case DesktopReach::nothing: break;
    }
    return L("THIS DESKTOP CANNOT SHOW IT");
}

} // namespace tessaly::NowText
