#pragma once

#include "Platform/Graphics/Bitmap.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class DBusConnection;
class Menu;

// A tray icon on Linux desktops: an org.kde.StatusNotifierItem object on the session bus,
// registered with the desktop's StatusNotifierWatcher (again whenever a watcher appears). The
// panel asks for the icon, title and tool tip as it shows the item, and calls back when it is
// clicked: `onActivate` for a primary click, `onContextMenu` for a menu request, both with the
// click's root pixel position. With a `menu` handler the item also exports that menu (its `Menu`
// object, "/MenuBar"), which trays that draw menus themselves show instead of asking for ours.
// Main thread only.
class StatusNotifierItem : public std::enable_shared_from_this<StatusNotifierItem> {
public:
    struct Handlers {
        std::function<void(int x, int y)> onActivate;
        std::function<void(int x, int y)> onSecondaryActivate;
        std::function<void(int x, int y)> onContextMenu;
        std::function<std::shared_ptr<Menu>()> menu;
        // The watcher took the item, refused it, or went away (see isRegistered, isAskingWatcher).
        std::function<void()> onRegistrationChange;
    };

    // A template image (only its alpha counts) as a picture that reads on light and dark panels
    // alike: the glyph light, ringed by a dark edge. Premultiplied.
    static Bitmap panelTemplate(const Bitmap& image);

    // The item of this process numbered `number` on `connection`'s bus; null when its name or
    // object cannot be made.
    static std::shared_ptr<StatusNotifierItem> make(std::shared_ptr<DBusConnection> connection, int number,
                                                    std::string title, Handlers handlers);
    struct Impl;
    explicit StatusNotifierItem(std::unique_ptr<Impl> impl);
    ~StatusNotifierItem();

    // "org.kde.StatusNotifierItem-<pid>-<number>".
    const std::string& serviceName() const;
    // Whether a watcher took the item (panels then show it).
    bool isRegistered() const;
    // Whether the item waits for a watcher's answer (neither taken nor refused yet).
    bool isAskingWatcher() const;

    // The icon (premultiplied BGRA), announced to the panel when it changes.
    void setIcon(const Bitmap& icon);
    // The icon by name in an icon-theme folder, which panels prefer to the picture (recolouring
    // a symbolic one); empty for the picture alone.
    void setIconName(const std::string& name, const std::string& themeFolder);
    void setToolTip(const std::string& text);
    // Shown ("Active") or hidden ("Passive").
    void setVisible(bool visible);
    // Offers the item to the desktop's watcher (again); done when made and whenever a watcher
    // appears on the bus.
    void registerWithWatcher();

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
