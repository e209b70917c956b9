/*
 * Shows status items as icons on the session bus and carries clicks on them back. Adding an item
 * makes a tray whose handlers pass clicks to the caller's handler; once the icon's frame is known,
 * the click method opens the item's menu or runs its button's action. Trays refer to items weakly,
 * so they do not keep them alive. The setters of an item and its button only store values, so
 * refresh has to run before a change reaches the panel.
 */
#include "Platform/Windowing/StatusNotifierTrays.hpp"

#include "Platform/Foundation/DBusConnection.hpp"
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/Event.hpp"
#include "Platform/Windowing/StatusItem.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WindowServerCore.hpp"
#include "Platform/Windowing/X11/StatusNotifierItem.hpp"

#include <utility>

namespace tessaly::platform {

StatusNotifierTrays::StatusNotifierTrays() = default;
StatusNotifierTrays::~StatusNotifierTrays() = default;

void StatusNotifierTrays::add(MainLoop& loop, const Log& log, const std::shared_ptr<StatusItem>& item,
                              ClickHandler onClick) {
    // The flag, rather than the pointer, records the attempt, so a missing bus is tried and logged
    // once and not again for each item.
    if (!mSessionBusTried) {
        mSessionBusTried = true;
        mSessionBus = DBusConnection::open(loop, DBusConnection::Bus::session);
        if (!mSessionBus) log.notice("no session bus: status items are not shown");
    }
    // The handlers hold the item weakly: a strong pointer in them would keep it from expiring, and
    // refresh would not drop its tray.
    std::weak_ptr<StatusItem> weakItem = item;
    auto click = [onClick = std::move(onClick), weakItem](int x, int y, bool right) {
        if (const auto target = weakItem.lock()) onClick(*target, x, y, right);
    };
    StatusNotifierItem::Handlers handlers{
        .onActivate = [click](int x, int y) { click(x, y, false); },
        .onSecondaryActivate = {},
        .onContextMenu = [click](int x, int y) { click(x, y, true); },
        .menu = [weakItem]() -> std::shared_ptr<Menu> {
            const auto target = weakItem.lock();
            if (!target) return nullptr;
            // An exported menu wins over the item's own and is built anew on each request.
            return target->exportedMenu() ? target->exportedMenu()() : target->menu();
        },
        .onRegistrationChange = [this] {
            if (mOnPanelChange) mOnPanelChange();
        },
    };
    Tray tray;
    tray.item = item;
    // Numbers start at 1 and are not reused when a tray is dropped. The tray is kept even with a
    // null notifier, which refresh and lacksPanel check for.
    tray.notifier = StatusNotifierItem::make(mSessionBus, mNextTray++, "tessaly", std::move(handlers));
    mTrays.push_back(std::move(tray));
}

void StatusNotifierTrays::refresh() {
    std::erase_if(mTrays, [](const Tray& tray) { return tray.item.expired(); });
    for (auto& tray : mTrays) {
        const auto item = tray.item.lock();
        if (!tray.notifier || !item) continue;
        const auto* button = item->button();
        const Bitmap* image = button && button->image() ? button->image().get() : nullptr;
        // Each shown value is compared with the last one sent, so an unchanged item sends nothing
        // to the notifier.
        if (image != tray.shownImage) {
            tray.shownImage = image;
            Bitmap icon = image ? *image : Bitmap(22, 22);
            if (image && button->imageIsTemplate()) icon = StatusNotifierItem::panelTemplate(icon);
            tray.notifier->setIcon(icon);
            if (button) tray.notifier->setToolTip(button->toolTip());
        }
        if (item->iconName() != tray.shownIconName) {
            tray.shownIconName = item->iconName();
            tray.notifier->setIconName(item->iconName(), item->iconThemeFolder());
        }
        if (item->isVisible() != tray.shownVisible) {
            tray.shownVisible = item->isVisible();
            tray.notifier->setVisible(tray.shownVisible);
        }
    }
}

bool StatusNotifierTrays::lacksPanel(const StatusItem& item) const {
    for (const auto& tray : mTrays)
        if (tray.item.lock().get() == &item)
            return !tray.notifier || (!tray.notifier->isRegistered() && !tray.notifier->isAskingWatcher());
    return true;
}

std::optional<Rect> StatusNotifierTrays::frame(const StatusItem& item) const {
    for (const auto& tray : mTrays)
        if (tray.item.lock().get() == &item && tray.frame) return tray.frame;
    return std::nullopt;
}

void StatusNotifierTrays::setFrame(const StatusItem& item, Rect frame) {
    for (auto& tray : mTrays)
        if (tray.item.lock().get() == &item) tray.frame = frame;
}

void StatusNotifierTrays::click(StatusItem& item, Rect frame, Point at, bool right, double now, WindowServer& server,
                                WindowServerCore& core) {
    // The frame is stored before any early return, so it is known even when the click does nothing
    // else.
    setFrame(item, frame);
    auto* button = item.button();
    if (!button) return;
    // Holds the item through the menu or action, which may release the last other reference to it.
    const auto keep = item.shared_from_this();
    // With a menu, left and right clicks alike drop it down, whatever the button's event mask
    // says.
    if (item.menu()) {
        server.popUpMenuBeside(item.menu(), frame);
        return;
    }
    const auto type = right ? EventType::rightMouseUp : EventType::leftMouseUp;
    if (!(button->sendActionOn() & EventMask::of(type)) || !button->action()) return;
    Event event;
    event.type = type;
    event.timestamp = now;
    event.globalLocation = event.locationInWindow = at;
    event.clickCount = 1;
    // A copy is run, so an action that sets a new action on its button does not destroy the
    // function being executed.
    const auto action = button->action();
    core.handle(event, [&] { action(*button); });
}

} // namespace tessaly::platform
