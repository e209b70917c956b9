#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Windowing/MenuChain.hpp"

namespace tessaly::platform {

// ---- Status items and menus ---------------------------------------------------------------------

std::shared_ptr<StatusItem> X11WindowServer::makeStatusItem(double length) {
    auto item = StatusItem::make(weak_from_this(), length);
    mStatusItems.push_back(item);
    std::weak_ptr<X11WindowServer> weak = std::static_pointer_cast<X11WindowServer>(shared_from_this());
    // A program that lives in the tray may open no window: its icon is what shows then, so a
    // launcher's busy cursor stops a moment later all the same.
    mLoop->after(2.0, [weak] {
        if (auto self = weak.lock()) self->completeStartup();
    });
    mImpl->trays.add(*mLoop, x11::log(), item, [weak](StatusItem& target, int x, int y, bool right) {
        if (auto self = weak.lock()) self->trayClicked(target, x, y, right);
    });
    // Where no panel shows StatusNotifierItems, the item docks in the desktop's XEmbed tray.
    mImpl->trays.setOnPanelChange([weak] {
        if (auto self = weak.lock()) self->scheduleSync();
    });
    std::weak_ptr<StatusItem> weakItem = item;
    constexpr double kSide = 22;
    auto icon = std::make_unique<XEmbedTrayIcon>(
        mImpl->display, mImpl->screenNumber, int(std::lround(kSide * mImpl->scale)),
        [weak, weakItem](X11Desktop::PixelBox box, int x, int y, bool right) {
            // At the loop's next turn, outside the event pump: a menu runs the loop until it closes.
            if (const auto server = weak.lock())
                server->mLoop->async([weak, weakItem, box, x, y, right] {
                    const auto self = weak.lock();
                    const auto target = weakItem.lock();
                    if (!self || !target) return;
                    auto& impl = *self->mImpl;
                    impl.trays.click(*target, impl.globalFromRoot(box), impl.globalFromRoot(x, y), right,
                                     self->mLoop->now(), *self, self->mCore);
                });
        });
    icon->setTitle("tessaly");
    mImpl->embeddedIcons.push_back({.item = item, .icon = std::move(icon)});
    scheduleSync();
    return item;
}

void X11WindowServer::Impl::refreshEmbeddedIcons() {
    std::erase_if(embeddedIcons, [](const EmbeddedIcon& embedded) { return embedded.item.expired(); });
    for (auto& embedded : embeddedIcons) {
        const auto item = embedded.item.lock();
        const auto* button = item->button();
        const Bitmap* image = button && button->image() ? button->image().get() : nullptr;
        if (image != embedded.shownImage) {
            embedded.shownImage = image;
            // A template image is drawn light with a dark edge: the tray's colour is unknown.
            Bitmap picture = image ? *image : Bitmap(22, 22);
            if (image && button->imageIsTemplate()) picture = StatusNotifierItem::panelTemplate(picture);
            embedded.icon->setImage(picture);
            if (button && !button->toolTip().empty()) embedded.icon->setTitle(button->toolTip());
        }
        embedded.icon->setWanted(item->isVisible() && trays.lacksPanel(*item));
    }
}

bool X11WindowServer::Impl::handleEmbeddedIconEvent(const XEvent& event) {
    bool taken = false;
    for (auto& embedded : embeddedIcons) taken = embedded.icon->handle(event) || taken;
    return taken;
}

void X11WindowServer::trayClicked(StatusItem& item, int x, int y, bool right) {
    auto& impl = *mImpl;
    const Point at = impl.globalFromRoot(x, y);
    constexpr double kSide = 24;
    // The item's frame: across the panel that holds it where there is one, else around the click.
    Rect frame{at.x - kSide / 2, at.y - kSide / 2, kSide, kSide};
    if (const auto box = X11Desktop::trayItemAt(impl.display, impl.root, x, y, int(kSide * impl.scale)))
        frame = impl.globalFromRoot(*box);
    impl.trays.click(item, frame, at, right, mLoop->now(), *this, mCore);
}

Rect X11WindowServer::statusItemFrame(const StatusItem& item) const {
    const auto& impl = *mImpl;
    for (const auto& embedded : impl.embeddedIcons)
        if (embedded.item.lock().get() == &item)
            if (const auto box = embedded.icon->box()) return impl.globalFromRoot(*box);
    if (const auto frame = mImpl->trays.frame(item)) return *frame;
    if (mImpl->monitors.empty()) return {};
    // Before the first click the panel's place is unknown: the primary screen's top-right corner.
    const auto& primary = mImpl->monitors.front().screen.frame;
    constexpr double kSide = 24;
    double right = primary.maxX();
    for (const auto& other : mStatusItems) {
        if (!other->isVisible()) continue;
        right -= kSide;
        if (other.get() == &item) break;
    }
    return {right, primary.maxY() - kSide, kSide, kSide};
}

void X11WindowServer::statusItemClicked(StatusItem& item) {
    auto* button = item.button();
    if (!button) return;
    if (item.menu()) {
        popUpMenuBeside(item.menu(), statusItemFrame(item));
        return;
    }
    if (button->action()) {
        const auto keep = item.shared_from_this();
        const auto action = button->action();
        action(*button);
    }
}

void X11WindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point global) {
    popUpMenuBeside(menu, {global.x, global.y, 0, 0});
}

// The menu as windows of ours beside `anchor` (on the screen, never over the anchor), holding the
// pointer until an item is picked or the menu is dismissed (a click outside every open menu,
// Escape). Pointing at an item with a submenu opens it beside the item. A press on the anchor
// (the icon the menu came from) closes the menu when it is released, and the release stays the
// menu's: the icon, which acts on releases, does not open anything again.
void X11WindowServer::popUpMenuBeside(const std::shared_ptr<Menu>& menu, Rect anchor) {
    auto& impl = *mImpl;
    if (!menu || impl.menuWindow || impl.monitors.empty()) return;
    const auto keep = menu;
    MenuChain chain(shared_from_this(), impl.scale, x11::log());
    if (!chain.openBeside(menu, anchor)) return;
    auto window = chain.firstWindow();
    std::shared_ptr<MenuItem> picked;
    bool done = false;
    bool closingOnRelease = false;
    const auto onAnchor = [anchor](Point at) {
        return !anchor.isEmpty() && at.x >= anchor.minX() && at.x < anchor.maxX() && at.y > anchor.minY() &&
               at.y <= anchor.maxY();
    };
    // The pointer is held by the first window: every pointer event comes to it, wherever it is.
    window->setEventHandler([&](const Event& event) {
        if (done) return;
        const bool press = event.type == EventType::leftMouseDown || event.type == EventType::rightMouseDown ||
                           event.type == EventType::otherMouseDown;
        const bool release = event.type == EventType::leftMouseUp || event.type == EventType::rightMouseUp ||
                             event.type == EventType::otherMouseUp;
        if (closingOnRelease) {
            done = release;
            return;
        }
        if (press && !chain.contains(event.globalLocation) && onAnchor(event.globalLocation)) {
            closingOnRelease = true;
            return;
        }
        done = chain.handle(event, picked);
    });
    impl.menuWindow = window;
    processPendingEvents();
    const ::Window xid = ::Window(window->windowNumber());
    bool grabbed = false;
    for (int attempt = 0; attempt < 20 && !grabbed; ++attempt) {
        grabbed = XGrabPointer(impl.display, xid, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                               GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        // Waits without runFor, which would take back a stop asked for meanwhile.
        if (!grabbed) mLoop->runUntil([] { return false; }, 0.01);
    }
    // Without the pointer a click elsewhere would never close the menu: it is not shown then.
    if (!grabbed) {
        x11::log().notice("the pointer is held by another program: the menu closes at once");
        done = true;
    }
    // The keyboard too may be held a moment by another program (a bar, the window manager): the
    // menu retries as for the pointer, and without it still works by the pointer.
    bool keyboard = false;
    for (int attempt = 0; grabbed && attempt < 20 && !keyboard; ++attempt) {
        keyboard = XGrabKeyboard(impl.display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (!keyboard) mLoop->runUntil([] { return false; }, 0.01);
    }
    if (grabbed && !keyboard) x11::log().notice("the keyboard is held by another program: the menu takes no keys");
    XFlush(impl.display);
    std::weak_ptr<Window> weakWindow = window;
    // A stop of the main loop (the application ending on a signal) closes the menu at once and
    // picks nothing.
    const auto over = [&] { return done || mLoop->isStopRequested(); };
    while (!over() && window->isVisible() && !weakWindow.expired()) mLoop->runUntil(over, 1.0);
    if (mLoop->isStopRequested()) picked.reset();
    XUngrabPointer(impl.display, CurrentTime);
    XUngrabKeyboard(impl.display, CurrentTime);
    chain.closeFrom(0);
    impl.menuWindow.reset();
    window.reset();
    scheduleSync();
    if (picked) picked->perform();
}

} // namespace tessaly::platform
