/*
 * Keeps an ordered list of shared items, finds items by title or key press, and tracks whether the
 * menu is open. Each insertion ends in insertItem, which first takes the item out of its former
 * menu, then stores it and sets its weak link back to this one. The removal methods clear that
 * link, so list and link must change together. Opening and closing flip one flag that decides
 * whether the hooks run.
 */
#include "Platform/Windowing/Menu.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Windowing/Event.hpp"

#include <algorithm>
#include <cctype>

namespace tessaly::platform {

Menu::Menu(std::string title) : mTitle(std::move(title)) {}

std::shared_ptr<Menu> Menu::make(std::string title) { return std::make_shared<Menu>(std::move(title)); }

const std::shared_ptr<MenuItem>& Menu::item(std::size_t index) const {
    verify(index < mItems.size(), "a menu item index lies inside the menu");
    return mItems[index];
}

void Menu::addItem(const std::shared_ptr<MenuItem>& item) { insertItem(item, mItems.size()); }

std::shared_ptr<MenuItem> Menu::addItem(std::string title, MenuItem::Action action,
                                        std::string keyEquivalent) {
    auto item = MenuItem::make(std::move(title), std::move(action), std::move(keyEquivalent));
    addItem(item);
    return item;
}

void Menu::addSeparator() { addItem(MenuItem::separator()); }

void Menu::insertItem(const std::shared_ptr<MenuItem>& given, std::size_t index) {
    verify(given != nullptr, "a menu holds items");
    // A copy: `given` may refer to an entry of this very menu, which the removal shifts.
    const auto item = given;
    // Removal comes before the clamp because it may shorten this same list: re-adding the first of
    // 3 items asks for index 3, finds 2 left and goes in at 2, the end.
    if (auto old = item->mMenu.lock()) old->removeItem(item);
    index = std::min(index, mItems.size());
    mItems.insert(mItems.begin() + std::ptrdiff_t(index), item);
    item->mMenu = weak_from_this();
}

void Menu::removeItem(const std::shared_ptr<MenuItem>& given) {
    const auto item = given; // as above
    const auto before = mItems.size();
    std::erase(mItems, item);
    // An item not found here keeps its link, since it may belong to another menu.
    if (mItems.size() != before) item->mMenu.reset();
}

void Menu::removeAllItems() {
    for (auto& item : mItems) item->mMenu.reset();
    mItems.clear();
}

std::shared_ptr<MenuItem> Menu::itemWithTitle(std::string_view title) const {
    for (const auto& item : mItems)
        if (!item->isSeparatorItem() && item->title() == title) return item;
    return nullptr;
}

std::shared_ptr<MenuItem> Menu::itemForKeyEquivalent(std::string_view characters,
                                                     std::uint32_t modifierFlags) const {
    const auto lowered = [](std::string_view text) {
        std::string out(text);
        // The cast matters: tolower is undefined for negative char values other than EOF, which
        // UTF-8 bytes can give.
        for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    constexpr std::uint32_t relevant = ModifierFlags::kCommand | ModifierFlags::kOption |
                                       ModifierFlags::kControl | ModifierFlags::kShift;
    for (const auto& item : mItems) {
        if (item->isSeparatorItem() || item->isHidden()) continue;
        // An item with a submenu is only a way into it; its own key equivalent is not compared.
        if (item->submenu()) {
            if (auto found = item->submenu()->itemForKeyEquivalent(characters, modifierFlags))
                return found;
            continue;
        }
        if (!item->isEnabled() || item->keyEquivalent().empty()) continue;
        if (lowered(item->keyEquivalent()) != lowered(characters)) continue;
        // Flags outside these four are ignored on both sides, but the four must match exactly:
        // Command+Shift does not trigger a Command item.
        if ((item->keyEquivalentModifierMask() & relevant) != (modifierFlags & relevant)) continue;
        return item;
    }
    return nullptr;
}

void Menu::markOpened() {
    if (mOpen) return;
    mOpen = true;
    if (mOnOpen) mOnOpen(*this);
}

void Menu::markClosed() {
    if (!mOpen) return;
    // Cleared before the descent, so a submenu that leads back here stops at the check above. Open
    // submenus run their close hooks before this one.
    mOpen = false;
    for (const auto& item : mItems)
        if (item->submenu()) item->submenu()->markClosed();
    if (mOnClose) mOnClose(*this);
}

} // namespace tessaly::platform
