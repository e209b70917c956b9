#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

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

namespace {

// Whether a global bottom-left point lies on a window's frame, counting the pixel rows from the
// frame's top: the top row of pixels is at the frame's maximum y.
bool onFrame(const Rect& frame, Point global) {
    return global.x >= frame.minX() && global.x < frame.maxX() && global.y > frame.minY() &&
           global.y <= frame.maxY();
}

// The windows of an open menu and of its open submenus, the menu first. The item under the
// pointer is lit; a submenu stands beside the row of its item, on the other side of its menu
// when it would leave the screen there, and moved up when it would reach below the screen.
class MenuChain {
public:
    MenuChain(std::shared_ptr<WindowServer> server, double scale) : mServer(std::move(server)), mScale(scale) {}
    ~MenuChain() { closeFrom(0); }
    MenuChain(const MenuChain&) = delete;
    MenuChain& operator=(const MenuChain&) = delete;

    // Shows the menu with its top-left corner at a global point, kept on the screen there; false
    // when it cannot be drawn.
    bool open(const std::shared_ptr<Menu>& menu, Point topLeft) {
        const auto size = measure(*menu);
        if (!size) return false;
        const Rect screen = screenAt(topLeft);
        Rect frame{topLeft.x, topLeft.y - size->height, size->width, size->height};
        frame.x = std::clamp(frame.x, screen.minX(), std::max(screen.minX(), screen.maxX() - frame.width));
        frame.y = std::clamp(frame.y, screen.minY(), std::max(screen.minY(), screen.maxY() - frame.height));
        return show(menu, frame, true);
    }
    std::shared_ptr<Window> firstWindow() const { return mLevels.empty() ? nullptr : mLevels.front().window; }
    bool contains(Point global) const { return levelAt(global).has_value(); }

    // The pointer is at a global point: the item there is lit, and moving onto an item opens its
    // submenu and closes the submenus of other items.
    void pointerAt(Point global) {
        if (mLevels.empty()) return;
        const auto index = levelAt(global);
        if (!index) {
            // Off every menu: only the innermost one lets go of its lit item.
            light(mLevels.size() - 1, nullptr);
            return;
        }
        auto item = MenuRenderer::itemAt(*mLevels[*index].menu, mLevels[*index].frame.maxY() - global.y);
        if (!item) {
            if (!mLevels[*index].opened) light(*index, nullptr);
            return;
        }
        if (item == mLevels[*index].opened) {
            light(*index, item);
            return;
        }
        closeFrom(*index + 1);
        light(*index, item);
        if (item->hasSubmenu() && item->isEnabled()) openSubmenu(*index, item);
    }

    // The item a click at a global point picks: an enabled item without a submenu; null
    // elsewhere.
    std::shared_ptr<MenuItem> pickableAt(Point global) const {
        const auto index = levelAt(global);
        if (!index) return nullptr;
        auto item = MenuRenderer::itemAt(*mLevels[*index].menu, mLevels[*index].frame.maxY() - global.y);
        if (!item || !item->isEnabled() || item->hasSubmenu()) return nullptr;
        return item;
    }

    // Takes every window away, innermost first, and marks the menus closed.
    void closeFrom(std::size_t index) {
        while (mLevels.size() > index) {
            auto level = std::move(mLevels.back());
            mLevels.pop_back();
            level.window->setEventHandler({});
            level.window->close();
            level.menu->markClosed();
        }
        if (index > 0 && index <= mLevels.size()) mLevels[index - 1].opened.reset();
    }

private:
    struct Level {
        std::shared_ptr<Menu> menu;
        std::shared_ptr<Window> window;
        std::shared_ptr<Layer> layer;
        Rect frame;
        std::shared_ptr<MenuItem> lit;
        std::shared_ptr<MenuItem> opened; // the item whose submenu is the next level
    };

    static std::optional<Size> measure(const Menu& menu) {
        try {
            return MenuRenderer::menuSize(menu);
        } catch (const std::exception& error) {
            x11::log().error(std::string("the menu cannot be drawn: ") + error.what());
            return std::nullopt;
        }
    }
    std::optional<Bitmap> draw(const Menu& menu, const MenuItem* lit) const {
        try {
            return MenuRenderer::renderMenu(menu, mScale, Appearance::aqua, lit);
        } catch (const std::exception& error) {
            x11::log().error(std::string("the menu cannot be drawn: ") + error.what());
            return std::nullopt;
        }
    }

    // The work area (the visible frame, without the desktop's panels) of the screen that holds a
    // global point; the primary one's when none does. Menus stay inside it.
    Rect screenAt(Point global) const {
        const auto screens = mServer->screens();
        for (const auto& screen : screens)
            if (onFrame(screen.frame, global)) return screen.visibleFrame;
        return screens.empty() ? Rect{} : screens.front().visibleFrame;
    }

    std::optional<std::size_t> levelAt(Point global) const {
        for (std::size_t i = mLevels.size(); i-- > 0;)
            if (onFrame(mLevels[i].frame, global)) return i;
        return std::nullopt;
    }

    bool show(const std::shared_ptr<Menu>& menu, Rect frame, bool key) {
        auto picture = draw(*menu, nullptr);
        if (!picture) return false;
        auto window = std::make_shared<Window>(mServer, frame);
        window->setOpaque(false);
        window->setBackgroundColor(Color::clear());
        window->setLevel(WindowLevel::kPopUpMenu);
        window->setReleasedWhenClosed(true);
        // Items light up under the pointer.
        window->setAcceptsMouseMovedEvents(true);
        auto layer = Layer::make(mServer->animationContext());
        layer->setAnimatesByDefault(false);
        layer->setFrame({0, 0, frame.width, frame.height});
        layer->setContentsScale(mScale);
        layer->setContents(std::move(*picture));
        window->contentLayer()->addSublayer(layer);
        mLevels.push_back({.menu = menu, .window = window, .layer = layer, .frame = frame, .lit = {}, .opened = {}});
        menu->markOpened();
        if (key)
            window->makeKeyAndOrderFront();
        else
            window->orderFrontRegardless();
        return true;
    }

    void light(std::size_t index, const std::shared_ptr<MenuItem>& item) {
        auto& level = mLevels[index];
        if (level.lit == item) return;
        level.lit = item;
        if (auto picture = draw(*level.menu, item.get())) level.layer->setContents(std::move(*picture));
    }

    void openSubmenu(std::size_t index, const std::shared_ptr<MenuItem>& item) {
        const auto& submenu = item->submenu();
        // A menu shows once: a submenu that holds one of its own menus goes no deeper.
        for (const auto& level : mLevels)
            if (level.menu == submenu) return;
        const Rect parent = mLevels[index].frame;
        const auto top = MenuRenderer::rowTop(*mLevels[index].menu, *item);
        const auto size = measure(*submenu);
        if (!top || !size) return;
        // Its first row level with the item's row, on the screen that holds that row.
        const Rect screen = screenAt({parent.midX(), parent.maxY() - *top - MenuRenderer::kRowHeight / 2});
        Rect frame{parent.maxX(), parent.maxY() - *top + MenuRenderer::kMenuPadding - size->height, size->width,
                   size->height};
        if (frame.maxX() > screen.maxX()) frame.x = parent.minX() - frame.width;
        frame.x = std::clamp(frame.x, screen.minX(), std::max(screen.minX(), screen.maxX() - frame.width));
        if (frame.minY() < screen.minY()) frame.y = screen.minY();
        if (frame.maxY() > screen.maxY()) frame.y = screen.maxY() - frame.height;
        if (show(submenu, frame, false)) mLevels[index].opened = item;
    }

    std::shared_ptr<WindowServer> mServer;
    double mScale;
    std::vector<Level> mLevels;
};

} // namespace

// The menu as windows of ours, its top-left corner at `global` (kept on the screen), holding the
// pointer until an item is picked or the menu is dismissed (a click outside every open menu,
// Escape). Pointing at an item with a submenu opens it beside the item.
void X11WindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point global) {
    auto& impl = *mImpl;
    if (!menu || impl.menuWindow || impl.monitors.empty()) return;
    const auto keep = menu;
    MenuChain chain(shared_from_this(), impl.scale);
    if (!chain.open(menu, global)) return;
    auto window = chain.firstWindow();
    std::shared_ptr<MenuItem> picked;
    bool done = false;
    // The pointer is held by the first window: every pointer event comes to it, wherever it is.
    window->setEventHandler([&](const Event& event) {
        if (done) return;
        switch (event.type) {
        case EventType::keyDown:
            if (event.charactersIgnoringModifiers == "\x1b") done = true; // Escape
            break;
        case EventType::mouseMoved:
        case EventType::leftMouseDragged:
        case EventType::rightMouseDragged:
            chain.pointerAt(event.globalLocation);
            break;
        case EventType::leftMouseDown:
        case EventType::rightMouseDown:
            if (!chain.contains(event.globalLocation)) done = true;
            else chain.pointerAt(event.globalLocation);
            break;
        case EventType::leftMouseUp:
        case EventType::rightMouseUp:
            if (!chain.contains(event.globalLocation)) {
                done = true;
            } else if (auto item = chain.pickableAt(event.globalLocation)) {
                picked = std::move(item);
                done = true;
            }
            break;
        default: break;
        }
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
