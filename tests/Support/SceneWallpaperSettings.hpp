#pragma once

// The settings a scene-wallpaper test or benchmark gives tessaly: past the first launch, the
// scene as the wallpaper, and no weather or sound beside it.

#include <string>

namespace tessaly::testing {

inline std::string sceneWallpaperSettings(const std::string& scene) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>onboardingCompleted</key><true/>\n"
           "<key>askedAccessibilityOnce</key><true/>\n"
           "<key>wallpaper.on</key><true/>\n"
           "<key>wallpaper.selected</key><string>" + scene + "</string>\n"
           "<key>wallpaper.followsPreset</key><false/>\n"
           "<key>wallpaper.followsTime</key><false/>\n"
           "<key>wallpaper.lockScreen</key><false/>\n"
           "<key>weather.rainOn</key><false/>\n"
           "<key>weather.snowOn</key><false/>\n"
           "<key>weather.firefliesOn</key><false/>\n"
           "<key>weather.glassDropsOn</key><false/>\n"
           "<key>sound.ambientOn</key><false/>\n"
           "</dict></plist>\n";
}

} // namespace tessaly::testing
