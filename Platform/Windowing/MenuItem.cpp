/*
 * Builds menu items and runs their actions. Items need to be owned by a shared_ptr, as make and
 * separator arrange, because perform asks the item for a pointer to itself.
 */
#include "Platform/Windowing/MenuItem.hpp"

#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/Menu.hpp"

namespace tessaly::platform {

MenuItem::MenuItem(std::string title, Action action, std::string keyEquivalent)
    : mTitle(std::move(title)), mKeyEquivalent(std::move(keyEquivalent)),
      mKeyModifiers(ModifierFlags::kPrimary), mAction(std::move(action)) {}

std::shared_ptr<MenuItem> MenuItem::make(std::string title, Action action, std::string keyEquivalent) {
    return std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
}

std::shared_ptr<MenuItem> MenuItem::separator() {
    auto item = std::make_shared<MenuItem>(std::string());
    item->mSeparator = true;
    // Disabled as well as marked, so code that tests only isEnabled passes over separators too.
    item->mEnabled = false;
    return item;
}

void MenuItem::setSubmenu(std::shared_ptr<Menu> submenu) { mSubmenu = std::move(submenu); }

bool MenuItem::perform() {
    if (mSeparator || !mEnabled || !mAction) return false;
    // The action may drop the menu's last reference to this item; this one keeps it alive until
    // the call returns.
    const auto keep = shared_from_this();
    // Called through a copy, so an action that calls setAction does not destroy the function while
    // it runs.
    const auto action = mAction;
    action(*this);
    return true;
}

} // namespace tessaly::platform
