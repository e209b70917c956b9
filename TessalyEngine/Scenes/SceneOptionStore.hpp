#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "TessalyEngine/Scenes/SceneDescriptor.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

class SceneRandom;

// Keeps each scene's option values in a user-defaults domain, with the scene's locked options
// and its named saved sets beside them:
//   "scene.<scene>.<option>"  the option's value text, always one its option accepted
//   "scene.<scene>.~locks"    the locked option ids, sorted, without repeats
//   "scene.<scene>.~sets"     saved sets: name -> (option id -> value text)
// Every write is checked against the scene's descriptor and every read gives one valid value per
// option. The store caches nothing, so any number of stores over one domain agree. It announces
// nothing: callers post their own change notification. Main thread only; the read-modify-write
// of the locks and sets keys is not atomic.
class SceneOptionStore {
public:
    explicit SceneOptionStore(platform::UserDefaults defaults);

    // "scene.", the scene id, ".", the option id.
    static std::string key(std::string_view scene, std::string_view option);

    // One value per option, the default wherever nothing valid is stored. First turns a value
    // stored under the descriptor's retired legacy preset option into that preset's values.
    SceneOptionValues values(const SceneDescriptor& scene);
    // Stores the text when `option` is an option of the scene that accepts it; true when stored.
    // Never throws: a text the defaults cannot hold is not stored and answers false.
    bool set(const std::string& value, std::string_view option, const SceneDescriptor& scene);
    // Stores every accepted entry; others are skipped silently.
    void apply(const SceneOptionValues& values, const SceneDescriptor& scene);
    // Applies the first preset with that id; false (writing nothing) when there is none.
    bool applyPreset(std::string_view preset, const SceneDescriptor& scene);
    // Removes every option value of the scene; locks, saved sets and other keys stay.
    void reset(const SceneDescriptor& scene);

    std::set<std::string> lockedOptions(const SceneDescriptor& scene) const;
    // Writes the sorted lock list every time, also when nothing changed or it is now empty;
    // false when the defaults cannot hold the option id (nothing is written then).
    bool setLocked(bool locked, std::string_view option, const SceneDescriptor& scene);
    // Gives every randomisable, unlocked option a new random value from `random` (which is left
    // advanced), stores it, and returns the values it changed.
    SceneOptionValues shuffle(const SceneDescriptor& scene, SceneRandom& random);

    // Sorted by the user's locale, case ignored.
    std::vector<std::string> savedSetNames(const SceneDescriptor& scene) const;
    // Saves the complete current values under the name without surrounding white space; a name
    // of white space alone does nothing.
    // True when saved; false for an empty name or one the defaults cannot hold.
    bool saveSet(std::string_view name, const SceneDescriptor& scene);
    // Applies the set of exactly that name; false when there is none.
    bool applySet(std::string_view name, const SceneDescriptor& scene);
    void deleteSet(std::string_view name, const SceneDescriptor& scene);

    // The id of the first preset whose every value equals the current value text.
    std::optional<std::string> currentPreset(const SceneDescriptor& scene);

private:
    using Sets = std::map<std::string, SceneOptionValues>;
    Sets readSets(const SceneDescriptor& scene) const;
    bool writeSets(const Sets& sets, const SceneDescriptor& scene);
    bool store(const std::string& key, platform::PropertyList value);
    void migrateLegacyPreset(const SceneDescriptor& scene);

    platform::UserDefaults mDefaults;
};

} // namespace tessaly
