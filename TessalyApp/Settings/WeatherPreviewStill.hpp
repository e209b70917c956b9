#pragma once

#include "Platform/UI/AnyView.hpp"
#include "TessalyEngine/Overlay/MockDesktopView.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {
class WindowServer;
}

namespace tessaly {

class WeatherSettings;

// The weather preview as one still picture, for pages drawn off screen where nothing may move:
// the engine's preview (its sample desktop, window and Dock) with the weather of the settings
// after a few seconds from the preview's fixed seed, so every drawing of a page is the same.
// Without a window server for the engine's view it is the drawn stand-in (MockDesktopStandIn).
struct WeatherPreviewStill {
    using Image = MockDesktopView::Image;

    // Seconds of weather before the picture: rain and snow have reached the sample window's top.
    static constexpr double kSeconds = 8;

    WeatherSettings& settings;
    std::shared_ptr<platform::WindowServer> server;
    Image wallpaper = nullptr;
    std::function<std::vector<Image>()> dockIcons = {};

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
