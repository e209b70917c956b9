#pragma once

#include <memory>

namespace tessaly::platform {
class Menu;
class MenuItem;
} // namespace tessaly::platform

namespace tessaly {

class AppDelegate;
class AppUpdater;

// The main menu shown while one of the application's windows is open: the application menu
// ("What's New…", "Settings…", "Close Window", "Quit tessaly") and a standard Edit menu.
std::shared_ptr<platform::Menu> buildMainMenu(AppDelegate& delegate);
// "Check for Updates…" on `updater`, or none while updates are not configured.
std::shared_ptr<platform::MenuItem> updatesItem(std::weak_ptr<AppUpdater> updater);

} // namespace tessaly
