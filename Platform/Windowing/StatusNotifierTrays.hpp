#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

class Bitmap;
class DBusConnection;
class Log;
class MainLoop;
class StatusItem;
class StatusNotifierItem;
class WindowServer;
class WindowServerCore;

// The status items of a window server shown as StatusNotifierItems on the session bus, each with
// the frame around the last click on its icon. The server hands clicks on an icon (with the
// click's root pixel position) to its own handler, which knows where the icon stands. Main thread
// only.
class StatusNotifierTrays {
public:
    using ClickHandler = std::function<void(StatusItem& item, int x, int y, bool right)>;

    StatusNotifierTrays();
    ~StatusNotifierTrays();
    StatusNotifierTrays(const StatusNotifierTrays&) = delete;
    StatusNotifierTrays& operator=(const StatusNotifierTrays&) = delete;

    // Shows `item` on the panel, opening the session bus on the first call (and noting on `log`
    // when there is none). A click on the icon calls `onClick` with the item; a menu request
    // calls it as a right click.
    void add(MainLoop& loop, const Log& log, const std::shared_ptr<StatusItem>& item, ClickHandler onClick);
    // Makes the icons and states the panel shows follow the items' buttons, and forgets items
    // that are gone.
    void refresh();
    // Whether no panel shows `item`: there is no session bus, or no watcher took it. False while
    // the watcher's answer is awaited.
    bool lacksPanel(const StatusItem& item) const;
    // Called (on the main loop) whenever a watcher takes or drops an item, or refuses it.
    void setOnPanelChange(std::function<void()> handler) { mOnPanelChange = std::move(handler); }
    // The frame around the last click on `item`'s icon, global bottom-left; none before one.
    std::optional<Rect> frame(const StatusItem& item) const;
    void setFrame(const StatusItem& item, Rect frame);
    // A click on `item`'s icon at `at` (global), whose frame the server found: its menu pops up
    // from `server` beside the frame, else its button's action runs through `core` as a mouse
    // up of the side clicked (when the button acts on that).
    void click(StatusItem& item, Rect frame, Point at, bool right, double now, WindowServer& server,
               WindowServerCore& core);

private:
    struct Tray {
        std::weak_ptr<StatusItem> item;
        std::shared_ptr<StatusNotifierItem> notifier;
        const Bitmap* shownImage = nullptr;
        std::string shownIconName;
        bool shownVisible = true;
        std::optional<Rect> frame;
    };
    std::shared_ptr<DBusConnection> mSessionBus;
    bool mSessionBusTried = false;
    std::vector<Tray> mTrays;
    int mNextTray = 1;
    std::function<void()> mOnPanelChange;
};

} // namespace tessaly::platform
