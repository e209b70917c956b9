#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/UI/AnyView.hpp"
#include "Platform/UI/Binding.hpp"
#include "TessalyApp/SettingsModels/SettingsSection.hpp"
#include "TessalyApp/SettingsWindow/SidebarNowCard.hpp"
#include "TessalyApp/SettingsModels/Uninstaller.hpp"
#include "TessalyApp/SettingsModels/WeatherTab.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tessaly {

class SaveNotice;
class SceneEditor;
class WeatherSettings;

// What a page is made with: the window's settings, its tabs and the root's modal flags.
struct SettingsPageContext {
    WeatherSettings* settings = nullptr;
    WeatherTab weatherTab = WeatherTab::controls;
    int wallpaperTab = 0; // 0 wallpapers, 1 interactive, 2 animated
    platform::Binding<bool> confirmingProMotion;
    platform::Binding<bool> confirmingUninstall;
    // Switches the window to a section (with the panel animation).
    std::function<void(SettingsSection)> open;
};

// Where every page of the settings window comes from: one maker per section. A section without a
// maker shows a plain placeholder until its page is part of the build. Besides the pages, the
// sidebar's Now card, the picture the window's glow is made from and the uninstaller come from
// here, so the window itself depends on none of the models behind them.
struct SettingsPages {
    using Maker = std::function<platform::AnyView(const SettingsPageContext&)>;
    std::map<SettingsSection, Maker> makers;
    // The card's values now, for the window's weather settings; none: no card. `openNow` is what
    // its summary does.
    std::function<std::optional<SidebarNowCard>(WeatherSettings& settings, std::function<void()> openNow)> nowCard;
    std::function<std::shared_ptr<const platform::Bitmap>()> glow;
    std::shared_ptr<const Uninstaller::Hook> uninstaller;
    // Shown over the window while the settings cannot be saved; none: never shown.
    std::shared_ptr<SaveNotice> saveNotice;
    // The scene customiser, laid over the whole window while the editor holds an edit (closing
    // the window cancels it): the editor, and the customiser of a scene id at the window's size.
    std::shared_ptr<SceneEditor> sceneEditor;
    std::function<platform::AnyView(const std::string& sceneID, platform::Size available)> customizer;

    // The page of `section`: its maker's, else the placeholder.
    platform::AnyView page(SettingsSection section, const SettingsPageContext& context) const;
    static platform::AnyView placeholder(SettingsSection section);
};

} // namespace tessaly
