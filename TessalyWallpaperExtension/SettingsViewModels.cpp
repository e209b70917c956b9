/*
 * Converts the settings view-model tree to its property-list form and back. The two halves mirror
 * each other: an encoder builds a dictionary from a record by calling the encoders of its parts,
 * and a decoder reads the same keys through small typed readers. Optional fields are left out when
 * empty and come back empty when absent. A missing required key or a value of the wrong type
 * throws, which abandons the whole decode, so no partial tree is returned. A key changed on one
 * side has to change on the other.
 */
#include "TessalyWallpaperExtension/SettingsViewModels.hpp"

#include <array>
#include <string_view>

namespace tessaly::extension {

using platform::PropertyList;
using Dictionary = PropertyList::Dictionary;
using Array = PropertyList::Array;

namespace {

// ---- encoding

template <typename T, typename F> PropertyList list(const std::vector<T>& values, F each) {
    // Keeps the order of `values`; an empty vector gives an empty array, not a missing key, and
    // decodeList accepts that.
    Array array;
    for (auto& value : values)
        array.push_back(each(value));
    return array;
}

// The form of an enumeration case without a payload: the case name as the only key, with an empty
// dictionary under it. For example "video" becomes {"video": {}}.
PropertyList caseOnly(std::string_view name) {
    return Dictionary{{std::string(name), Dictionary{}}};
}

// These tables are indexed by the enumerator's numeric value when encoding, and the index is cast
// back to the enumerator in firstCase. Their order must therefore match the enum declarations:
// shuffleColorsButton has the value 2 and finds its name at index 2.
constexpr std::array<std::string_view, 3> customButtonCases{"addPhotoButton", "addColorButton",
                                                            "shuffleColorsButton"};
constexpr std::array<std::string_view, 3> disposabilityCases{"none", "removable", "purgeable"};
constexpr std::array<std::string_view, 3> badgeCases{"none", "video", "dynamic"};

// The index is not range-checked, so the value must be one of the declared enumerators.
PropertyList encode(CustomButton value) {
    return caseOnly(customButtonCases[static_cast<int>(value)]);
}
PropertyList encode(ContentBadge value) {
    return caseOnly(badgeCases[static_cast<int>(value)]);
}
// The parameter is unnamed because the enum has a single case; the key is "default", although the
// enumerator is called defaultPolicy.
PropertyList encode(RefreshPolicy) {
    return caseOnly("default");
}

// Identifier types are written as a dictionary around their string, {"id": "x"}, rather than as a
// bare string; identified() takes the string out again.
PropertyList encodeIdentified(const std::string& id) {
    return Dictionary{{"id", id}};
}

// An item's "id" is itself a dictionary, so the text sits two levels down: {"id": {"id": "x"}}.
PropertyList encode(const ContextMenu& menu) {
    return Dictionary{{"items", list(menu.items, [](const ContextMenuItem& item) {
                           return PropertyList(Dictionary{{"id", encodeIdentified(item.id.id)},
                                                          {"localizedTitle", item.localizedTitle},
                                                          {"isDestructive", item.isDestructive}});
                       })}};
}

// Adds the key only when there is a value. An empty string that is present is still written, so it
// stays distinct from an absent one after a round trip.
void putOptional(Dictionary& dictionary, const char* key, const std::optional<std::string>& value) {
    if (value) dictionary[key] = *value;
}

// A case with a payload is keyed by the case name, and its unnamed payload sits under "_0": an
// item becomes {"item": {"_0": {...}}} and a divider {"divider": {"_0": {"id": ...}}}.
PropertyList encode(const MenuPickerItemEnum& value) {
    if (auto item = std::get_if<MenuPickerItem>(&value)) {
        Dictionary payload{{"id", item->id},
                           {"localizedName", item->localizedName},
                           {"isDownloaded", item->isDownloaded}};
        putOptional(payload, "accessibilityIdentifier", item->accessibilityIdentifier);
        putOptional(payload, "localizedInformativeText", item->localizedInformativeText);
        return Dictionary{{"item", Dictionary{{"_0", payload}}}};
    }
    // The variant has just two alternatives, so a value that is not an item must be a divider
    // here; std::get would throw on a valueless variant.
    auto& divider = std::get<MenuPickerDivider>(value);
    return Dictionary{{"divider", Dictionary{{"_0", encodeIdentified(divider.id)}}}};
}

// Uses the same case-and-"_0" nesting as the picker items, although the option has only one case.
// `defaultValueID` is written as it stands, without a check that one of the items has that id.
PropertyList encode(const WallpaperOption& option) {
    auto& picker = option.picker;
    Dictionary payload{{"id", picker.id},
                       {"localizedLabel", picker.localizedLabel},
                       {"defaultValueID", picker.defaultValueID},
                       {"items", list(picker.items, [](auto& item) { return encode(item); })}};
    putOptional(payload, "accessibilityIdentifier", picker.accessibilityIdentifier);
    putOptional(payload, "localizedInformativeText", picker.localizedInformativeText);
    return Dictionary{{"picker", Dictionary{{"_0", payload}}}};
}

// The descriptor is nested under its own key, with the provider as a bare string and each file in
// the {"relative": ...} form. The configuration is written as a data value, the type bytes()
// insists on when reading.
PropertyList encode(const ChoiceID& id) {
    auto& descriptor = id.descriptor;
    return Dictionary{
        {"id", id.id},
        {"descriptor",
         Dictionary{{"provider", descriptor.provider.rawValue},
                    {"identifier", descriptor.identifier},
                    {"files", list(descriptor.files, [](auto& url) { return encodeURL(url); })},
                    {"configuration", PropertyList::Data(descriptor.configuration)}}}};
}

// Here "id" holds the full ChoiceID dictionary, not a string. The provider and identifier are
// written again beside it from the choice's own fields; nothing compares them with the ones inside
// the id.
PropertyList encode(const ChoiceDescriptor& choice) {
    Dictionary result{
        {"id", encode(choice.id)},
        {"provider", choice.provider.rawValue},
        {"identifier", choice.identifier},
        {"localizedDescription", choice.localizedDescription},
        {"thumbnail", encode(choice.thumbnail)},
        {"isDownloaded", choice.isDownloaded},
        {"options", list(choice.options, [](auto& option) { return encode(option); })}};
    putOptional(result, "name", choice.name);
    return result;
}

// The item has its own id and thumbnail in addition to those inside "choice"; both sets are
// written independently, and decodeItem requires both.
PropertyList encode(const SettingsItem& item) {
    Dictionary result{{"id", encode(item.id)},
                      {"localizedName", item.localizedName},
                      {"thumbnail", encode(item.thumbnail)},
                      {"choice", encode(item.choice)},
                      {"contentBadge", encode(item.contentBadge)},
                      {"showInTopLevel", item.showInTopLevel},
                      {"sortOrder", item.sortOrder},
                      {"disposability", encode(item.disposability)}};
    // No menu means no key, whereas a menu without items is written as {"items": []}.
    if (item.contextMenu) result["contextMenu"] = encode(*item.contextMenu);
    return result;
}

// The group's own id and its sort id are {"id": ...} dictionaries, while "allChoiceID" is a whole
// ChoiceID with a descriptor.
PropertyList encode(const SettingsGroup& group) {
    Dictionary result{{"id", encodeIdentified(group.id.id)},
                      {"items", list(group.items, [](auto& item) { return encode(item); })},
                      {"localizedName", group.localizedName},
                      {"disposability", encode(group.disposability)},
                      {"sortOrder", group.sortOrder}};
    if (group.sortID) result["sortID"] = encodeIdentified(group.sortID->id);
    if (group.allChoiceID) result["allChoiceID"] = encode(*group.allChoiceID);
    // Three states are kept apart: absent, false and true. The test is for presence, so a stored
    // false is still written.
    if (group.shouldHideItemLabels) result["shouldHideItemLabels"] = *group.shouldHideItemLabels;
    if (group.contextMenu) result["contextMenu"] = encode(*group.contextMenu);
    // Unlike the thumbnail of an item or choice, which is a tagged dictionary of URLs or a button,
    // a group's thumbnail is raw bytes.
    if (group.thumbnail) result["thumbnail"] = PropertyList::Data(*group.thumbnail);
    return result;
}

PropertyList encode(const SettingsViewModel& model) {
    return Dictionary{{"groups", list(model.groups, [](auto& group) { return encode(group); })},
                      {"refreshPolicy", encode(model.refreshPolicy)},
                      {"isModificationDisabled", model.isModificationDisabled}};
}

// ---- decoding

[[noreturn]] void fail(std::string_view what) {
    // Does not return, which lets the readers below dereference right after their check without an
    // else branch.
    throw SettingsDecodeError(std::string(what));
}

const Dictionary& dictionaryOf(const PropertyList& tree) {
    auto dictionary = tree.dictionary();
    if (!dictionary) fail("expected a dictionary");
    return *dictionary;
}

// Returns a reference into `tree`, so the tree must outlive its use. It throws both when `tree` is
// not a dictionary and when the key is absent.
const PropertyList& required(const PropertyList& tree, std::string_view key) {
    auto value = dictionaryOf(tree).find(key);
    if (value == dictionaryOf(tree).end()) fail("missing key \"" + std::string(key) + "\"");
    return value->second;
}

// Absence gives null, but a `tree` that is not a dictionary still throws. The pointer refers into
// `tree`.
const PropertyList* optionalKey(const PropertyList& tree, std::string_view key) {
    auto& dictionary = dictionaryOf(tree);
    auto value = dictionary.find(key);
    return value == dictionary.end() ? nullptr : &value->second;
}

// The typed readers do not convert: a number where a string is expected is an error, not its text.
std::string text(const PropertyList& value) {
    if (!value.string()) fail("expected a string");
    return *value.string();
}
bool flag(const PropertyList& value) {
    if (!value.boolean()) fail("expected a Boolean");
    return *value.boolean();
}
std::int64_t integer(const PropertyList& value) {
    if (!value.integer()) fail("expected an integer");
    return *value.integer();
}
Bytes bytes(const PropertyList& value) {
    if (!value.data()) fail("expected data");
    return *value.data();
}
// Only an absent key gives no value; a key that is present with something other than a string
// throws.
std::optional<std::string> optionalText(const PropertyList& tree, std::string_view key) {
    auto value = optionalKey(tree, key);
    return value ? std::optional(text(*value)) : std::nullopt;
}

std::string decodeURL(const PropertyList& value) {
    if (value.string()) return *value.string();
    return text(required(value, "relative"));
}

template <typename F> auto decodeList(const PropertyList& value, F each) {
    auto array = value.array();
    if (!array) fail("expected an array");
    // The element type is taken from what `each` returns. The expression inside decltype is not
    // evaluated, so front() is not called on an empty array.
    std::vector<decltype(each(array->front()))> result;
    for (auto& element : *array)
        result.push_back(each(element));
    return result;
}

// The first case key present, in case order; the first case when none is.
template <typename Enum, std::size_t N>
Enum firstCase(const PropertyList& tree, const std::array<std::string_view, N>& cases) {
    // Casts the position of the matching name to the enumerator: in badgeCases, {"video": {}}
    // matches at index 1 and gives ContentBadge::video. If several names are present, the lowest
    // index wins.
    for (std::size_t i = 0; i < N; ++i)
        if (optionalKey(tree, cases[i])) return static_cast<Enum>(i);
    // An unknown case name also ends up here, so it reads as the first enumerator instead of
    // failing; a tree that is not a dictionary has already thrown in optionalKey.
    return static_cast<Enum>(0);
}

std::string identified(const PropertyList& tree) {
    return text(required(tree, "id"));
}

ContextMenu decodeContextMenu(const PropertyList& tree) {
    return {.items = decodeList(required(tree, "items"), [](const PropertyList& item) {
                return ContextMenuItem{.id = {identified(required(item, "id"))},
                                       .localizedTitle = text(required(item, "localizedTitle")),
                                       .isDestructive = flag(required(item, "isDestructive"))};
            })};
}

// `descriptor` is a reference into `tree`, which saves looking the key up for each of its fields.
ChoiceID decodeChoiceID(const PropertyList& tree) {
    auto& descriptor = required(tree, "descriptor");
    return {.id = text(required(tree, "id")),
            .descriptor = {.provider = {text(required(descriptor, "provider"))},
                           .identifier = text(required(descriptor, "identifier")),
                           .files = decodeList(required(descriptor, "files"), decodeURL),
                           .configuration = bytes(required(descriptor, "configuration"))}};
}

// Mirrors the encoder: only "name" may be absent. An empty "options" array is accepted, a missing
// one is not.
ChoiceDescriptor decodeChoice(const PropertyList& tree) {
    return {.id = decodeChoiceID(required(tree, "id")),
            .provider = {text(required(tree, "provider"))},
            .identifier = text(required(tree, "identifier")),
            .name = optionalText(tree, "name"),
            .localizedDescription = text(required(tree, "localizedDescription")),
            .thumbnail = decodeThumbnail(required(tree, "thumbnail")),
            .isDownloaded = flag(required(tree, "isDownloaded")),
            .options = decodeList(required(tree, "options"), decodeWallpaperOption)};
}

SettingsItem decodeItem(const PropertyList& tree) {
    // Looked up before the return so the designated initializer can test it; a menu that is
    // present but malformed fails the whole item.
    auto menu = optionalKey(tree, "contextMenu");
    return {.id = decodeChoiceID(required(tree, "id")),
            .localizedName = text(required(tree, "localizedName")),
            .thumbnail = decodeThumbnail(required(tree, "thumbnail")),
            .choice = decodeChoice(required(tree, "choice")),
            .contentBadge = decodeContentBadge(required(tree, "contentBadge")),
            .showInTopLevel = flag(required(tree, "showInTopLevel")),
            .sortOrder = integer(required(tree, "sortOrder")),
            .disposability = decodeDisposability(required(tree, "disposability")),
            .contextMenu = menu ? std::optional(decodeContextMenu(*menu)) : std::nullopt};
}

SettingsGroup decodeGroup(const PropertyList& tree) {
    SettingsGroup group{.id = {identified(required(tree, "id"))},
                        .items = decodeList(required(tree, "items"), decodeItem),
                        .localizedName = text(required(tree, "localizedName")),
                        .disposability = decodeDisposability(required(tree, "disposability")),
                        .sortOrder = integer(required(tree, "sortOrder"))};
    // Each optional key is tested by itself and leaves its field empty when absent. One that is
    // present must have the right form, or the whole group fails.
    if (auto value = optionalKey(tree, "sortID")) group.sortID = GroupSortID{identified(*value)};
    if (auto value = optionalKey(tree, "allChoiceID")) group.allChoiceID = decodeChoiceID(*value);
    if (auto value = optionalKey(tree, "shouldHideItemLabels"))
        group.shouldHideItemLabels = flag(*value);
    if (auto value = optionalKey(tree, "contextMenu"))
        group.contextMenu = decodeContextMenu(*value);
    if (auto value = optionalKey(tree, "thumbnail")) group.thumbnail = bytes(*value);
    return group;
}

SettingsViewModel decodeViewModel(const PropertyList& tree) {
    // Called only for its check: a missing "refreshPolicy" or one that is not a dictionary throws,
    // and the contents are ignored.
    dictionaryOf(required(tree, "refreshPolicy")); // any dictionary reads as the one policy
    return {.groups = decodeList(required(tree, "groups"), decodeGroup),
            .refreshPolicy = RefreshPolicy::defaultPolicy,
            .isModificationDisabled = flag(required(tree, "isModificationDisabled"))};
}

} // namespace

PropertyList encodeURL(const std::string& url) {
    return Dictionary{{"relative", url}};
}

PropertyList encode(Disposability value) {
    return caseOnly(disposabilityCases[static_cast<int>(value)]);
}

// Each alternative gets its own key: {"image": {"url": ...}}, {"shuffleImages": {"urls": [...]}}
// or {"customButton": {"_0": {"addColorButton": {}}}}. The first two name their payload, while the
// button's sits under "_0".
PropertyList encode(const Thumbnail& thumbnail) {
    if (auto image = std::get_if<ThumbnailImage>(&thumbnail))
        return Dictionary{{"image", Dictionary{{"url", encodeURL(image->url)}}}};
    if (auto shuffle = std::get_if<ThumbnailShuffleImages>(&thumbnail))
        return Dictionary{
            {"shuffleImages",
             Dictionary{{"urls", list(shuffle->urls, [](auto& url) { return encodeURL(url); })}}}};
    return Dictionary{
        {"customButton", Dictionary{{"_0", encode(std::get<CustomButton>(thumbnail))}}}};
}

// A missing model leaves its key out, so two missing models give an empty dictionary, which
// decodeViewModels reads back as two empty fields.
PropertyList encode(const SettingsViewModels& models) {
    Dictionary result;
    if (models.desktop) result["desktop"] = encode(*models.desktop);
    if (models.screenSaver) result["screenSaver"] = encode(*models.screenSaver);
    return result;
}

// Tries the cases in a fixed order, so with several keys present "image" wins over
// "shuffleImages", and that over "customButton". Once a case is chosen, a malformed payload throws
// rather than moving on to the next.
Thumbnail decodeThumbnail(const PropertyList& tree) {
    if (auto image = optionalKey(tree, "image"))
        return ThumbnailImage{decodeURL(required(*image, "url"))};
    if (auto shuffle = optionalKey(tree, "shuffleImages"))
        return ThumbnailShuffleImages{decodeList(required(*shuffle, "urls"), decodeURL)};
    if (auto button = optionalKey(tree, "customButton"))
        return firstCase<CustomButton>(required(*button, "_0"), customButtonCases);
    // A dictionary with none of the known cases is not an error; it becomes an image with this
    // placeholder URL.
    return ThumbnailImage{"file:///"};
}

Disposability decodeDisposability(const PropertyList& tree) {
    return firstCase<Disposability>(tree, disposabilityCases);
}

ContentBadge decodeContentBadge(const PropertyList& tree) {
    return firstCase<ContentBadge>(tree, badgeCases);
}

MenuPickerItemEnum decodeMenuPickerItem(const PropertyList& tree) {
    if (auto item = optionalKey(tree, "item")) {
        auto& payload = required(*item, "_0");
        return MenuPickerItem{
            .id = text(required(payload, "id")),
            .localizedName = text(required(payload, "localizedName")),
            .accessibilityIdentifier = optionalText(payload, "accessibilityIdentifier"),
            .localizedInformativeText = optionalText(payload, "localizedInformativeText"),
            .isDownloaded = flag(required(payload, "isDownloaded"))};
    }
    // Anything without an "item" key has to be a divider, so an unknown case fails here with the
    // message missing key "divider".
    return MenuPickerDivider{identified(required(required(tree, "divider"), "_0"))};
}

// The two nested lookups undo the {"picker": {"_0": ...}} wrapping; without either level the
// option is rejected.
WallpaperOption decodeWallpaperOption(const PropertyList& tree) {
    auto& payload = required(required(tree, "picker"), "_0");
    return {
        .picker = {.id = text(required(payload, "id")),
                   .localizedLabel = text(required(payload, "localizedLabel")),
                   .defaultValueID = text(required(payload, "defaultValueID")),
                   .accessibilityIdentifier = optionalText(payload, "accessibilityIdentifier"),
                   .localizedInformativeText = optionalText(payload, "localizedInformativeText"),
                   .items = decodeList(required(payload, "items"), decodeMenuPickerItem)}};
}

// Both models are optional, so an empty dictionary is valid input and unknown keys are ignored. A
// fault in either model throws and discards the other as well.
SettingsViewModels decodeViewModels(const PropertyList& tree) {
    SettingsViewModels models;
    if (auto desktop = optionalKey(tree, "desktop")) models.desktop = decodeViewModel(*desktop);
    if (auto screenSaver = optionalKey(tree, "screenSaver"))
        models.screenSaver = decodeViewModel(*screenSaver);
    return models;
}

} // namespace tessaly::extension
