#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The sections of the settings window, one page each, in declaration order. The raw value of a
// section is its own name.
enum class SettingsSection { now, general, weather, sky, wallpaper, lockScreen, sound, info };
inline constexpr std::array<SettingsSection, 8> allSettingsSections = {
    SettingsSection::now,       SettingsSection::general,    SettingsSection::weather, SettingsSection::sky,
    SettingsSection::wallpaper, SettingsSection::lockScreen, SettingsSection::sound,   SettingsSection::info};

std::string_view rawValue(SettingsSection section);
// Exactly the eight raw values; any other text (other capitals, spaces) gives none.
std::optional<SettingsSection> settingsSectionFromRawValue(std::string_view text);

namespace SettingsSections {

// The English title, which is also its localisation key.
std::string_view title(SettingsSection section);
// The name of the section's symbol.
std::string_view symbol(SettingsSection section);
// The sidebar's two groups, in their order.
const std::vector<SettingsSection>& upperGroup();
const std::vector<SettingsSection>& lowerGroup();
// The digit the section answers to (with Control): its 1-based place in the upper group followed
// by the lower one.
std::string shortcut(SettingsSection section);
// The section whose shortcut is `digit`; none for a digit no section has.
std::optional<SettingsSection> forShortcut(std::string_view digit);
// Whether the section's page shows a live weather preview (the desktop weather pauses under it).
bool hasWeatherPreview(SettingsSection section);

} // namespace SettingsSections

} // namespace tessaly
