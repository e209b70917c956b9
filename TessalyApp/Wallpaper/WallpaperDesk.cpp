#include "TessalyApp/Wallpaper/WallpaperDesk.hpp"

#include "TessalyApp/Settings/WeatherSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

namespace tessaly {

void WallpaperDesk::setOn(bool on, WallpaperSettings& wallpaper, WeatherSettings& settings) {
    if (on) {
        if (!wallpaper.isOn()) mSkyWasOn = settings.skyOn();
        wallpaper.setOn(true);
        if (settings.skyOn()) settings.setSkyOn(false);
        return;
    }
    if (!wallpaper.isOn()) return;
    wallpaper.setOn(false);
    if (mSkyWasOn) settings.setSkyOn(true);
    mSkyWasOn = false;
}

} // namespace tessaly
