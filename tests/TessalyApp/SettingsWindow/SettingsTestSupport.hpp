/*
 * Builds the settings window's root view over state that belongs to one test, so a test can set
 * values beforehand and read back what the controls changed. SettingsFixture owns that state,
 * pages() supplies the code that makes two of the pages, and view() joins those makers to the
 * shared chrome and tracker. The makers and the callbacks inside the pages keep a plain pointer to
 * the fixture, so it must outlive the views made from it and must not be moved or copied in the
 * meantime.
 */
#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/UI/AnyView.hpp"
#include "TessalyApp/Settings/GeneralPage.hpp"
#include "TessalyApp/Settings/InfoPage.hpp"
#include "TessalyApp/SettingsModels/LoginItem.hpp"
#include "TessalyApp/SettingsWindow/SettingsPages.hpp"
#include "TessalyApp/SettingsWindow/SettingsSectionTracker.hpp"
#include "TessalyApp/SettingsWindow/SettingsView.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/SettingsWindow/WindowChrome.hpp"

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessaly::testing {

inline platform::UserDefaults freshSettingsDefaults() {
    // One counter serves the whole process, and its atomic increment gives each call its own
    // number: the first name ends in 0, the next in 1. It starts again at 0 in a new process, so
    // names repeat between runs.
    static std::atomic<int> counter = 0;
    return platform::UserDefaults("settings-window-test-" + std::to_string(counter++));
}

// A login item that only remembers.
class MemoryLoginItem final : public LoginItemService {
public:
    platform::LoginItemStatus status() const override { return mStatus; }
    void registerItem() override { mStatus = platform::LoginItemStatus::enabled; }
    void unregisterItem() override { mStatus = platform::LoginItemStatus::notRegistered; }

private:
    platform::LoginItemStatus mStatus = platform::LoginItemStatus::notRegistered;
};

// The settings window's root over models of the test's own: two displays at 120 Hz, the General
// and Info pages, the other sections as placeholders.
struct SettingsFixture {
    // Must stay declared before settings, which is constructed from it.
    platform::UserDefaults defaults = freshSettingsDefaults();
    WeatherSettings settings{defaults};
    std::shared_ptr<WindowChrome> chrome = std::make_shared<WindowChrome>();
    std::shared_ptr<SettingsSectionTracker> tracker = std::make_shared<SettingsSectionTracker>();
    MemoryLoginItem login;
    int displayMaximum = 120;
    std::set<std::string> off;
    std::vector<std::string> opened;
    bool energyPauseOnBattery = false;
    PerformanceMode mode = PerformanceMode::automatic;

    SettingsPages pages() {
        SettingsPages pages;
        pages.makers[SettingsSection::general] = [this](const SettingsPageContext& context) {
            GeneralPage page{.settings = context.settings,
                             .confirming = context.confirmingProMotion,
                             .uninstalling = context.confirmingUninstall};
            // The frames lie edge to edge: A covers x from 0 to 1512, and B runs from 1512 to
            // 4072.
            page.displays = {{.id = "A", .name = "Built-in Display", .detail = "Main display · 1512 × 982",
                              .frame = {0, 0, 1512, 982}, .isBuiltIn = true, .shows = GeneralPage::Shows::sky},
                             {.id = "B", .name = "Studio Display", .detail = "2560 × 1440",
                              .frame = {1512, 0, 2560, 1440}, .shows = GeneralPage::Shows::wallpaper}};
            page.off = off;
            page.setDisplayOn = [this](const std::string& id, bool on) {
                // The set holds only the ids switched off, so switching "B" off and on again
                // leaves it empty; repeating either switch changes nothing.
                if (on) off.erase(id);
                else off.insert(id);
            };
            // Reads the field at the time of the call, so a test may change displayMaximum after
            // the page is made.
            page.displayMaximum = [this] { return displayMaximum; };
            page.login = &login;
            page.shareUsage = platform::Binding<bool>::constant(true);
            // The mode and battery bindings read and write fixture fields, while the low-power one
            // is fixed at false.
            page.performance = {.mode = platform::Binding<PerformanceMode>([this] { return mode; },
                                                                           [this](const PerformanceMode& m) { mode = m; }),
                                .pauseOnBattery = platform::Binding<bool>([this] { return energyPauseOnBattery; },
                                                                          [this](const bool& v) { energyPauseOnBattery = v; }),
                                .pauseInLowPowerMode = platform::Binding<bool>::constant(false)};
            return platform::AnyView(page);
        };
        pages.makers[SettingsSection::info] = [this](const SettingsPageContext&) {
            // Records each address in the order opened, repeats included.
            return platform::AnyView(InfoPage{.open = [this](const std::string& url) { opened.push_back(url); }});
        };
        return pages;
    }

    // Each call builds new makers, but views from one fixture share its settings, chrome and
    // tracker.
    SettingsView view(SettingsSection section = SettingsSection::now, bool sidebarOpen = true,
                      platform::Size size = {1128, 820}) {
        return SettingsView{.settings = &settings,
                            .chrome = chrome,
                            .tracker = tracker,
                            .pages = pages(),
                            .section = section,
                            .sidebarOpen = sidebarOpen,
                            .renderSize = size};
    }
};

} // namespace tessaly::testing
