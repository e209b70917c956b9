#include "Platform/Windowing/WindowServer.hpp"

#include "Platform/Windowing/Menu.hpp"

namespace tessaly::platform {

std::optional<Screen> WindowServer::screenWithPointer() const {
    const Point pointer = mouseLocation();
    for (const auto& screen : screens())
        if (screen.frame.contains(pointer)) return screen;
    return mainScreen();
}

bool WindowServer::performKeyEquivalent(const Event& event) {
    if (!mMainMenu || event.type != EventType::keyDown) return false;
    // The key as named without Control (Control+3 is "3", not the control character it types).
    const std::string& key = event.charactersIgnoringModifiers.empty() ? event.characters
                                                                       : event.charactersIgnoringModifiers;
    if (key.empty()) return false;
    // Kept while its action runs: the action may rebuild the menu.
    const auto menu = mMainMenu;
    const auto item = menu->itemForKeyEquivalent(key, event.modifierFlags);
    return item && item->perform();
}

} // namespace tessaly::platform
