#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Now/DesktopLook.hpp"
#include "TessalyApp/Settings/PageDisplays.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyApp/SettingsModels/WeatherTab.hpp"
#include "TessalyEngine/Overlay/MockDesktopView.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {
class ScreenCapture;
}

namespace tessaly {

class PresetSwitch;
class SoundCenter;
class SoundSettings;
class WallpaperSettings;
class WeatherSettings;

// Settings › Weather: the live weather over a sample of what the desktop shows (the desktop
// weather pauses while it is on screen), and under it the chosen tab: the control deck, the
// displays' weather row when there are several, and the options; or the presets deck. The
// preview's numbers are polled only while the page is on screen. Drawn off screen it shows the
// preview as a still (WeatherPreviewStill), 1240 particles at 120 frames a second, and the "rainy-window" preset
// pinned. The models must outlive the page's tree. Main thread only.
struct WeatherPage {
    using Image = MockDesktopView::Image;

    WeatherSettings& settings;
    WallpaperSettings& wallpaper;
    WeatherTab tab = WeatherTab::controls;
    SoundSettings& sound;
    std::shared_ptr<SoundCenter> center;
    PageDisplays displays = {};
    PreviewHost host = {};
    // The picture of what the desktop shows (none: the preview's own backdrop), decoded as asked:
    // `later` on screen, where the page is built again when `pictures` (the cache it decodes
    // through) has it; `now` off screen.
    std::function<Image(DesktopLook::Decode)> desktopPicture = {};
    platform::ObservableObject* pictures = nullptr;
    std::function<std::vector<Image>()> dockIcons = {};
    // Announces that dockIcons() has a new list.
    platform::ObservableObject* dockIconChanges = nullptr;
    std::shared_ptr<platform::ScreenCapture> capture = nullptr;
    // Whether the desktop has a dock (DockTracker::dockFound): the presets name it, else the panel.
    bool dockFound = false;
    // The application's preset switch, for the Presets tab.
    std::shared_ptr<PresetSwitch> presets = nullptr;

    static constexpr int kPinnedParticles = 1240;
    static constexpr double kPinnedFramesPerSecond = 120;
    static constexpr const char* kPinnedPreset = "rainy-window";

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
