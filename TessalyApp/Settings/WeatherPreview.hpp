#pragma once

#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/PreviewHost.hpp"
#include "TessalyEngine/Overlay/MockDesktopView.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly {

class PreviewModel;
class SoundCenter;
class WeatherSettings;

// The engine's weather preview inside a view tree: the weather settings over a sample desktop,
// with the sample window to drag and snow to scoop. Every build writes the settings and the
// desktop choices into the preview (the settings exactly as they reach the desktop overlay), and
// the preview's lightning plays thunder through the sound centre under the desktop's rules. The
// model is told which preview to poll. The Dock icons are only asked for while the desktop
// chrome shows. Main thread only; the settings must outlive the tree.
struct WeatherPreview {
    using Image = MockDesktopView::Image;

    WeatherSettings& settings;
    bool paused = false;
    std::shared_ptr<PreviewModel> model;
    Image wallpaper = nullptr;
    bool showsSampleWindow = true;
    bool showsDesktopChrome = true;
    // Off: only the weather, over whatever lies behind the view (the sample desktop is not drawn).
    bool showsDesktop = true;
    PreviewHost host = {};
    std::shared_ptr<SoundCenter> center = nullptr; // none: strikes stay silent
    std::function<std::vector<Image>()> dockIcons = {};
    // Announces that dockIcons() has a new list (the icons load in the background).
    platform::ObservableObject* dockIconChanges = nullptr;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
