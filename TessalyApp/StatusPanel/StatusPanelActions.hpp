/*
 * Carries the panel's user commands from its buttons, keys and menu to whoever supplies the
 * handlers. The do-nothing defaults let the view call a handler without testing it first, since
 * calling an empty std::function throws.
 */
#pragma once

#include <functional>
#include <string>

namespace tessaly {

// The status panel's twelve callbacks. Each does nothing unless given.
struct StatusPanelActions {
    std::function<void()> previous = [] {};
    std::function<void()> next = [] {};
    std::function<void()> togglePause = [] {};
    std::function<void()> toggleFavourite = [] {};
    // Receives the id of the pressed key, such as "rain", not its title.
    std::function<void(const std::string&)> toggleChip = [](const std::string&) {};
    std::function<void()> shuffle = [] {};
    std::function<void()> customize = [] {};
    std::function<void()> toggleLockScreen = [] {};
    std::function<void()> turnOff = [] {};
    std::function<void()> tour = [] {};
    std::function<void()> settings = [] {};
    std::function<void()> quit = [] {};
};

} // namespace tessaly
