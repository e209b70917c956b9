/*
 * Picks the screens for each layer by filtering twice: the whole-product list first, then the
 * weather or sky list on what is left. Each list sits in a function-local static that loads on
 * first access and then lives in memory. Matching is by exact key text, so a left-out key that
 * fits no connected screen has no effect.
 */
#include "TessalyEngine/Overlay/Displays.hpp"

#include "Platform/Foundation/UserDefaults.hpp"

namespace tessaly::Displays {
namespace {

// One left-out list: read from the standard defaults once, then only assigned.
class KeySet {
public:
    // Keeps a view of the key, not a copy, so the text must outlive this object; the constants
    // passed below do.
    explicit KeySet(std::string_view defaultsKey) : mDefaultsKey(defaultsKey) {}

    const std::set<std::string>& get() {
        // An absent array is stored as an empty set, which counts as loaded, so the defaults are
        // not asked again. If set() runs before the first get(), the stored list is never read.
        if (!mKeys) {
            const auto stored = platform::UserDefaults::standard().stringArrayForKey(mDefaultsKey);
            mKeys = stored ? std::set<std::string>(stored->begin(), stored->end())
                           : std::set<std::string>{};
        }
        return *mKeys;
    }
    void set(std::set<std::string> keys) { mKeys = std::move(keys); }

private:
    std::string_view mDefaultsKey;
    std::optional<std::set<std::string>> mKeys;
};

KeySet& offSet() {
    static KeySet set(defaultsKey);
    return set;
}
KeySet& weatherOffSet() {
    static KeySet set(weatherOffKey);
    return set;
}
KeySet& skyOffSet() {
    static KeySet set(skyOffKey);
    return set;
}

std::vector<ConnectedScreen> without(const std::vector<ConnectedScreen>& screens,
                                   const std::set<std::string>& off) {
    std::vector<ConnectedScreen> kept;
    for (const auto& screen : screens)
        if (!off.count(key(screen))) kept.push_back(screen);
    return kept;
}

} // namespace

std::string key(const ConnectedScreen& screen) {
    if (screen.displayNumber && !screen.uuid.empty()) return screen.uuid;
    return screen.localizedName;
}

std::vector<int> chosen(const std::vector<std::string>& keys, const std::set<std::string>& off) {
    std::vector<int> indexes;
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!off.count(keys[i])) indexes.push_back(static_cast<int>(i));
    // The fallback looks at the whole result: keys A and B with only A off give index 1, with both
    // off give 0 and 1.
    if (!indexes.empty()) return indexes;
    for (std::size_t i = 0; i < keys.size(); ++i) indexes.push_back(static_cast<int>(i));
    return indexes;
}

std::vector<ConnectedScreen> screens(const std::vector<ConnectedScreen>& connected) {
    std::vector<std::string> keys;
    keys.reserve(connected.size());
    for (const auto& screen : connected) keys.push_back(key(screen));
    std::vector<ConnectedScreen> shown;
    for (int index : chosen(keys, off())) shown.push_back(connected[static_cast<std::size_t>(index)]);
    return shown;
}

std::vector<ConnectedScreen> weatherScreens(const std::vector<ConnectedScreen>& connected) {
    // The fallback in screens() does not carry over: a sole screen that is off in both lists
    // passes the first filter and is dropped by the second.
    return without(screens(connected), weatherOff());
}

std::vector<ConnectedScreen> skyScreens(const std::vector<ConnectedScreen>& connected) {
    return without(screens(connected), skyOff());
}

const std::set<std::string>& off() { return offSet().get(); }
void setOff(std::set<std::string> keys) { offSet().set(std::move(keys)); }
const std::set<std::string>& weatherOff() { return weatherOffSet().get(); }
void setWeatherOff(std::set<std::string> keys) { weatherOffSet().set(std::move(keys)); }
const std::set<std::string>& skyOff() { return skyOffSet().get(); }
void setSkyOff(std::set<std::string> keys) { skyOffSet().set(std::move(keys)); }

} // namespace tessaly::Displays
