// Menus on the Wayland desktop, and the other windows whose role is not read from their level
// alone. A menu opened from a surface of ours (a context menu in a toplevel, a menu of the status
// panel) is an xdg_popup of that surface, placed by an xdg_positioner and holding the seat
// through the popup's grab: the compositor keeps it on the screen and dismisses it when the user
// clicks on another program's window. A menu with no such surface (the status item's, opened by a
// click in a panel of another program) is a TOP-layer surface that takes the keyboard, with a
// transparent TOP-layer surface over each output below it that catches the clicks elsewhere.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include "Platform/Windowing/Menu.hpp"
#include "Platform/Windowing/MenuChain.hpp"
#include "Platform/Windowing/MenuItem.hpp"
#include "Platform/Windowing/WindowLevel.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

namespace {

using Impl = WaylandWindowServer::Impl;
using wayland::Role;

bool coversAnOutput(const Impl& impl, const Window& window) {
    const Rect frame = window.frame();
    for (const auto& output : impl.outputs) {
        if (!output->done) continue;
        const Rect screen = impl.globalFrame(*output);
        if (frame.minX() <= screen.minX() && frame.minY() <= screen.minY() &&
            frame.maxX() >= screen.maxX() && frame.maxY() >= screen.maxY())
            return true;
    }
    return false;
}

std::int64_t numberOf(const Impl& impl, const Impl::Hosted& entry) {
    for (const auto& [number, hosted] : impl.hosted)
        if (&hosted == &entry) return number;
    return 0;
}

std::int64_t popupParentOf(const Impl& impl, std::int64_t number) {
    if (!impl.menu) return 0;
    for (const auto& [window, parent] : impl.menu->windows)
        if (window == number) return parent;
    return 0;
}

const xdg_surface_listener kPopupSurfaceListener{
    .configure =
        [](void* data, xdg_surface* surface, std::uint32_t serial) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            xdg_surface_ack_configure(surface, serial);
            entry.configured = true;
            entry.dirty = true;
            entry.server->scheduleSync();
        },
};

const xdg_popup_listener kPopupListener{
    .configure =
        [](void* data, xdg_popup*, std::int32_t x, std::int32_t y, std::int32_t width,
           std::int32_t height) {
            // Where the compositor put the popup, from its parent's top-left corner: the
            // window's frame follows, so the pointer over it is read where the menu shows.
            auto& entry = *static_cast<Impl::Hosted*>(data);
            auto& impl = *entry.server;
            const auto window = entry.window.lock();
            const auto parentFound = impl.hosted.find(popupParentOf(impl, numberOf(impl, entry)));
            if (!window || parentFound == impl.hosted.end()) return;
            const auto parent = parentFound->second.window.lock();
            if (!parent) return;
            const Rect above = parent->frame();
            const Rect placed{above.x + x, above.maxY() - y - height, double(width),
                              double(height)};
            if (placed != window->frame()) window->setFrame(placed);
        },
    .popup_done =
        [](void* data, xdg_popup*) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            if (entry.server->menu) entry.server->menu->dismissed = true;
        },
};

const zwlr_layer_surface_v1_listener kMenuLayerListener{
    .configure =
        [](void* data, zwlr_layer_surface_v1* surface, std::uint32_t serial, std::uint32_t,
           std::uint32_t) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            zwlr_layer_surface_v1_ack_configure(surface, serial);
            entry.configured = true;
            entry.dirty = true;
            entry.server->scheduleSync();
        },
    .closed =
        [](void* data, zwlr_layer_surface_v1*) {
            auto& entry = *static_cast<Impl::Hosted*>(data);
            if (entry.server->menu) entry.server->menu->dismissed = true;
        },
};

// A popup's place: its top-left corner from its parent's, as a point of the parent the
// positioner can anchor to (inside the parent) and the offset from there.
void position(xdg_positioner* positioner, const Rect& frame, const Rect& parent) {
    const int width = std::max(1, int(std::lround(frame.width)));
    const int height = std::max(1, int(std::lround(frame.height)));
    const int x = int(std::lround(frame.x - parent.x));
    const int y = int(std::lround(parent.maxY() - frame.maxY()));
    const int anchorX = std::clamp(x, 0, std::max(0, int(std::lround(parent.width)) - 1));
    const int anchorY = std::clamp(y, 0, std::max(0, int(std::lround(parent.height)) - 1));
    xdg_positioner_set_size(positioner, width, height);
    xdg_positioner_set_anchor_rect(positioner, anchorX, anchorY, 1, 1);
    xdg_positioner_set_anchor(positioner, XDG_POSITIONER_ANCHOR_TOP_LEFT);
    xdg_positioner_set_gravity(positioner, XDG_POSITIONER_GRAVITY_BOTTOM_RIGHT);
    xdg_positioner_set_offset(positioner, x - anchorX, y - anchorY);
    xdg_positioner_set_constraint_adjustment(positioner,
                                             XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_FLIP_Y |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_X |
                                                 XDG_POSITIONER_CONSTRAINT_ADJUSTMENT_SLIDE_Y);
}

} // namespace

std::optional<Role> Impl::specialRoleFor(const Window& window) const {
    const std::int64_t number = window.windowNumber();
    if (number > 0 && std::ranges::find(panelCatcherNumbers, number) != panelCatcherNumbers.end())
        return Role::catcher;
    if (menu && number > 0) {
        for (const auto& [shown, parent] : menu->windows)
            if (shown == number) return parent ? Role::popup : Role::menu;
        if (std::ranges::find(menu->catchers, number) != menu->catchers.end()) return Role::menu;
    }
    // A borderless window over a whole screen that takes the keyboard (the full-screen preview)
    // is a fullscreen toplevel: the compositor gives it the output and the keyboard.
    const auto style = window.styleMask();
    if (window.level() > WindowLevel::kNormal && !(style & WindowStyle::kTitled) &&
        !(style & WindowStyle::kNonactivatingPanel) && window.canBecomeKey() &&
        coversAnOutput(*this, window))
        return Role::fullscreen;
    return std::nullopt;
}

void Impl::adoptMenuWindow(std::int64_t number) {
    if (addingPanelCatchers) {
        panelCatcherNumbers.push_back(number);
        return;
    }
    if (!menu) return;
    if (menu->addingCatchers) {
        menu->catchers.push_back(number);
        return;
    }
    const auto found = hosted.find(number);
    const auto window = found == hosted.end() ? nullptr : found->second.window.lock();
    if (!window || window->level() != WindowLevel::kPopUpMenu) return;
    for (const auto& [shown, parent] : menu->windows)
        if (shown == number) return;
    // A submenu is a popup of the menu it opens from; the menu, of the surface it was asked
    // over (none: a surface of its own).
    const std::int64_t parent = menu->windows.empty() ? menu->parent
                                : menu->parent        ? menu->windows.back().first
                                                      : 0;
    menu->windows.emplace_back(number, parent);
}

void Impl::forgetMenuWindow(std::int64_t number) {
    if (!menu) return;
    std::erase_if(menu->windows, [&](const auto& shown) { return shown.first == number; });
}

void Impl::makeMenuSurface(Hosted& entry, Window& window, Role role) {
    entry.role = role;
    const auto parentFound = hosted.find(popupParentOf(*this, window.windowNumber()));
    Hosted* parent = parentFound == hosted.end() ? nullptr : &parentFound->second;
    const auto parentWindow = parent ? parent->window.lock() : nullptr;
    if (role == Role::popup && parent && parentWindow && parent->surface &&
        (parent->xdgSurface || parent->layerSurface)) {
        entry.xdgSurface = xdg_wm_base_get_xdg_surface(wmBase, entry.surface);
        xdg_surface_add_listener(entry.xdgSurface, &kPopupSurfaceListener, &entry);
        xdg_positioner* positioner = xdg_wm_base_create_positioner(wmBase);
        position(positioner, window.frame(), parentWindow->frame());
        entry.popup = xdg_surface_get_popup(
            entry.xdgSurface, parent->xdgSurface ? parent->xdgSurface : nullptr, positioner);
        if (!parent->xdgSurface) zwlr_layer_surface_v1_get_popup(parent->layerSurface, entry.popup);
        xdg_positioner_destroy(positioner);
        xdg_popup_add_listener(entry.popup, &kPopupListener, &entry);
        // The grab holds the pointer and the keyboard for the menu, as long as the press that
        // opened it is the seat's latest.
        if (seat && lastInputSerial) xdg_popup_grab(entry.popup, seat, lastInputSerial);
        entry.outputName = parent->outputName;
    } else {
        entry.role = Role::menu;
        const auto screen = window.screen();
        Output* output = screen && screen->displayID ? outputNamed(*screen->displayID) : nullptr;
        entry.outputName = output ? output->name : 0;
        entry.layerSurface = zwlr_layer_shell_v1_get_layer_surface(
            layerShell, entry.surface, output ? output->output : nullptr,
            ZWLR_LAYER_SHELL_V1_LAYER_TOP, "tessaly-menu");
        zwlr_layer_surface_v1_add_listener(entry.layerSurface, &kMenuLayerListener, &entry);
        // Placed by its frame from the output's top-left corner, the panels included; the
        // keyboard is the menu's while it is open (Escape).
        zwlr_layer_surface_v1_set_anchor(entry.layerSurface, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT);
        zwlr_layer_surface_v1_set_exclusive_zone(entry.layerSurface, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(entry.layerSurface, 1);
    }
    applyState(entry, window);
    wl_surface_commit(entry.surface);
}

void WaylandWindowServer::popUpMenu(const std::shared_ptr<Menu>& menu, Point global) {
    popUpMenuBeside(menu, {global.x, global.y, 0, 0});
}

// The menu as windows of ours beside `anchor` (never over it), holding the pointer and the
// keyboard until an item is picked or the menu is dismissed (a click outside every open menu,
// Escape, the compositor's dismissal). Pointing at an item with a submenu opens it beside the
// item.
void WaylandWindowServer::popUpMenuBeside(const std::shared_ptr<Menu>& menu, Rect anchor) {
    const Point global{anchor.minX(), anchor.minY()};
    auto& impl = *mImpl;
    const auto all = screens();
    if (!menu || impl.menu || impl.lost || all.empty()) return;
    const auto keep = menu;
    impl.menu.emplace();
    // The surface the menu is asked over: ours under the pointer or with the keyboard, when the
    // place lies on it and the seat's latest press or key (which the grab needs) was there.
    for (const std::int64_t candidate : {impl.pointerWindow, impl.keyboardWindow}) {
        const auto found = impl.hosted.find(candidate);
        if (candidate == 0 || found == impl.hosted.end() || impl.lastInputSerial == 0) continue;
        const auto& entry = found->second;
        const auto window = entry.window.lock();
        const bool canParent = entry.role == Role::toplevel || entry.role == Role::fullscreen ||
                               entry.role == Role::top || entry.role == Role::panel;
        if (window && canParent && entry.configured && window->frame().contains(global)) {
            impl.menu->parent = candidate;
            break;
        }
    }
    double scale = 1;
    for (const auto& screen : all)
        scale = std::max(scale, screen.backingScaleFactor);
    std::vector<std::shared_ptr<Window>> catchers;
    if (!impl.menu->parent) {
        impl.menu->addingCatchers = true;
        for (const auto& screen : all) {
            auto catcher = std::make_shared<Window>(shared_from_this(), screen.frame);
            catcher->setOpaque(false);
            catcher->setBackgroundColor(Color::clear());
            catcher->setLevel(WindowLevel::kPopUpMenu);
            catcher->orderFrontRegardless();
            catchers.push_back(std::move(catcher));
        }
        impl.menu->addingCatchers = false;
    }
    MenuChain chain(shared_from_this(), scale, wayland::log(),
                    impl.menu->parent ? MenuChain::Placement::asked
                                      : MenuChain::Placement::onScreen);
    std::shared_ptr<MenuItem> picked;
    if (chain.openBeside(menu, anchor)) {
        const auto window = chain.firstWindow();
        bool done = false;
        // Every event of the pointer and the keyboard comes to the first window while the menu
        // is open, wherever it happens (see pointerEvent and keyEvent).
        impl.menu->handler = window->windowNumber();
        window->setEventHandler([&](const Event& event) {
            if (!done) done = chain.handle(event, picked);
        });
        wl_display_flush(impl.display);
        const std::weak_ptr<Window> weakWindow = window;
        // A stop of the main loop (the application ending on a signal) closes the menu at once
        // and picks nothing.
        const auto over = [&] {
            return done || impl.menu->dismissed || impl.lost || mLoop->isStopRequested();
        };
        while (!over()) {
            const auto shown = weakWindow.lock();
            if (!shown || !shown->isVisible()) break;
            mLoop->runUntil(over, 1.0);
        }
        if (!done || mLoop->isStopRequested()) picked.reset();
    }
    chain.closeFrom(0);
    for (const auto& catcher : catchers)
        catcher->close();
    catchers.clear();
    impl.menu.reset();
    scheduleSync();
    if (picked) picked->perform();
}

} // namespace tessaly::platform
