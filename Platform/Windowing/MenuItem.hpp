#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class Menu;

enum class MenuItemState { off, on, mixed };

// One entry of a menu: a titled command, or a separator. The action runs when the item is
// picked, with the item itself. A key equivalent is one character ("," or "q") that, together
// with the modifier mask (ModifierFlags, Control by default), picks the item from the keyboard.
class MenuItem : public std::enable_shared_from_this<MenuItem> {
public:
    using Action = std::function<void(MenuItem&)>;

    MenuItem(std::string title, Action action = {}, std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> make(std::string title, Action action = {},
                                          std::string keyEquivalent = {});
    static std::shared_ptr<MenuItem> separator();

    bool isSeparatorItem() const { return mSeparator; }
    const std::string& title() const { return mTitle; }
    void setTitle(std::string title) { mTitle = std::move(title); }
    const std::string& keyEquivalent() const { return mKeyEquivalent; }
    void setKeyEquivalent(std::string key) { mKeyEquivalent = std::move(key); }
    std::uint32_t keyEquivalentModifierMask() const { return mKeyModifiers; }
    void setKeyEquivalentModifierMask(std::uint32_t mask) { mKeyModifiers = mask; }
    MenuItemState state() const { return mState; }
    void setState(MenuItemState state) { mState = state; }
    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool isHidden() const { return mHidden; }
    void setHidden(bool hidden) { mHidden = hidden; }
    int tag() const { return mTag; }
    void setTag(int tag) { mTag = tag; }
    const std::shared_ptr<const Bitmap>& image() const { return mImage; }
    void setImage(std::shared_ptr<const Bitmap> image) { mImage = std::move(image); }
    const Action& action() const { return mAction; }
    void setAction(Action action) { mAction = std::move(action); }
    const std::shared_ptr<Menu>& submenu() const { return mSubmenu; }
    void setSubmenu(std::shared_ptr<Menu> submenu);
    bool hasSubmenu() const { return mSubmenu != nullptr; }
    std::shared_ptr<Menu> menu() const { return mMenu.lock(); }

    // Runs the action when the item is enabled and has one; returns whether it ran.
    bool perform();

private:
    friend class Menu;
    std::string mTitle;
    std::string mKeyEquivalent;
    std::uint32_t mKeyModifiers;
    MenuItemState mState = MenuItemState::off;
    bool mEnabled = true;
    bool mHidden = false;
    bool mSeparator = false;
    int mTag = 0;
    std::shared_ptr<const Bitmap> mImage;
    Action mAction;
    std::shared_ptr<Menu> mSubmenu;
    std::weak_ptr<Menu> mMenu;
};

} // namespace tessaly::platform
