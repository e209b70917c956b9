#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class DBusConnection;
class Menu;

// A menu of ours exported over the com.canonical.dbusmenu interface, as trays that draw a status
// item's menu themselves ask for (its object is the item's `Menu` property). The menu is made by
// `provider` each time the tray reads the whole layout, so it is current; items are numbered in
// the order they show (0 is the menu itself). A click on an item runs it on the main loop's next
// turn. Main thread only.
class DBusMenu {
public:
    using Provider = std::function<std::shared_ptr<Menu>()>;
    // Null when the object cannot be added to the connection.
    static std::unique_ptr<DBusMenu> make(std::shared_ptr<DBusConnection> connection, std::string path,
                                          Provider provider);
    struct Impl;
    explicit DBusMenu(std::unique_ptr<Impl> impl);
    ~DBusMenu();

    const std::string& path() const;

private:
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
