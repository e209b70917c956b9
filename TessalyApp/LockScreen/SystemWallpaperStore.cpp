/*
 * Swaps the desktop choices in a decoded wallpaper store for the plug-in's own and later puts the
 * saved ones back. elect() copies what it finds into the caller's journal before writing entry()
 * over it; restore() reads that journal, first holder by holder, then through one fallback for
 * what is left. No state is kept between calls, so the journal from the election has to reach the
 * restore. Holders travel as paths, and as slash-joined keys inside the journal.
 */
#include "TessalyApp/LockScreen/SystemWallpaperStore.hpp"

#include <algorithm>
#include <cctype>

namespace tessaly::SystemWallpaperStore {

using platform::PropertyList;

namespace {

bool isOurs(const PropertyList* choice, std::string_view ours) {
    const auto name = provider(choice);
    return name && *name == ours;
}

bool isMirrorPicture(const PropertyList* choice) {
    return mentions(choice, mirrorNeedle);
}

// Null and non-dictionary values fail, so callers can pass in lookups that found nothing. A
// dictionary without a provider passes, because isOurs() is false for it.
bool isUsersOwn(const PropertyList* choice, std::string_view ours) {
    return choice && choice->dictionary() && !isOurs(choice, ours) && !isMirrorPicture(choice);
}

std::optional<std::string> percentDecoded(std::string_view text) {
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        // One malformed escape voids the whole result. For "a%2" i is 1 and i + 2 equals the size
        // 3, so it is rejected before text[i + 2] is read. The casts are needed because isxdigit
        // is undefined for negative values.
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return std::nullopt;
        result += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return result;
}

// Tells text from other data by structure: the high bits of a lead byte give the number of
// continuation bytes, so 0xE2 needs two more of the form 10xxxxxx. Empty data passes.
bool isValidUtf8(const PropertyList::Data& data) {
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned char lead = data[i];
        std::size_t extra = 0;
        if (lead < 0x80)
            extra = 0;
        else if ((lead >> 5) == 0x6)
            extra = 1;
        else if ((lead >> 4) == 0xE)
            extra = 2;
        else if ((lead >> 3) == 0x1E)
            extra = 3;
        else
            return false;
        if (i + extra >= data.size() && extra > 0) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((data[i + k] & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// Lists the holders whose `kind` choice is a dictionary. The paths are copies, so callers may
// write to the store while going through the result.
std::vector<Path> holders(const Store& store, const std::string& kind) {
    std::vector<Path> result;
    auto consider = [&](Path candidate) {
        const auto* holder = value(candidate, store);
        if (holder && holder->dictionary()) {
            const auto* choice = holder->find(kind);
            if (choice && choice->dictionary()) result.push_back(std::move(candidate));
        }
    };
    consider({"AllSpacesAndDisplays"});
    consider({"SystemDefault"});
    if (const auto* displays = value({"Displays"}, store); displays && displays->dictionary())
        for (const auto& [display, holder] : *displays->dictionary())
            consider({"Displays", display});
    if (const auto* spaces = value({"Spaces"}, store); spaces && spaces->dictionary()) {
        for (const auto& [space, entry] : *spaces->dictionary()) {
            if (!entry.dictionary()) continue;
            consider({"Spaces", space, "Default"});
            if (const auto* displays = entry.find("Displays"); displays && displays->dictionary())
                for (const auto& [display, holder] : *displays->dictionary())
                    consider({"Spaces", space, "Displays", display});
        }
    }
    return result;
}

Path with(Path path, std::string last) {
    path.push_back(std::move(last));
    return path;
}

const PropertyList* journaled(const Journal& journal, const std::string& key,
                              std::string_view kind) {
    const auto entry = journal.find(key);
    if (entry == journal.end()) return nullptr;
    const auto choice = entry->second.find(kind);
    if (choice == entry->second.end() || !choice->second.dictionary()) return nullptr;
    return &choice->second;
}

} // namespace

// A Store is a bare dictionary, so the first key is looked up here and the rest left to the other
// overload; after a single key the rest is empty and the found value itself comes back.
const PropertyList* value(const Path& path, const Store& store) {
    if (path.empty()) return nullptr;
    const auto first = store.find(path.front());
    if (first == store.end()) return nullptr;
    return value(Path(path.begin() + 1, path.end()), first->second);
}

const PropertyList* value(const Path& path, const PropertyList& store) {
    const PropertyList* current = &store;
    for (const auto& key : path) {
        current = current->find(key);
        if (!current) return nullptr;
    }
    return current;
}

// Steps are created even for a removal: taking {"A", "B"} out of an empty store leaves an empty
// "A".
void set(std::optional<PropertyList> newValue, const Path& path, Store& store) {
    if (path.empty()) return;
    Store* current = &store;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        auto& next = (*current)[path[i]];
        if (!next.dictionary()) next = PropertyList(PropertyList::Dictionary{});
        current = next.dictionary();
    }
    if (newValue)
        (*current)[path.back()] = std::move(*newValue);
    else
        current->erase(path.back());
}

bool mentions(const PropertyList* value, std::string_view needle) {
    if (!value) return false;
    if (const auto* text = value->string()) {
        if (text->find(needle) != std::string::npos) return true;
        // Catches an escaped needle: "/tessaly%2FLock" matches "/tessaly/Lock" only once decoded.
        // When decoding fails, the raw search above has already given the answer.
        const auto decoded = percentDecoded(*text);
        return decoded && decoded->find(needle) != std::string::npos;
    }
    if (const auto* data = value->data()) {
        // Valid bytes are searched again as a string, which gives them the percent-decoding too;
        // other data counts as no match.
        if (!isValidUtf8(*data)) return false;
        const PropertyList text(std::string(data->begin(), data->end()));
        return mentions(&text, needle);
    }
    if (const auto* dictionary = value->dictionary())
        return std::ranges::any_of(
            *dictionary, [&](const auto& item) { return mentions(&item.second, needle); });
    if (const auto* array = value->array())
        return std::ranges::any_of(*array,
                                   [&](const auto& item) { return mentions(&item, needle); });
    return false;
}

// Only the first choice is looked at. An empty list, or a missing or non-string name, gives
// nothing.
std::optional<std::string> provider(const PropertyList* choice) {
    const auto* choices = choice ? value({"Content", "Choices"}, *choice) : nullptr;
    if (!choices || !choices->array() || choices->array()->empty()) return std::nullopt;
    const auto* name = choices->array()->front().find("Provider");
    if (!name || !name->string()) return std::nullopt;
    return *name->string();
}

std::vector<Path> desktopHolders(const Store& store) {
    return holders(store, "Desktop");
}
std::vector<Path> idleHolders(const Store& store) {
    return holders(store, "Idle");
}

// {"Spaces", "A", "Default"} becomes "Spaces/A/Default". path() reverses this only while no part
// contains a slash itself.
std::string holderKey(const Path& path) {
    std::string key;
    for (std::size_t i = 0; i < path.size(); ++i)
        key += (i ? "/" : "") + path[i];
    return key;
}

// Empty parts are kept: "Spaces//Default" gives {"Spaces", "", "Default"}, and an empty key gives
// one empty part.
Path path(std::string_view key) {
    Path result;
    std::size_t start = 0;
    while (true) {
        const auto slash = key.find('/', start);
        result.emplace_back(key.substr(start, slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return result;
}

PropertyList::Dictionary entry(std::string_view providerName, std::string_view configuration,
                               double now) {
    std::string options;
    // The option values are a property list of their own, stored as bytes inside the choice. If it
    // can't be serialized, the entry is still built, with empty data in its place.
    try {
        options = PropertyList(PropertyList::Dictionary{{"values", PropertyList::Dictionary{}}})
                      .serialize(PropertyList::Format::binary);
    } catch (const platform::PropertyListError&) {
        options.clear();
    }
    const PropertyList::Dictionary choice{
        {"Provider", std::string(providerName)},
        {"Files", PropertyList::Array{}},
        {"Configuration", PropertyList::Data(configuration.begin(), configuration.end())}};
    return {
        {"Content", PropertyList::Dictionary{{"Choices", PropertyList::Array{choice}},
                                             {"Shuffle", "$null"},
                                             {"EncodedOptionValues",
                                              PropertyList::Data(options.begin(), options.end())}}},
        {"LastSet", PropertyList::Date{now}},
        {"LastUse", PropertyList::Date{now}}};
}

// Idle choices are only journaled; just the Desktop ones are replaced. Holders that already have
// the plug-in are skipped, so a second run with the same provider returns false.
bool elect(Store& store, std::string_view providerName, std::string_view configuration,
           Journal& journal, double now) {
    for (const auto& holder : idleHolders(store)) {
        const auto key = holderKey(holder);
        // This loop has to run before the Desktop one, whose journal[key] creates an entry for
        // each holder it replaces; contains() would then be true and the Idle choice never saved.
        if (journal.contains(key)) continue;
        const auto* idle = value(with(holder, "Idle"), store);
        if (!idle || !idle->dictionary() || isOurs(idle, providerName)) continue;
        journal[key] = {{"Idle", *idle}};
    }
    bool changed = false;
    for (const auto& holder : desktopHolders(store)) {
        const auto key = holderKey(holder);
        const auto* desktop = value(with(holder, "Desktop"), store);
        if (isOurs(desktop, providerName)) continue;
        auto& saved = journal[key];
        // A Desktop saved earlier stays through later elections. The copy has to be taken before
        // set() overwrites the value that `desktop` points at. A mirror picture isn't saved, so a
        // holder with nothing saved before is left to the fallback in restore().
        if (!saved.contains("Desktop") && isUsersOwn(desktop, providerName))
            saved["Desktop"] = *desktop;
        set(PropertyList(entry(providerName, configuration, now)), with(holder, "Desktop"), store);
        changed = true;
    }
    return changed;
}

// Picks one choice for holders without a saved one: the system default's, then the one for all
// spaces and displays, then `person`, then the first usable one in the journal's key order.
std::optional<PropertyList> fallbackDesktop(const Journal& journal,
                                            const std::optional<PropertyList>& person,
                                            std::string_view providerName) {
    std::vector<const PropertyList*> candidates;
    candidates.push_back(journaled(journal, "SystemDefault", "Desktop"));
    candidates.push_back(journaled(journal, "AllSpacesAndDisplays", "Desktop"));
    if (person) candidates.push_back(&*person);
    for (const auto& [key, entry] : journal)
        candidates.push_back(journaled(journal, key, "Desktop"));
    for (const auto* candidate : candidates)
        if (isUsersOwn(candidate, providerName)) return *candidate;
    return std::nullopt;
}

// Works in three passes: saved Desktop choices to their own holders, the fallback to Desktop
// choices still replaceable, then the Idle choices. A choice the user has made since the election
// isn't replaceable, so it stays.
bool restore(Store& store, std::string_view providerName, const Journal& journal,
             const std::optional<PropertyList>& person, bool pictures) {
    bool changed = false;
    auto replaceable = [&](const PropertyList* choice) {
        return isOurs(choice, providerName) || (pictures && isMirrorPicture(choice));
    };
    for (const auto& [key, entry] : journal) {
        const auto* saved = journaled(journal, key, "Desktop");
        if (!saved || !isUsersOwn(saved, providerName)) continue;
        const auto target = with(path(key), "Desktop");
        const auto* current = value(target, store);
        // A holder that has gone from the store isn't brought back; set() would create it anew.
        if (!current) continue;
        if (replaceable(current)) {
            set(*saved, target, store);
            changed = true;
        }
    }
    // A holder served above now has a user's own choice, so replaceable() is false and the
    // fallback can't overwrite it. Without a fallback the rest stays as it is and doesn't count as
    // a change.
    if (const auto fallback = fallbackDesktop(journal, person, providerName)) {
        for (const auto& holder : desktopHolders(store)) {
            const auto target = with(holder, "Desktop");
            if (replaceable(value(target, store))) {
                set(*fallback, target, store);
                changed = true;
            }
        }
    }
    // Holders with no Idle choice in the journal get this general one: if only "SystemDefault" was
    // journaled, "Spaces/A/Default" takes its choice.
    const PropertyList* screenSaver = journaled(journal, "SystemDefault", "Idle");
    if (!screenSaver) screenSaver = journaled(journal, "AllSpacesAndDisplays", "Idle");
    const std::optional<PropertyList> general =
        screenSaver ? std::optional(*screenSaver) : std::nullopt;
    for (const auto& holder : idleHolders(store)) {
        const auto target = with(holder, "Idle");
        // `pictures` has no say here: only the plug-in's own Idle choice is replaced.
        if (!isOurs(value(target, store), providerName)) continue;
        const auto* own = journaled(journal, holderKey(holder), "Idle");
        // Only a choice that was put back counts as a change; counting an untouched one would
        // keep the hand-back from ever finishing.
        if (own) {
            set(*own, target, store);
            changed = true;
        } else if (general) {
            set(*general, target, store);
            changed = true;
        }
    }
    return changed;
}

} // namespace tessaly::SystemWallpaperStore
