#pragma once

#include "Platform/Graphics/Geometry.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"
#include "TessalyApp/SettingsModels/WeatherTab.hpp"
#include "TessalyApp/SettingsWindow/WindowControls.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tessaly {

class SettingsSectionTracker;
class WeatherSettings;
class WindowChrome;

// The one root view of the settings window: the backdrop, the title strip with the window's own
// buttons, the sidebar of sections, the tabbed content panel with the page of the section, and
// the confirmation cards laid over all of it. It owns the section, the sidebar state, the tabs and
// the modal flags; it writes every section shown into the tracker. Drawn off screen it lays out
// at `renderSize` and draws no live material and no draggable strip.
struct SettingsView {
    WeatherSettings* settings = nullptr;
    std::shared_ptr<WindowChrome> chrome;
    std::shared_ptr<SettingsSectionTracker> tracker;
    std::shared_ptr<const WindowControls> controls; // none: a picture, nothing to move or close
    SettingsPages pages;
    // The starting state (the window starts at the defaults).
    SettingsSection section = SettingsSection::now;
    bool sidebarOpen = true;
    WeatherTab weatherTab = WeatherTab::controls;
    int wallpaperTab = 0;
    platform::Size renderSize = {1128, 820};

    static constexpr platform::Size kMinimumSize = {1128, 820};
    static constexpr double kTitleStripHeight = 56;

    platform::AnyView body(platform::ViewContext& cx) const;

    // The tab titles of a section, and where its first tab starts inside the content panel.
    static std::vector<std::string> tabTitles(SettingsSection section);
    static double tabOffset(bool sidebarOpen, double chromeLeading);

private:
    struct Model; // the root's state, shared by its parts
    // The size the layout takes in a window of `window`: the window's, never below the minimum.
    static platform::Size layoutSize(platform::Size window);
    // The layout at `size`, of which the top-left `window` shows.
    platform::AnyView shell(const Model& model, platform::Size size, platform::Size window) const;
    platform::AnyView sidebar(const Model& model, platform::Size size) const;
    platform::AnyView topBar(const Model& model) const;
    platform::AnyView content(const Model& model, platform::Size size) const;
    platform::AnyView modal(const Model& model, platform::Size size) const;
};

} // namespace tessaly
