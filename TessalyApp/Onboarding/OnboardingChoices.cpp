/*
 * Copies nine values out of the three settings models and later writes back those that differ.
 * Each comparison is made when its turn comes, so a value that an earlier setter moved as a side
 * effect is also put right.
 */
#include "TessalyApp/Onboarding/OnboardingChoices.hpp"

#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Wallpaper/WallpaperSettings.hpp"

namespace tessaly {

OnboardingChoices OnboardingChoices::read(const WeatherSettings& settings, const WallpaperSettings& wallpaper,
                                          const SoundSettings& sound) {
    return {.rain = settings.rainOn(),
            .snow = settings.snowOn(),
            .fireflies = settings.firefliesOn(),
            .rainKind = settings.rainKind(),
            .sky = settings.skyOn(),
            .wallpaperOn = wallpaper.isOn(),
            .wallpaperID = wallpaper.selectedID(),
            .sound = sound.ambientOn(),
            .thunder = sound.thunderOn()};
}

void OnboardingChoices::restore(WeatherSettings& settings, WallpaperSettings& wallpaper, SoundSettings& sound) const {
    if (settings.rainOn() != rain) settings.setRainOn(rain);
    if (settings.snowOn() != snow) settings.setSnowOn(snow);
    if (settings.firefliesOn() != fireflies) settings.setFirefliesOn(fireflies);
    if (settings.rainKind() != rainKind) settings.setRainKind(rainKind);
    // The selection goes back before the switch, so switching on meets the recorded wallpaper.
    if (wallpaper.selectedID() != wallpaperID) wallpaper.setSelectedID(wallpaperID);
    if (wallpaper.isOn() != wallpaperOn) wallpaper.setOn(wallpaperOn);
    // The sky follows rain and snow, because switching either on turns it off.
    if (settings.skyOn() != sky) settings.setSkyOn(sky);
    // The parameter hides the field of the same name, hence `this->`.
    if (sound.ambientOn() != this->sound) sound.setAmbientOn(this->sound);
    if (sound.thunderOn() != thunder) sound.setThunderOn(thunder);
}

} // namespace tessaly
