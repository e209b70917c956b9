#pragma once

#include "Platform/Windowing/MenuItem.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A menu: items from top to bottom. While the window server shows it, `isOpen` is true; the
// open and close hooks run as it opens and closes. Main thread only.
class Menu : public std::enable_shared_from_this<Menu> {
public:
    explicit Menu(std::string title = {});
    static std::shared_ptr<Menu> make(std::string title = {});

    const std::string& title() const { return mTitle; }
    const std::vector<std::shared_ptr<MenuItem>>& items() const { return mItems; }
    std::size_t size() const { return mItems.size(); }
    const std::shared_ptr<MenuItem>& item(std::size_t index) const;

    // An item may sit in one menu at a time: adding it elsewhere moves it.
    void addItem(const std::shared_ptr<MenuItem>& item);
    // Adds a titled item and returns it.
    std::shared_ptr<MenuItem> addItem(std::string title, MenuItem::Action action = {},
                                      std::string keyEquivalent = {});
    void addSeparator();
    void insertItem(const std::shared_ptr<MenuItem>& item, std::size_t index);
    void removeItem(const std::shared_ptr<MenuItem>& item);
    void removeAllItems();
    // The first item with this title, here or in no submenu; null when none.
    std::shared_ptr<MenuItem> itemWithTitle(std::string_view title) const;

    // The item whose key equivalent and modifiers match a key press, searching submenus too;
    // null when none (disabled items do not match).
    std::shared_ptr<MenuItem> itemForKeyEquivalent(std::string_view characters,
                                                   std::uint32_t modifierFlags) const;

    // How large the menu is drawn, relative to the screen's points: at 0.9 every row is 0.9 as
    // large (the menu of a window that draws its content at that scale). 1 by default; its
    // submenus show at the scale of the menu they open from.
    double contentScale() const { return mContentScale; }
    void setContentScale(double scale) {
        if (scale > 0) mContentScale = scale;
    }

    bool isOpen() const { return mOpen; }
    void setOnOpen(std::function<void(Menu&)> hook) { mOnOpen = std::move(hook); }
    void setOnClose(std::function<void(Menu&)> hook) { mOnClose = std::move(hook); }

    // Called by the window server as it shows and takes the menu away.
    void markOpened();
    void markClosed();

private:
    std::string mTitle;
    std::vector<std::shared_ptr<MenuItem>> mItems;
    bool mOpen = false;
    double mContentScale = 1;
    std::function<void(Menu&)> mOnOpen;
    std::function<void(Menu&)> mOnClose;
};

} // namespace tessaly::platform
