/*
 * Builds a menu bar of two untitled items, one carrying the application menu and one the Edit
 * menu. Actions are copied into the item handlers, while the updater and the window server are
 * held weakly and looked up at each click, so the menu keeps neither alive.
 */
#include "TessalyApp/MainMenu.hpp"

#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/Window.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/Updates/AppUpdater.hpp"
#include "TessalyApp/Updates/BuildInfo.hpp"

namespace tessaly {

std::shared_ptr<platform::MenuItem> updatesItem(std::weak_ptr<AppUpdater> updater) {
    // Only a build whose information file names an update feed and its signing key updates.
    if (!AppUpdater::isConfigured(BuildInfo::dictionary())) return nullptr;
    return platform::MenuItem::make(L("Check for Updates…"), [updater](platform::MenuItem&) {
        // The updater may be gone by the time of the click, which then does nothing.
        if (const auto shown = updater.lock()) shown->checkForUpdates();
    });
}

std::shared_ptr<platform::Menu> buildMainMenu(MainMenuActions actions, std::weak_ptr<platform::WindowServer> server) {
    using platform::MenuItem;
    namespace Modifiers = platform::ModifierFlags;

    auto bar = platform::Menu::make();
    auto appMenu = platform::Menu::make("tessaly");
    // Without an update configuration the menu starts with the next entry.
    if (auto updates = updatesItem(actions.updater)) appMenu->addItem(updates);
    // The handler takes its own copy of the action because `actions` ends with this function.
    // Calling an empty std::function would throw, hence the test.
    auto whatsNew = appMenu->addItem(L("What's New…"), [action = actions.showWhatsNew](MenuItem&) {
        if (action) action();
    });
    whatsNew->setState(platform::MenuItemState::off);
    auto settings = appMenu->addItem(L("Settings…"), [action = actions.openSettings](MenuItem&) {
        if (action) action();
    });
    settings->setState(platform::MenuItemState::off);
    settings->setKeyEquivalent(",");
    settings->setKeyEquivalentModifierMask(Modifiers::kPrimary);
    auto close = appMenu->addItem(L("Close Window"), [server](MenuItem&) {
        // Both steps can come up empty: the server may be gone, or no window may be key.
        if (auto live = server.lock())
            if (auto window = live->keyWindow()) window->performClose();
    }, "w");
    close->setKeyEquivalentModifierMask(Modifiers::kPrimary);
    appMenu->addSeparator();
    auto quit = appMenu->addItem(L("Quit tessaly"), [action = actions.quit](MenuItem&) {
        if (action) action();
    }, "q");
    quit->setKeyEquivalentModifierMask(Modifiers::kPrimary);
    auto appItem = MenuItem::make("");
    appItem->setSubmenu(appMenu);
    bar->addItem(appItem);

    // The Edit entries go to the focused text field, which handles their keys itself.
    auto edit = platform::Menu::make(L("Edit"));
    // Captures `edit` by reference, so it may only be called inside this function.
    const auto entry = [&](std::string_view title, std::string key, std::uint32_t modifiers) {
        auto item = edit->addItem(L(title), {}, std::move(key));
        item->setKeyEquivalentModifierMask(modifiers);
    };
    entry("Undo", "z", Modifiers::kPrimary);
    // Shares "z" with Undo; only the added Shift tells the two apart.
    entry("Redo", "z", Modifiers::kShift | Modifiers::kPrimary);
    edit->addSeparator();
    entry("Cut", "x", Modifiers::kPrimary);
    entry("Copy", "c", Modifiers::kPrimary);
    entry("Paste", "v", Modifiers::kPrimary);
    entry("Select All", "a", Modifiers::kPrimary);
    auto editItem = MenuItem::make("");
    editItem->setSubmenu(edit);
    bar->addItem(editItem);
    return bar;
}

} // namespace tessaly
