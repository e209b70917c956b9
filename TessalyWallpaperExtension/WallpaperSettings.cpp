/*
 * Describes the extension's one entry for the agent's wallpaper settings. The models are built
 * from the store's state at each call: one choice, wrapped in an item, a group and a view model,
 * which viewModels then turns into the agent's own class. Nothing is cached here except the empty
 * model, so a new title or picture shows up at the next call.
 */
#include "TessalyWallpaperExtension/WallpaperSettings.hpp"

#include "TessalyWallpaperExtension/WallpaperRuntimeValues.hpp"
#include "TessalyWallpaperExtension/WallpaperStore.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

namespace tessaly::extension::WallpaperSettings {

// A desktop model without groups, used while there is no thumbnail to show. It is built once and
// shared, and models returns a copy.
const SettingsViewModels& empty() {
    static const SettingsViewModels models{
        .desktop = SettingsViewModel{.groups = {},
                                     .refreshPolicy = RefreshPolicy::defaultPolicy,
                                     .isModificationDisabled = false}};
    return models;
}

std::string fileURL(const std::filesystem::path& path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string url = "file://";
    // Works on bytes, not characters: a space (0x20) becomes %20, and a two-byte letter such as é
    // in UTF-8 becomes %C3%A9. The slash stays plain so the path keeps its parts. The unsigned
    // type matters, because a negative char is not a valid argument for isalnum and would give a
    // wrong index below.
    for (unsigned char c : path.string()) {
        bool plain = std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += digits[c >> 4];
            url += digits[c & 15];
        }
    }
    return url;
}

SettingsViewModels models(WallpaperStore& store) {
    auto provider = store.options().bundleIdentifier.value_or(
        "quaystone.tessaly." + std::string(LockScreenExchange::extensionSuffix));
    std::string choice(LockScreenExchange::choiceIdentifier);
    auto thumbnail = store.thumbnailURL();
    if (!thumbnail) return empty();
    auto& current = store.current();
    std::vector<std::string> files;
    // A scene without a picture leaves the list empty, and the choice is still offered.
    if (auto picture = LockScreenExchange::pictureURL(current, store.options().folder))
        files.push_back(fileURL(*picture));
    auto name = current && current->title ? *current->title : std::string("tessaly");
    // The same id goes into both the descriptor and the item, so the two refer to one choice. Its
    // configuration is just the bytes of the choice identifier.
    ChoiceID id{.id = choice,
                .descriptor = {.provider = {provider},
                               .identifier = choice,
                               .files = files,
                               .configuration = Bytes(choice.begin(), choice.end())}};
    auto image = ThumbnailImage{fileURL(*thumbnail)};
    ChoiceDescriptor descriptor{.id = id,
                                .provider = {provider},
                                .identifier = choice,
                                .name = name,
                                .localizedDescription = "",
                                .thumbnail = image,
                                .isDownloaded = true,
                                .options = {}};
    SettingsItem item{.id = id,
                      .localizedName = name,
                      .thumbnail = image,
                      .choice = descriptor,
                      .contentBadge = ContentBadge::none,
                      .showInTopLevel = true,
                      .sortOrder = 0,
                      .disposability = Disposability::none,
                      .contextMenu = std::nullopt};
    SettingsGroup group{.id = {"tessaly"},
                        .items = {item},
                        .localizedName = "tessaly",
                        .disposability = Disposability::none,
                        .sortOrder = -100,
                        .sortID = GroupSortID{"com.apple.wallpaper.aerials"},
                        .allChoiceID = std::nullopt,
                        .shouldHideItemLabels = false,
                        .contextMenu = std::nullopt,
                        .thumbnail = std::nullopt};
    SettingsViewModel model{.groups = {group},
                            .refreshPolicy = RefreshPolicy::defaultPolicy,
                            .isModificationDisabled = false};
    // The desktop and the screen saver offer the same group.
    return {.desktop = model, .screenSaver = model};
}

// A missing thumbnail still gives an object, with no groups in it; no value comes back only when
// the agent's object cannot be made.
std::optional<platform::IpcValue> viewModels(WallpaperStore& store) {
    return WallpaperRuntimeValues::settings(models(store));
}

} // namespace tessaly::extension::WallpaperSettings
