#pragma once

#include <functional>
#include <memory>

namespace tessaly::platform {
class Menu;
class MenuItem;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

class AppUpdater;

// What the application menu's entries do, set by the application delegate; an action left empty
// does nothing.
struct MainMenuActions {
    std::function<void()> showWhatsNew;
    std::function<void()> openSettings;
    std::function<void()> quit;
    // What "Check for Updates…" checks with.
    std::weak_ptr<AppUpdater> updater;
};

// The main menu shown while one of the application's windows is open: the application menu
// ("What's New…", "Settings…", "Close Window", "Quit tessaly") and a standard Edit menu. "Close
// Window" closes the key window of `server`.
std::shared_ptr<platform::Menu> buildMainMenu(MainMenuActions actions, std::weak_ptr<platform::WindowServer> server);
// "Check for Updates…" on `updater`, or none while updates are not configured.
std::shared_ptr<platform::MenuItem> updatesItem(std::weak_ptr<AppUpdater> updater);

} // namespace tessaly
