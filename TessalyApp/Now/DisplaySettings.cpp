/*
 * Keeps the list of connected displays and three sets of display keys: left out altogether, out of
 * the weather and out of the sky. The constructor loads the sets from the defaults and lists the
 * screens; from then on a screen-parameters notification rebuilds the list. A switch-off first
 * checks the last-display rule; a switch then updates the published set, the defaults and the
 * engine's set, and posts that same notification. Keys of unplugged displays stay in the sets, so
 * the choice holds when a display returns under the same key.
 */
#include "TessalyApp/Now/DisplaySettings.hpp"

#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Foundation/PropertyList.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyEngine/Overlay/Displays.hpp"

namespace tessaly {

namespace {

std::set<std::string> readSet(const platform::UserDefaults& defaults, std::string_view key) {
    const auto stored = defaults.stringArrayForKey(key);
    return stored ? std::set<std::string>(stored->begin(), stored->end()) : std::set<std::string>{};
}

// The keys in ascending byte order, as a string list (a set is already ordered so).
platform::PropertyList sortedList(const std::set<std::string>& keys) {
    platform::PropertyList::Array list;
    for (const auto& key : keys) list.emplace_back(key);
    return platform::PropertyList(std::move(list));
}

} // namespace

std::shared_ptr<DisplaySettings> DisplaySettings::make(std::shared_ptr<platform::WindowServer> server,
                                                       platform::UserDefaults defaults) {
    auto settings = std::make_shared<DisplaySettings>(std::move(server), std::move(defaults));
    // The observer is added only after make_shared has finished, because weak_from_this() yields
    // an empty pointer inside the constructor.
    settings->observe();
    return settings;
}

DisplaySettings::DisplaySettings(std::shared_ptr<platform::WindowServer> server, platform::UserDefaults defaults)
    : mServer(std::move(server)), mDefaults(std::move(defaults)) {
    mOff = readSet(mDefaults, Displays::defaultsKey);
    mWeatherOff = readSet(mDefaults, Displays::weatherOffKey);
    mSkyOff = readSet(mDefaults, Displays::skyOffKey);
    refresh();
}

void DisplaySettings::observe() {
    std::weak_ptr<DisplaySettings> weak = weak_from_this();
    // The callback holds the object weakly, so the subscription doesn't keep it alive and a late
    // notification does nothing.
    mObserver = mServer->notificationCenter().addObserver(
        std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters), nullptr,
        [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->refresh();
        });
}

DisplaySettings::Display DisplaySettings::display(const platform::Screen& screen, bool isMain) {
    return {.id = Displays::key({screen.displayID, screen.uuid, screen.localizedName}),
            .name = screen.localizedName,
            .detail = detail(isMain, screen.frame.size()),
            .frame = screen.frame,
            .isMain = isMain,
            // The window server says which screen is the machine's own panel.
            .isBuiltIn = screen.displayID.has_value() && screen.isBuiltIn};
}

void DisplaySettings::refresh() {
    std::vector<Display> fresh;
    const auto screens = mServer->screens();
    // The first screen of the server's list counts as the main one.
    for (std::size_t i = 0; i < screens.size(); ++i) fresh.push_back(display(screens[i], i == 0));
    // Publishing only a changed list spares observers a needless update, since a switch in set()
    // posts the very notification that leads back here.
    if (fresh != mDisplays.get()) mDisplays = std::move(fresh);
}

std::string DisplaySettings::detail(bool isMain, platform::Size size) {
    const auto size_text = std::to_string(static_cast<long long>(size.width)) + " \u00d7 " +
                           std::to_string(static_cast<long long>(size.height));
    if (!isMain) return size_text;
    return L("Main display \u00b7 %@", {platform::FormatArgument(size_text)});
}

std::vector<std::string> DisplaySettings::keys() const {
    std::vector<std::string> result;
    for (const auto& display : mDisplays.get()) result.push_back(display.id);
    return result;
}

std::optional<DisplaySettings::Display> DisplaySettings::display(const std::optional<std::string>& key) const {
    if (!key) return std::nullopt;
    for (const auto& display : mDisplays.get())
        if (display.id == *key) return display;
    return std::nullopt;
}

bool DisplaySettings::isOn(Layer layer, const Display& display) const {
    const auto& off = layer == Layer::weather ? mWeatherOff.get() : mSkyOff.get();
    return !off.contains(display.id);
}

// Looks only at connected displays other than `key`. With A, B and C connected, B in `off` and C
// in `productOff`, A gets false, as neither B nor C can take over; with nothing in either set it
// gets true. A lone display gets false.
bool DisplaySettings::canSwitchOff(const std::string& key, const std::vector<std::string>& connected,
                                   const std::set<std::string>& off, const std::set<std::string>& productOff) {
    for (const auto& other : connected) {
        if (other == key) continue;
        if (!off.contains(other) && !productOff.contains(other)) return true;
    }
    return false;
}

// The first test keeps tessaly on some other display. With A and B both on and the sky left out of
// B, it passes for A, but the loop then refuses: B would be the only display left and shows no
// sky. A layer already off on this display is skipped, as switching off takes nothing from it.
bool DisplaySettings::canSwitchOff(const Display& display) const {
    if (!canSwitchOff(display.id, keys(), mOff)) return false;
    // Nor may it take the last of a layer with it: a layer it keeps must stay on another display
    // that shows tessaly, or that layer would be off everywhere.
    for (const std::set<std::string>* layerOff : {&mWeatherOff.get(), &mSkyOff.get()})
        if (!layerOff->contains(display.id) && !canSwitchOff(display.id, keys(), *layerOff, mOff)) return false;
    return true;
}

bool DisplaySettings::canSwitchOff(Layer layer, const Display& display) const {
    // Only displays that show tessaly at all can keep the layer for the others.
    return canSwitchOff(display.id, keys(), layer == Layer::weather ? mWeatherOff.get() : mSkyOff.get(), mOff);
}

// Switching on needs no check; a refused switch-off returns before anything is changed, stored or
// posted. The post comes last so that those who react to it find the new set already in place.
void DisplaySettings::set(const Display& display, bool on) {
    auto keys = mOff.get();
    if (on) {
        keys.erase(display.id);
    } else {
        if (!canSwitchOff(display)) return;
        keys.insert(display.id);
    }
    mOff = keys;
    mDefaults.set(Displays::defaultsKey, sortedList(keys));
    Displays::setOff(keys);
    mServer->notificationCenter().post(
        std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters));
}

void DisplaySettings::set(Layer layer, const Display& display, bool on) {
    // A reference, so the assignment below reaches the member and its observers, while `keys` is a
    // working copy.
    auto& published = layer == Layer::weather ? mWeatherOff : mSkyOff;
    auto keys = published.get();
    if (on) {
        keys.erase(display.id);
    } else {
        if (!canSwitchOff(layer, display)) return;
        keys.insert(display.id);
    }
    published = keys;
    if (layer == Layer::weather) {
        Displays::setWeatherOff(keys);
        mDefaults.set(Displays::weatherOffKey, sortedList(keys));
    } else {
        Displays::setSkyOff(keys);
        mDefaults.set(Displays::skyOffKey, sortedList(keys));
    }
    mServer->notificationCenter().post(
        std::string(platform::WorkspaceNotifications::kApplicationDidChangeScreenParameters));
}

} // namespace tessaly
