#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/Settings/DisplayMiniature.hpp"
#include "TessalyApp/Settings/PerformancePanel.hpp"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tessaly {

class LoginItemService;
class WeatherSettings;

// The General section: opening at login, the 120 Hz switch and the welcome tour; one card per
// connected display with a switch that keeps tessaly off it; the performance panel; sharing
// usage data and uninstalling. It changes models other parts own and keeps only the login
// item's state of its own.
struct GeneralPage {
    using Shows = DisplayMiniature::Shows;
    struct Display {
        std::string id;     // the display's key
        std::string name;   // shown as it is
        std::string detail; // shown as it is
        platform::Rect frame;
        bool isBuiltIn = false;
        Shows shows = Shows::own; // what it shows while tessaly is on it
        std::optional<WallpaperSource> wallpaper; // the wallpaper (or desktop picture) it shows, for its thumbnail
    };

    WeatherSettings* settings = nullptr;
    platform::Binding<bool> confirming;   // shows the 120 Hz confirmation
    platform::Binding<bool> uninstalling; // shows the uninstall dialog
    std::vector<Display> displays;
    ThumbnailCache* thumbnails = nullptr; // the displays' wallpaper thumbnails
    std::set<std::string> off; // keys of the displays tessaly keeps off
    std::function<void(const std::string& id, bool on)> setDisplayOn;
    // The highest refresh rate among the connected displays, read afresh when asked.
    std::function<int()> displayMaximum = [] { return 60; };
    LoginItemService* login = nullptr;
    bool bundled = false; // an installed build, which alone can open at login
    platform::Binding<bool> shareUsage;
    std::function<void()> showTour;
    PerformancePanel performance;

    // The page height from which its panels stand in one column in a picture (drawn off screen);
    // below it they stand in two, so that no row is cut off.
    static constexpr double kOneColumnHeight = 900;

    platform::AnyView body(platform::ViewContext& cx) const;

    // The note of the 120 Hz row.
    static std::string frameText(const WeatherSettings& settings, int displayMaximum);
    // Whether another connected display would still show tessaly with `id` off.
    bool canSwitchOff(const std::string& id) const;

private:
    platform::AnyView displayCard(const Display& display, platform::Size screen) const;
    platform::AnyView displaysPanel() const;
};

} // namespace tessaly
