/*
 * Declares plain value records for wallpaper settings, nested from the two top-level models
 * through groups and items down to choices, thumbnails and picker options, together with the
 * functions that turn them into property lists and back. The records own their contents and check
 * nothing themselves; the rules on which keys must be present are enforced when decoding. Equality
 * is defaulted, so whole trees can be compared field by field, including whether an optional field
 * is set.
 */
#pragma once

#include "Platform/Foundation/PropertyList.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tessaly::extension {

// The settings view models the system's wallpaper settings read: a tree of records whose
// property-list form (key names, nesting, which keys are present, the form of each enumeration)
// is what the agent's framework decodes. The records carry nothing beyond that form.

// A tree that lacks a required key or holds a value of the wrong type.
struct SettingsDecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using Bytes = std::vector<std::uint8_t>;

// The one-string identifier types are separate structs so that one kind cannot be passed for
// another. This one is encoded as a bare string, unlike GroupID and the others, which become
// {"id": ...}.
struct ChoiceProviderID {
    std::string rawValue;
    bool operator==(const ChoiceProviderID&) const = default;
};
struct GroupID {
    std::string id;
    bool operator==(const GroupID&) const = default;
};
struct GroupSortID {
    std::string id;
    bool operator==(const GroupSortID&) const = default;
};
struct ContextMenuItemID {
    std::string id;
    bool operator==(const ContextMenuItemID&) const = default;
};
// Has nothing to show but still carries an id, which decoding requires.
struct MenuPickerDivider {
    std::string id;
    bool operator==(const MenuPickerDivider&) const = default;
};

struct ContextMenuItem {
    ContextMenuItemID id;
    std::string localizedTitle;
    bool isDestructive = false;
    bool operator==(const ContextMenuItem&) const = default;
};
struct ContextMenu {
    std::vector<ContextMenuItem> items;
    bool operator==(const ContextMenu&) const = default;
};

// The two optional texts are left out of the property list when unset; the other fields are
// required when reading.
struct MenuPickerItem {
    std::string id;
    std::string localizedName;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> localizedInformativeText;
    bool isDownloaded = false;
    bool operator==(const MenuPickerItem&) const = default;
};
using MenuPickerItemEnum = std::variant<MenuPickerItem, MenuPickerDivider>;

struct MenuPickerOption {
    std::string id;
    std::string localizedLabel;
    // Meant to match the `id` of one of `items`, but neither encoding nor decoding checks that it
    // does.
    std::string defaultValueID;
    std::optional<std::string> accessibilityIdentifier;
    std::optional<std::string> localizedInformativeText;
    std::vector<MenuPickerItemEnum> items;
    bool operator==(const MenuPickerOption&) const = default;
};
// The one case, `picker`.
struct WallpaperOption {
    MenuPickerOption picker;
    bool operator==(const WallpaperOption&) const = default;
};

// The order of the enumerators in these enums must match the case-name tables in the
// implementation, which are indexed by value. The first enumerator is also what decoding returns
// for a case name it does not know.
enum class CustomButton { addPhotoButton, addColorButton, shuffleColorsButton };
enum class Disposability { none, removable, purgeable };
enum class ContentBadge { none, video, dynamic };
enum class RefreshPolicy { defaultPolicy };

struct ThumbnailImage {
    std::string url;
    bool operator==(const ThumbnailImage&) const = default;
};
// `urls` may be empty; the order is kept in both directions.
struct ThumbnailShuffleImages {
    std::vector<std::string> urls;
    bool operator==(const ThumbnailShuffleImages&) const = default;
};
// URLs are kept as their absolute text ("file:///...").
using Thumbnail = std::variant<ThumbnailImage, ThumbnailShuffleImages, CustomButton>;

struct ChoiceIDDescriptor {
    ChoiceProviderID provider;
    std::string identifier;
    std::vector<std::string> files;
    // Opaque bytes, carried through unchanged as a data value.
    Bytes configuration;
    bool operator==(const ChoiceIDDescriptor&) const = default;
};
// Equality covers the descriptor too, so two ids with the same string but different files or
// configuration are not equal.
struct ChoiceID {
    std::string id;
    ChoiceIDDescriptor descriptor;
    bool operator==(const ChoiceID&) const = default;
};
struct ChoiceDescriptor {
    ChoiceID id;
    // Kept apart from `id.descriptor.provider`, as is `identifier` below; code that changes one
    // must change the other if they are to agree.
    ChoiceProviderID provider;
    std::string identifier;
    // The only field here that may be absent; an empty `options` list is still written.
    std::optional<std::string> name;
    std::string localizedDescription;
    Thumbnail thumbnail;
    bool isDownloaded = false;
    std::vector<WallpaperOption> options;
    bool operator==(const ChoiceDescriptor&) const = default;
};
struct SettingsItem {
    ChoiceID id;
    std::string localizedName;
    // Default-constructed, a Thumbnail holds its first alternative, an image with an empty URL.
    Thumbnail thumbnail;
    ChoiceDescriptor choice;
    ContentBadge contentBadge = ContentBadge::none;
    bool showInTopLevel = false;
    // A signed 64-bit number that is only stored; neither direction sorts the items by it.
    std::int64_t sortOrder = 0;
    Disposability disposability = Disposability::none;
    std::optional<ContextMenu> contextMenu;
    bool operator==(const SettingsItem&) const = default;
};
struct SettingsGroup {
    GroupID id;
    std::vector<SettingsItem> items;
    std::string localizedName;
    Disposability disposability = Disposability::none;
    std::int64_t sortOrder = 0;
    std::optional<GroupSortID> sortID;
    std::optional<ChoiceID> allChoiceID;
    // Unset and false are different values: false is written to the property list, unset leaves
    // the key out.
    std::optional<bool> shouldHideItemLabels;
    std::optional<ContextMenu> contextMenu;
    // Image bytes rather than the Thumbnail variant that items and choices use.
    std::optional<Bytes> thumbnail;
    bool operator==(const SettingsGroup&) const = default;
};
struct SettingsViewModel {
    std::vector<SettingsGroup> groups;
    RefreshPolicy refreshPolicy = RefreshPolicy::defaultPolicy;
    bool isModificationDisabled = false;
    bool operator==(const SettingsViewModel&) const = default;
};
// Either model may be missing, and a default-constructed value has neither.
struct SettingsViewModels {
    std::optional<SettingsViewModel> desktop;
    std::optional<SettingsViewModel> screenSaver;
    bool operator==(const SettingsViewModels&) const = default;
};

// The property-list form of the tree, and reading it back. Decoding throws SettingsDecodeError.
platform::PropertyList encode(const SettingsViewModels& models);
// Missing models are accepted, but one that is present must be complete.
SettingsViewModels decodeViewModels(const platform::PropertyList& tree);
platform::PropertyList encode(const Thumbnail& thumbnail);
Thumbnail decodeThumbnail(const platform::PropertyList& tree);
platform::PropertyList encode(Disposability value);
// An unknown case gives `none`; only a tree that is not a dictionary throws. The same holds for
// decodeContentBadge.
Disposability decodeDisposability(const platform::PropertyList& tree);
ContentBadge decodeContentBadge(const platform::PropertyList& tree);
// Stricter than the thumbnail and enumeration decoders: a tree with neither "item" nor "divider"
// throws.
MenuPickerItemEnum decodeMenuPickerItem(const platform::PropertyList& tree);
WallpaperOption decodeWallpaperOption(const platform::PropertyList& tree);

// The form a URL value takes in a property list: {"relative": absolute text}.
platform::PropertyList encodeURL(const std::string& url);

} // namespace tessaly::extension
