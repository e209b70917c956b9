/*
 * Maps each settings section to its stored name, title, symbol and keyboard digit, and maps names
 * and digits back. Both reverse lookups search with the forward function, so the two directions
 * can't drift apart. The digits follow the sidebar's two groups, not the order in which the enum
 * declares the sections.
 */
#include "TessalyApp/SettingsModels/SettingsSection.hpp"

#include <algorithm>

namespace tessaly {

std::string_view rawValue(SettingsSection section) {
    switch (section) {
    case SettingsSection::now: return "now";
    case SettingsSection::general: return "general";
    case SettingsSection::weather: return "weather";
    case SettingsSection::sky: return "sky";
    case SettingsSection::wallpaper: return "wallpaper";
    case SettingsSection::lockScreen: return "lockScreen";
    case SettingsSection::sound: return "sound";
    case SettingsSection::info: return "info";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new section is left out.
    return "now";
}

std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text) {
    // Searches allSettingsSections, so a new section must be listed there as well or its raw value
    // will not be recognised.
    for (const auto section : allSettingsSections)
        if (rawValue(section) == text) return section;
    return std::nullopt;
}

namespace SettingsSections {

std::string_view title(SettingsSection section) {
    switch (section) {
    case SettingsSection::now: return "Now";
    case SettingsSection::general: return "General";
    case SettingsSection::weather: return "Weather";
    case SettingsSection::sky: return "Sky";
    case SettingsSection::wallpaper: return "Wallpaper";
    case SettingsSection::lockScreen: return "Lock Screen";
    case SettingsSection::sound: return "Sound";
    case SettingsSection::info: return "Info";
    }
    return "";
}

std::string_view symbol(SettingsSection section) {
    switch (section) {
    case SettingsSection::now: return "sparkles";
    case SettingsSection::general: return "gearshape";
    case SettingsSection::weather: return "cloud.rain";
    case SettingsSection::sky: return "sun.horizon";
    case SettingsSection::wallpaper: return "photo.on.rectangle";
    case SettingsSection::lockScreen: return "lock.display";
    case SettingsSection::sound: return "speaker.wave.2";
    case SettingsSection::info: return "info.circle";
    }
    return "";
}

const std::vector<SettingsSection>& upperGroup() {
    // Reordering either group also renumbers the shortcuts, as their digits are places in the
    // joined list.
    static const std::vector<SettingsSection> group = {SettingsSection::now,       SettingsSection::weather,
                                                       SettingsSection::sky,       SettingsSection::wallpaper,
                                                       SettingsSection::lockScreen, SettingsSection::sound};
    return group;
}

const std::vector<SettingsSection>& lowerGroup() {
    static const std::vector<SettingsSection> group = {SettingsSection::general, SettingsSection::info};
    return group;
}

namespace {
std::vector<SettingsSection> sidebarOrder() {
    // Takes a copy, as upperGroup() returns the shared list, which must not grow.
    auto all = upperGroup();
    all.insert(all.end(), lowerGroup().begin(), lowerGroup().end());
    return all;
}
} // namespace

std::string shortcut(SettingsSection section) {
    const auto all = sidebarOrder();
    const auto found = std::find(all.begin(), all.end(), section);
    // For example, general is second in the enum but follows the six upper sections, so its index
    // 6 gives "7". A section in neither group would get one more than the list's length, "9"
    // today, which forShortcut() doesn't find.
    return std::to_string(found - all.begin() + 1);
}

std::optional<SettingsSection> forShortcut(std::string_view digit) {
    for (const auto section : sidebarOrder())
        if (shortcut(section) == digit) return section;
    return std::nullopt;
}

bool hasWeatherPreview(SettingsSection section) {
    return section == SettingsSection::now || section == SettingsSection::weather;
}

} // namespace SettingsSections

} // namespace tessaly
