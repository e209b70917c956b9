/*
 * Answers a flip of the frame-rate switch from the current mode and the best connected display,
 * changing the settings only when switching off.
 */
#include "TessalyApp/SettingsModels/ProMotionGate.hpp"

#include "Platform/Windowing/Screen.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"

#include <algorithm>

namespace tessaly {

namespace ProMotionGate {

Outcome request(bool on, WeatherSettings& settings, int displayMaximum) {
    if (on) {
        // Checked before the current mode, so a display maximum of 60 gives unsupported even if
        // the display's rate is already chosen.
        if (displayMaximum <= 60) return Outcome::unsupported;
        return settings.frameRate() == FrameRateMode::display ? Outcome::done : Outcome::confirm;
    }
    if (settings.frameRate() == FrameRateMode::display) settings.setFrameRate(settings.frameRateBeforeDisplay());
    return Outcome::done;
}

int displayMaximum(const std::vector<platform::Screen>& screens) {
    // With no screens the answer is 60, which request() treats as unsupported.
    if (screens.empty()) return 60;
    int highest = 0;
    for (const auto& screen : screens) highest = std::max(highest, screen.maximumFramesPerSecond);
    return highest;
}

} // namespace ProMotionGate

} // namespace tessaly
