/*
 * Keeps option values as texts in user defaults and reads them back filtered by the scene's
 * descriptor. set checks a text with accepts before store writes it, and presets and saved sets
 * take the same path entry by entry through apply. values first runs the legacy migration and then
 * lets resolve fill in defaults; saveSet and currentPreset start from it. Locks and saved sets
 * each lie under one key that is read, changed in memory and written back whole.
 */
#include "TessalyEngine/Scenes/SceneOptionStore.hpp"

#include "Platform/Foundation/Collation.hpp"
#include "TessalyEngine/Scenes/SceneRandom.hpp"

#include <algorithm>
#include <array>

namespace tessaly {
namespace {

using platform::PropertyList;

// Option::decode refuses these two texts as option ids, so neither key can meet an option's own
// key. They have to change together with checkOptionID.
constexpr std::string_view kLocks = "~locks";
constexpr std::string_view kSets = "~sets";

// Length in bytes of the white space or line break that `text` starts (or ends, when `atEnd`)
// with, 0 when there is none: the control characters 9 to 13, U+0085 and the Unicode
// separators (categories Zs, Zl, Zp).
std::size_t whiteSpaceLength(std::string_view text, bool atEnd) {
    static constexpr std::array<std::string_view, 24> kWhiteSpace = {
        "\t",     " ",      "\n",     "\v",     "\f",     "\r",     "\u0085", "\u00A0",
        "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F"};
    for (std::string_view space : kWhiteSpace)
        if (atEnd ? text.ends_with(space) : text.starts_with(space)) return space.size();
    if (atEnd ? text.ends_with("\u3000") : text.starts_with("\u3000")) return 3;
    return 0;
}

// The result is a view into the caller's text. Inner white space stays: "  My Night " gives "My
// Night". A text of white space alone is used up by the first loop, and both loops end on an empty
// view because no entry matches it.
std::string_view trimWhiteSpace(std::string_view text) {
    while (std::size_t n = whiteSpaceLength(text, false)) text.remove_prefix(n);
    while (std::size_t n = whiteSpaceLength(text, true)) text.remove_suffix(n);
    return text;
}

const std::vector<SceneDescriptor::Option>& optionsOf(const SceneDescriptor& scene) {
    static const std::vector<SceneDescriptor::Option> none;
    return scene.options ? *scene.options : none;
}

} // namespace

SceneOptionStore::SceneOptionStore(platform::UserDefaults defaults)
    : mDefaults(std::move(defaults)) {}

std::string SceneOptionStore::key(std::string_view scene, std::string_view option) {
    std::string text = "scene.";
    text += scene;
    text += '.';
    text += option;
    return text;
}

void SceneOptionStore::migrateLegacyPreset(const SceneDescriptor& scene) {
    // An option still listed under that id owns the stored value, so it is left alone.
    if (!scene.legacyPresetOption || scene.option(*scene.legacyPresetOption)) return;
    const std::string legacyKey = key(scene.id, *scene.legacyPresetOption);
    const auto preset = mDefaults.stringForKey(legacyKey);
    if (!preset) return;
    // The key goes first, so a value naming no preset is dropped all the same.
    mDefaults.removeObject(legacyKey);
    // The preset overwrites what is stored for the options it names. With the key already gone
    // this does not repeat, so later edits are kept.
    applyPreset(*preset, scene);
}

SceneOptionValues SceneOptionStore::values(const SceneDescriptor& scene) {
    migrateLegacyPreset(scene);
    SceneOptionValues stored;
    for (const auto& option : optionsOf(scene)) {
        if (stored.count(option.id)) continue;
        if (auto text = mDefaults.stringForKey(key(scene.id, option.id)))
            stored[option.id] = std::move(*text);
    }
    // resolve masks a stored text the option no longer accepts with the option's default; the text
    // itself stays stored.
    return scene.resolve(stored);
}

bool SceneOptionStore::set(const std::string& value, std::string_view option,
                           const SceneDescriptor& scene) {
    const auto* found = scene.option(option);
    if (!found || !found->accepts(value)) return false;
    // The text is stored as given, so an amount set as "1.50" stays "1.50".
    return store(key(scene.id, option), value);
}

bool SceneOptionStore::store(const std::string& key, PropertyList value) {
    // Defaults refuse what their file cannot hold (a key or text with a U+0000 character):
    // such a write stores nothing and answers false.
    try {
        mDefaults.set(key, std::move(value));
        return true;
    } catch (const platform::PropertyListError&) {
        return false;
    }
}

void SceneOptionStore::apply(const SceneOptionValues& values, const SceneDescriptor& scene) {
    for (const auto& [option, value] : values) set(value, option, scene);
}

bool SceneOptionStore::applyPreset(std::string_view preset, const SceneDescriptor& scene) {
    if (!scene.presets) return false;
    for (const auto& candidate : *scene.presets) {
        if (candidate.id != preset) continue;
        apply(candidate.values, scene);
        return true;
    }
    return false;
}

void SceneOptionStore::reset(const SceneDescriptor& scene) {
    // Removing the keys, rather than writing default texts, lets the options follow the descriptor
    // if its defaults change.
    for (const auto& option : optionsOf(scene)) mDefaults.removeObject(key(scene.id, option.id));
}

std::set<std::string> SceneOptionStore::lockedOptions(const SceneDescriptor& scene) const {
    const auto locked = mDefaults.stringArrayForKey(key(scene.id, kLocks));
    if (!locked) return {};
    return {locked->begin(), locked->end()};
}

bool SceneOptionStore::setLocked(bool locked, std::string_view option,
                                 const SceneDescriptor& scene) {
    auto ids = lockedOptions(scene);
    if (locked) {
        ids.insert(std::string(option));
    } else {
        ids.erase(std::string(option));
    }
    // std::set orders by bytes, which for UTF-8 is code-point order.
    PropertyList::Array array(ids.begin(), ids.end());
    return store(key(scene.id, kLocks), PropertyList(std::move(array)));
}

SceneOptionValues SceneOptionStore::shuffle(const SceneDescriptor& scene, SceneRandom& random) {
    const auto locked = lockedOptions(scene);
    SceneOptionValues changed;
    for (const auto& option : optionsOf(scene)) {
        // Skipped options draw nothing from random, so locking one shifts the draws of those after
        // it.
        if (!option.randomisable || locked.count(option.id)) continue;
        // The value can still be refused below: a choice without values returns its default, which
        // has no entry to match, and an amount that lands on a max of 0.6666 formats as "0.667",
        // above the bound.
        std::string value = option.randomValue(random);
        // A repeated id is checked (and stored) by the first option of that id.
        if (!scene.option(option.id)->accepts(value)) continue;
        if (!store(key(scene.id, option.id), value)) continue;
        changed[option.id] = std::move(value);
    }
    return changed;
}

SceneOptionStore::Sets SceneOptionStore::readSets(const SceneDescriptor& scene) const {
    const auto stored = mDefaults.dictionaryForKey(key(scene.id, kSets));
    if (!stored) return {};
    Sets sets;
    for (const auto& [name, entry] : *stored) {
        const auto* values = entry.dictionary();
        // One entry of the wrong type gives up the whole read, and no partial result comes back.
        // The texts are not checked against the options here; applySet does that through apply.
        if (!values) return {};
        SceneOptionValues set;
        for (const auto& [option, value] : *values) {
            const std::string* text = value.string();
            if (!text) return {};
            set[option] = *text;
        }
        sets[name] = std::move(set);
    }
    return sets;
}

bool SceneOptionStore::writeSets(const Sets& sets, const SceneDescriptor& scene) {
    PropertyList::Dictionary dictionary;
    for (const auto& [name, values] : sets) {
        PropertyList::Dictionary entry;
        for (const auto& [option, value] : values) entry.emplace(option, value);
        dictionary.emplace(name, std::move(entry));
    }
    return store(key(scene.id, kSets), PropertyList(std::move(dictionary)));
}

std::vector<std::string> SceneOptionStore::savedSetNames(const SceneDescriptor& scene) const {
    std::vector<std::string> names;
    for (const auto& [name, values] : readSets(scene)) names.push_back(name);
    // The names arrive in byte order and the sort is stable, so those equal but for case keep that
    // order: "Night" before "night".
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return platform::Collation::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    return names;
}

bool SceneOptionStore::saveSet(std::string_view name, const SceneDescriptor& scene) {
    const std::string_view trimmed = trimWhiteSpace(name);
    if (trimmed.empty()) return false;
    auto sets = readSets(scene);
    // The texts of options still at their default are saved too, so the set does not follow later
    // changes of a default. An existing set of the same trimmed name is replaced.
    sets[std::string(trimmed)] = values(scene);
    return writeSets(sets, scene);
}

bool SceneOptionStore::applySet(std::string_view name, const SceneDescriptor& scene) {
    const auto sets = readSets(scene);
    const auto found = sets.find(std::string(name));
    if (found == sets.end()) return false;
    apply(found->second, scene);
    return true;
}

void SceneOptionStore::deleteSet(std::string_view name, const SceneDescriptor& scene) {
    auto sets = readSets(scene);
    sets.erase(std::string(name));
    writeSets(sets, scene);
}

std::optional<std::string> SceneOptionStore::currentPreset(const SceneDescriptor& scene) {
    // Read even for a scene without presets, so the legacy migration runs there too.
    const auto current = values(scene);
    if (!scene.presets) return std::nullopt;
    for (const auto& preset : *scene.presets) {
        // Compares texts, not numbers: "0.50" does not match "0.5". A preset without values
        // matches anything, and one naming an option the scene lacks never matches.
        const bool matches =
            std::all_of(preset.values.begin(), preset.values.end(), [&](const auto& entry) {
                const auto found = current.find(entry.first);
                return found != current.end() && found->second == entry.second;
            });
        if (matches) return preset.id;
    }
    return std::nullopt;
}

} // namespace tessaly
