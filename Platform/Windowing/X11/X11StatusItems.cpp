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
    scheduleSync();
    return item;
}

void X11WindowServer::trayClicked(StatusItem& item, int x, int y, bool right) {
    auto& impl = *mImpl;
    const Point at = impl.globalFromRoot(x, y);
    constexpr double kSide = 24;
    // The item's frame: across the panel that holds it where there is one, else around the click.
    Rect frame{at.x - kSide / 2, at.y - kSide / 2, kSide, kSide};
    if (const auto box = X11Desktop::trayItemAt(impl.display, impl.root, x, y, int(kSide * impl.scale))) {
        const Point topLeft = impl.globalFromRoot(box->x, box->y);
        frame = {topLeft.x, topLeft.y - box->height / impl.scale, box->width / impl.scale, box->height / impl.scale};
    }
    impl.trays.click(item, frame, at, right, mLoop->now(), *this, mCore);
}

Rect X11WindowServer::statusItemFrame(const StatusItem& item) const {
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
        popUpMenu(item.menu(), statusItemFrame(item).origin());
        return;
    }
    if (button->action()) {
        const auto keep = item.shared_from_this();
        const auto action = button->action();
        action(*button);
    }
}

// The menu as windows of ours, its top-left corner at `global` (kept on the screen), holding the
// pointer until an item is picked or the menu is dismissed (a click outside every open menu,
// Escape). Pointing at an item with a submenu opens it beside the item.
void X11WindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point global) {
    auto& impl = *mImpl;
    if (!menu || impl.menuWindow || impl.monitors.empty()) return;
    const auto keep = menu;
    MenuChain chain(shared_from_this(), impl.scale, x11::log());
    if (!chain.open(menu, global)) return;
    auto window = chain.firstWindow();
    std::shared_ptr<MenuItem> picked;
    bool done = false;
    // The pointer is held by the first window: every pointer event comes to it, wherever it is.
    window->setEventHandler([&](const Event& event) {
        if (!done) done = chain.handle(event, picked);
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
    XGrabKeyboard(impl.display, xid, False, GrabModeAsync, GrabModeAsync, CurrentTime);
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
