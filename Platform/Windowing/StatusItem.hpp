#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class Menu;
class WindowServer;
class StatusItem;

// The clickable part of a status item in the menu bar. Its action runs, with the button, on the
// mouse events in `sendActionOn` (EventMask bits; left mouse-up by default). While the item has a
// menu, a click drops the menu down instead of running the action.
class StatusBarButton {
public:
    using Action = std::function<void(StatusBarButton&)>;

    const std::shared_ptr<const Bitmap>& image() const { return mImage; }
    void setImage(std::shared_ptr<const Bitmap> image) { mImage = std::move(image); }
    // Draw the image as a template: only its alpha counts, tinted for the menu bar.
    bool imageIsTemplate() const { return mTemplate; }
    void setImageIsTemplate(bool isTemplate) { mTemplate = isTemplate; }
    const std::string& toolTip() const { return mToolTip; }
    void setToolTip(std::string toolTip) { mToolTip = std::move(toolTip); }
    const Action& action() const { return mAction; }
    void setAction(Action action) { mAction = std::move(action); }
    std::uint64_t sendActionOn() const { return mSendActionOn; }
    void setSendActionOn(std::uint64_t eventMask) { mSendActionOn = eventMask; }
    bool isHighlighted() const { return mHighlighted; }

    // Acts as a left click: drops the item's menu down (returning once it has been picked from
    // or dismissed) or, without a menu, runs the action.
    void performClick();

private:
    friend class StatusItem;
    friend class WindowServer;
    std::weak_ptr<StatusItem> mItem;
    std::shared_ptr<const Bitmap> mImage;
    bool mTemplate = false;
    std::string mToolTip;
    Action mAction;
    std::uint64_t mSendActionOn;
    bool mHighlighted = false;

public:
    StatusBarButton();
};

// An item in the menu bar, made by the window server. Its frame is in global bottom-left
// coordinates on the primary screen's menu bar. Main thread only.
class StatusItem : public std::enable_shared_from_this<StatusItem> {
public:
    static constexpr double kVariableLength = -1;
    static constexpr double kSquareLength = -2;

    StatusItem(std::weak_ptr<WindowServer> server, double length);
    static std::shared_ptr<StatusItem> make(std::weak_ptr<WindowServer> server, double length);

    double length() const { return mLength; }
    void setLength(double length) { mLength = length; }
    // The button; null for an item made without one.
    StatusBarButton* button() { return mButton.get(); }
    const StatusBarButton* button() const { return mButton.get(); }
    const std::shared_ptr<Menu>& menu() const { return mMenu; }
    void setMenu(std::shared_ptr<Menu> menu) { mMenu = std::move(menu); }
    // The menu a desktop draws itself when asked for the item's menu (desktops whose trays show
    // exported menus): made each time it is asked for, so it is current. Clicks on the item keep
    // going to the button.
    using MenuProvider = std::function<std::shared_ptr<Menu>()>;
    const MenuProvider& exportedMenu() const { return mExportedMenu; }
    void setExportedMenu(MenuProvider provider) { mExportedMenu = std::move(provider); }
    // An icon by name in an icon-theme folder ("tessaly-symbolic" in a folder holding
    // "tessaly-symbolic.svg"), which desktops that draw the icon themselves prefer, recolouring
    // a symbolic one for their panel; the button's image stays the picture for the others.
    const std::string& iconName() const { return mIconName; }
    const std::string& iconThemeFolder() const { return mIconThemeFolder; }
    void setIconName(std::string name, std::string themeFolder) {
        mIconName = std::move(name);
        mIconThemeFolder = std::move(themeFolder);
    }
    bool isVisible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }
    Rect frame() const;
    std::shared_ptr<WindowServer> server() const { return mServer.lock(); }

    // Removes the button (an item without one shows nothing and drops down no menu).
    void removeButton() { mButton.reset(); }

private:
    friend class StatusBarButton;
    std::weak_ptr<WindowServer> mServer;
    double mLength;
    std::unique_ptr<StatusBarButton> mButton;
    std::shared_ptr<Menu> mMenu;
    MenuProvider mExportedMenu;
    std::string mIconName;
    std::string mIconThemeFolder;
    bool mVisible = true;
};

} // namespace tessaly::platform
