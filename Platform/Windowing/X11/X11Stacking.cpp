#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

#include "Platform/Windowing/WindowOrder.hpp"

namespace tessaly::platform {

namespace {

// What the EWMH hints of a window of ours are at a level.
enum class Band { below, normal, above };
Band bandOf(std::int32_t level) {
    if (level < WindowLevel::kNormal) return Band::below;
    if (level > WindowLevel::kNormal) return Band::above;
    return Band::normal;
}

// Whether a band of our windows (level, window) stands at one end of the root's children, walked
// from that end: before any other viewable window, the levels falling when `fromTop` (rising
// otherwise).
template <class Iterator>
bool bandInPlace(Display* display, Iterator begin, Iterator end,
                 const std::vector<std::pair<std::int32_t, ::Window>>& band, bool fromTop) {
    std::size_t seen = 0;
    std::optional<std::int32_t> last;
    for (auto it = begin; it != end && seen < band.size(); ++it) {
        const auto found = std::find_if(band.begin(), band.end(), [&](const auto& entry) { return entry.second == *it; });
        if (found == band.end()) {
            XWindowAttributes attributes{};
            if (XGetWindowAttributes(display, *it, &attributes) && attributes.map_state == IsViewable &&
                attributes.c_class == InputOutput)
                return false;
            continue;
        }
        if (last && (fromTop ? found->first > *last : found->first < *last)) return false;
        last = found->first;
        ++seen;
    }
    return seen == band.size();
}

void setAtoms(Display* display, ::Window window, Atom property, const std::vector<Atom>& values) {
    XChangeProperty(display, window, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), int(values.size()));
}

} // namespace

// ---- Our windows ------------------------------------------------------------------------------

void X11WindowServer::orderWindow(Window& window, OrderPlace place, std::int64_t relativeTo, bool) {
    auto& impl = *mImpl;
    Display* display = impl.display;
    if (place == OrderPlace::out) {
        std::erase(impl.order, window.windowNumber());
        window.serverSetVisible(false);
        mCore.windowLeft(window);
        if (auto* entry = window.windowNumber() > 0 ? impl.entryFor(::Window(window.windowNumber())) : nullptr) {
            impl.giveFocusBack(*entry, mCore);
            if (entry->mapped) XUnmapWindow(display, entry->xid);
            if (entry->mapped && entry->iconic) {
                // The window manager keeps a minimised window unmapped already: it withdraws it
                // (and drops its taskbar entry) on a synthetic UnmapNotify (ICCCM 4.1.4).
                XEvent unmap{};
                unmap.xunmap.type = UnmapNotify;
                unmap.xunmap.event = impl.root;
                unmap.xunmap.window = entry->xid;
                XSendEvent(display, impl.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &unmap);
            }
            entry->iconic = false;
            entry->awaitedIconic.reset();
            // What the desktop shows there is no longer this window's picture.
            if (entry->mapped && !impl.compositing && entry->level && *entry->level <= WindowLevel::kDesktop) {
                impl.desktopPictureChanged = true;
                scheduleSync();
            }
            entry->mapped = false;
            entry->viewable = false;
            entry->exposed = false;
            XFlush(display);
        }
        window.serverSetOcclusion(false);
        return;
    }
    if (window.windowNumber() <= 0) {
        XSetWindowAttributes attributes{};
        attributes.colormap = impl.colormap;
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                                StructureNotifyMask | FocusChangeMask | PropertyChangeMask;
        int x = 0, y = 0, width = 1, height = 1;
        impl.rootFromGlobal(window.frame(), x, y, width, height);
        const ::Window xid = XCreateWindow(display, impl.root, x, y, unsigned(width), unsigned(height), 0, 32,
                                           InputOutput, impl.visual,
                                           CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
        Impl::Hosted entry;
        entry.window = window.weak_from_this();
        entry.xid = xid;
        entry.gc = XCreateGC(display, xid, 0, nullptr);
        entry.x = x, entry.y = y, entry.width = width, entry.height = height;
        // Hints every window of ours carries: no decorations, our process, our class and icon.
        // None is on every workspace: managed windows stay on the one where they open, and the
        // window manager keeps no workspace for the others.
        const long motif[5] = {2, 0, 0, 0, 0}; // decorations: none
        XChangeProperty(display, xid, impl.atoms[x11::kMotifHints], impl.atoms[x11::kMotifHints], 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(motif), 5);
        const long pid = ::getpid();
        XChangeProperty(display, xid, impl.atoms[x11::kPid], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        impl.applyIdentity(xid);
        // A titled window with see-through parts asks a compositing manager that can to blur
        // what lies behind it (an empty region: the whole window).
        if ((window.styleMask() & WindowStyle::kTitled) && !window.isOpaque())
            XChangeProperty(display, xid, impl.atoms[x11::kBlurBehind], XA_CARDINAL, 32, PropModeReplace, nullptr, 0);
        XSizeHints size{};
        size.flags = USPosition | USSize | PPosition | PSize;
        size.x = x, size.y = y, size.width = width, size.height = height;
        XSetWMNormalHints(display, xid, &size);
        XWMHints hints{};
        hints.flags = InputHint;
        hints.input = window.canBecomeKey() && !(window.styleMask() & WindowStyle::kNonactivatingPanel);
        XSetWMHints(display, xid, &hints);
        // The window manager asks before closing a window (and checks that we answer) instead
        // of cutting our connection.
        Atom protocols[] = {impl.atoms[x11::kDeleteWindow], impl.atoms[x11::kPing]};
        XSetWMProtocols(display, xid, protocols, 2);
        window.serverAssignNumber(std::int64_t(xid));
        impl.hosted.emplace(std::int64_t(xid), std::move(entry));
    }
    const std::int64_t number = window.windowNumber();
    placeInOrder(impl.order, number, place, relativeTo);
    window.serverSetVisible(true);
    auto& entry = impl.hosted[number];
    entry.dirty = true;
    // Applies level, shape and geometry before mapping, so the window manager sees the hints.
    sync();
    entry.withheld = impl.withholds(window);
    if (entry.withheld) {
        // Kept from the screen in this session; the window still counts as ordered in.
        if (entry.mapped) XUnmapWindow(display, entry.xid);
        entry.mapped = entry.viewable = entry.exposed = false;
        window.serverSetScreen(window.screen());
        XFlush(display);
        return;
    }
    if (!entry.mapped && !entry.unmanaged.value_or(true) && window.requestedManagedState() != ManagedState::normal) {
        // A window manager reads the state a window asks for as it maps the window.
        auto state = x11::cardinalProperty(display, entry.xid, impl.atoms[x11::kState], XA_ATOM);
        std::vector<Atom> atoms(state.begin(), state.end());
        if (window.requestedManagedState() == ManagedState::fullScreen)
            atoms.push_back(impl.atoms[x11::kStateFullScreen]);
        else
            atoms.insert(atoms.end(), {impl.atoms[x11::kStateMaximizedVert], impl.atoms[x11::kStateMaximizedHorz]});
        setAtoms(display, entry.xid, impl.atoms[x11::kState], atoms);
    }
    if (!entry.mapped || entry.iconic) {
        // Mapping a minimised window asks the window manager to bring it back (ICCCM 4.1.4).
        if (entry.iconic) {
            entry.awaitedIconic = false;
            entry.awaitedSerial = NextRequest(display);
        }
        XMapWindow(display, entry.xid);
        entry.mapped = true;
        entry.iconic = false;
    }
    if (bandOf(window.level()) == Band::below) {
        // Under every other program's window, and among ours there by level (the weather over
        // the sky): lowering this one alone would put it under the others.
        impl.restackBands();
    } else if (place == OrderPlace::back) {
        XLowerWindow(display, entry.xid);
    } else if ((place == OrderPlace::above || place == OrderPlace::below) && relativeTo != 0) {
        XWindowChanges changes{};
        changes.sibling = ::Window(relativeTo);
        changes.stack_mode = place == OrderPlace::above ? Above : Below;
        XConfigureWindow(display, entry.xid, CWSibling | CWStackMode, &changes);
    } else {
        XRaiseWindow(display, entry.xid);
    }
    window.serverSetScreen(window.screen());
    window.serverSetOcclusion(window.screen().has_value());
    completeStartup();
    XFlush(display);
    scheduleSync();
}

void X11WindowServer::makeKey(Window& window) {
    if (!mCore.makeKey(window)) return;
    if (auto* entry = mImpl->entryFor(::Window(window.windowNumber())); entry && entry->mapped)
        mImpl->takeFocus(*entry);
}

void X11WindowServer::Impl::takeFocus(Hosted& entry) {
    if (entry.unmanaged.value_or(false)) {
        // Asked once, when the window takes the keyboard: a window it already holds keeps what
        // it remembered (a window made key again while it shows).
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus != entry.xid && focus != None) entry.focusReturn = focus;
    }
    XSetInputFocus(display, entry.xid, RevertToParent, CurrentTime);
    XFlush(display);
}

void X11WindowServer::Impl::giveFocusBack(Hosted& entry, WindowServerCore& core) {
    const auto target = std::exchange(entry.focusReturn, std::nullopt);
    if (!target || !entry.xid || !entry.mapped) return;
    // Handed on before the window is unmapped: the X server would give it to the root, where no
    // window has it. Only while it is still this window's.
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus != entry.xid) return;
    // The press that closes it was on another application's window, which takes the keyboard.
    constexpr auto kPressJustBefore = std::chrono::milliseconds(1500);
    if (std::chrono::steady_clock::now() - otherWindowPress.came < kPressJustBefore) {
        const ::Window clicked = std::exchange(otherWindowPress.window, None);
        XWindowAttributes attributes{};
        if (!clicked || !XGetWindowAttributes(display, clicked, &attributes) || attributes.map_state != IsViewable)
            return;
        // A window that takes the keyboard only when its manager asks it (ICCCM's input hint
        // off) is left to the manager.
        bool input = true;
        if (XWMHints* hints = XGetWMHints(display, clicked)) {
            if (hints->flags & InputHint) input = hints->input;
            XFree(hints);
        }
        if (input) XSetInputFocus(display, clicked, RevertToParent, otherWindowPress.time);
        XFlush(display);
        return;
    }
    if (*target == PointerRoot) {
        XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
        XFlush(display);
        return;
    }
    // Nothing to give it to when that window went or was hidden meanwhile.
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, *target, &attributes) || attributes.map_state != IsViewable) return;
    XSetInputFocus(display, *target, RevertToParent, CurrentTime);
    XFlush(display);
    // One of ours is the key window again at once (its FocusIn comes later).
    if (auto* back = entryFor(*target))
        if (const auto window = back->window.lock(); window && window->isVisible()) core.makeKey(*window);
}

bool X11WindowServer::isKey(const Window& window) const { return mCore.isKey(window); }
bool X11WindowServer::isMain(const Window& window) const { return mCore.isMain(window); }

void X11WindowServer::windowDidChange(Window& window) {
    // Called from a window's destructor too: the window is not touched here (a window on its
    // way out matches no entry); the next sync reads every live window and lets the X windows
    // of gone ones go.
    for (auto& [number, entry] : mImpl->hosted)
        if (entry.window.lock().get() == &window) entry.dirty = true;
    scheduleSync();
}

void X11WindowServer::windowDidClose(Window&) { scheduleSync(); }

void X11WindowServer::windowMouseAreasDidChange(Window&) { scheduleSync(); }

void X11WindowServer::miniaturizeWindow(Window& window) {
    auto* entry = window.windowNumber() > 0 ? mImpl->entryFor(::Window(window.windowNumber())) : nullptr;
    // Only a managed window has a window manager to keep it in a taskbar.
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true) || !x11::hasWindowManager(mImpl->display, mImpl->root)) {
        orderWindow(window, OrderPlace::out, 0, true);
        return;
    }
    entry->awaitedIconic = true;
    entry->awaitedSerial = NextRequest(mImpl->display);
    x11::requestIconify(mImpl->display, mImpl->screenNumber, entry->xid);
    mImpl->leaveForIconic(*entry, window, mCore);
}

void X11WindowServer::requestManagedState(Window& window, ManagedState state) {
    auto& impl = *mImpl;
    auto* entry = window.windowNumber() > 0 ? impl.entryFor(::Window(window.windowNumber())) : nullptr;
    // A window not on screen yet asks as it maps (orderWindow).
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true)) return;
    const auto request = [&](bool add, Atom first, Atom second) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = entry->xid;
        message.xclient.message_type = impl.atoms[x11::kState];
        message.xclient.format = 32;
        message.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        message.xclient.data.l[1] = long(first);
        message.xclient.data.l[2] = long(second);
        message.xclient.data.l[3] = 1; // from an application
        XSendEvent(impl.display, impl.root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    };
    const Atom vertical = impl.atoms[x11::kStateMaximizedVert], horizontal = impl.atoms[x11::kStateMaximizedHorz];
    request(state == ManagedState::fullScreen, impl.atoms[x11::kStateFullScreen], 0);
    if (state != ManagedState::fullScreen) request(state == ManagedState::maximized, vertical, horizontal);
    XFlush(impl.display);
}

void X11WindowServer::followManagedState(::Window xid) {
    auto& impl = *mImpl;
    auto* entry = impl.entryFor(xid);
    // A window we withdrew (closed or hid) is no business of the window manager's: it drops the
    // state as it lets the window go.
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true)) return;
    const auto window = entry->window.lock();
    if (!window) return;
    bool vertical = false, horizontal = false, full = false;
    for (const auto state : x11::cardinalProperty(impl.display, xid, impl.atoms[x11::kState], XA_ATOM)) {
        vertical = vertical || Atom(state) == impl.atoms[x11::kStateMaximizedVert];
        horizontal = horizontal || Atom(state) == impl.atoms[x11::kStateMaximizedHorz];
        full = full || Atom(state) == impl.atoms[x11::kStateFullScreen];
    }
    window->serverSetManagedState(full                      ? ManagedState::fullScreen
                                  : vertical && horizontal ? ManagedState::maximized
                                                           : ManagedState::normal);
}

void X11WindowServer::Impl::leaveForIconic(Hosted& entry, Window& window, WindowServerCore& core) {
    entry.iconic = true;
    entry.viewable = false;
    entry.exposed = false;
    std::erase(order, window.windowNumber());
    window.serverSetVisible(false);
    core.windowLeft(window);
    window.serverSetOcclusion(false);
}

void X11WindowServer::followWindowState(::Window xid, std::optional<MapChange> change) {
    // The window manager minimises a managed window by unmapping it and setting its WM_STATE to
    // Iconic (and _NET_WM_STATE_HIDDEN), and brings it back by mapping it in the Normal state.
    // The properties are read as they are now: an event handled late tells the latest state.
    auto& impl = *mImpl;
    auto* entry = impl.entryFor(xid);
    // A window we withdrew (closed or hid) is no business of the window manager's.
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true)) return;
    const auto window = entry->window.lock();
    if (!window) return;
    // Until the window manager has done what we asked, what it says is from before. It has done
    // it once the state reads as asked; or, when it has been asked the other way since (a taskbar
    // right after us), once it maps or unmaps the window that other way after our request: the
    // state it reached in between may never be readable. A map after a restore we asked for is
    // the answer under way, not the end of it: the manager may map the window before it sets
    // WM_STATE to Normal, and until then the Iconic from before still reads.
    if (entry->awaitedIconic && change && change->serial >= entry->awaitedSerial &&
        change->mapped == *entry->awaitedIconic)
        entry->awaitedIconic.reset();
    const auto wmState = x11::cardinalProperty(impl.display, xid, impl.atoms[x11::kWmState], impl.atoms[x11::kWmState]);
    bool hidden = false;
    for (const auto state : x11::cardinalProperty(impl.display, xid, impl.atoms[x11::kState], XA_ATOM))
        hidden = hidden || Atom(state) == impl.atoms[x11::kStateHidden];
    XWindowAttributes attributes{};
    const bool mapped = XGetWindowAttributes(impl.display, xid, &attributes) && attributes.map_state != IsUnmapped;
    const bool iconic = (!wmState.empty() && wmState.front() == IconicState) || hidden;
    const bool normal = !wmState.empty() && wmState.front() == NormalState && !hidden && mapped;
    if (!iconic && !normal) return; // on the way from one state to the other, or withdrawn
    if (entry->awaitedIconic) {
        if (*entry->awaitedIconic != iconic) return;
        entry->awaitedIconic.reset();
    }
    if (iconic == entry->iconic) return;
    if (iconic) {
        impl.leaveForIconic(*entry, *window, mCore);
    } else {
        entry->iconic = false;
        std::erase(impl.order, window->windowNumber());
        impl.order.insert(impl.order.begin(), window->windowNumber());
        window->serverSetVisible(true);
        entry->dirty = true;
        mCore.makeKey(*window);
        window->serverSetScreen(window->screen());
        window->serverSetOcclusion(window->screen().has_value());
        scheduleSync();
    }
    window->serverSetMiniaturized(iconic);
}

void X11WindowServer::followWindowManager(::Window xid) {
    // A window manager moved or resized a managed window of ours (a drag of its title strip, a
    // resize from an edge, zoom): the window takes the frame it now has on the screen.
    auto& impl = *mImpl;
    auto* entry = impl.entryFor(xid);
    if (!entry || entry->unmanaged.value_or(true)) return;
    const auto window = entry->window.lock();
    if (!window) return;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(impl.display, xid, &attributes)) return;
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(impl.display, xid, impl.root, 0, 0, &x, &y, &child);
    if (x == entry->x && y == entry->y && attributes.width == entry->width && attributes.height == entry->height)
        return;
    entry->x = x, entry->y = y, entry->width = attributes.width, entry->height = attributes.height;
    entry->dirty = true;
    const Rect topLeft = impl.topLeftFromRoot(x, y, attributes.width, attributes.height);
    const Rect global = ScreenCoordinates::bottomLeftFromTopLeft(topLeft, impl.primaryHeight());
    window->setFrame(global);
    window->serverSetScreen(window->screen());
}

bool X11WindowServer::beginWindowMoveResize(Window& window, std::optional<WindowEdge> edge) {
    auto* entry = window.windowNumber() > 0 ? mImpl->entryFor(::Window(window.windowNumber())) : nullptr;
    if (!entry || !entry->mapped || entry->unmanaged.value_or(true)) return false;
    // The window manager moves the window from the frame it has when asked: a frame set just
    // before (a zoomed window taking back its size) goes out first.
    mImpl->applyGeometry(*entry, window);
    const long direction = edge ? long(*edge) : x11::kMoveResizeMove;
    return x11::requestMoveResize(mImpl->display, mImpl->root, entry->xid, direction);
}

std::vector<std::shared_ptr<Window>> X11WindowServer::orderedWindows() const {
    std::vector<std::shared_ptr<Window>> windows;
    for (const auto number : mImpl->order) {
        const auto found = mImpl->hosted.find(number);
        if (found == mImpl->hosted.end()) continue;
        if (auto window = found->second.window.lock(); window && window->isVisible()) windows.push_back(window);
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->level() > b->level(); });
    return windows;
}

std::shared_ptr<Window> X11WindowServer::windowWithNumber(std::int64_t number) const {
    const auto found = mImpl->hosted.find(number);
    return found == mImpl->hosted.end() ? nullptr : found->second.window.lock();
}

// ---- Applying a window's state to its X window ---------------------------------------------

// What a window of ours asks of its X window: its geometry, whether the window manager keeps it,
// its level's hints, its smallest size and its input shape.
bool X11WindowServer::Impl::applyWindowState(Hosted& entry, Window& window) {
    applyGeometry(entry, window);
    applyTitle(entry, window);
    const bool unmanaged = applyManagement(entry, window);
    const bool restack = applyLevel(entry, window, unmanaged);
    applyMinimumSize(entry, window, unmanaged);
    applyInputShape(entry, window);
    return restack;
}

void X11WindowServer::Impl::applyGeometry(Hosted& entry, Window& window) {
    int x = 0, y = 0, width = 1, height = 1;
    rootFromGlobal(window.presentationFrame(), x, y, width, height);
    if (x != entry.x || y != entry.y || width != entry.width || height != entry.height) {
        XMoveResizeWindow(display, entry.xid, x, y, unsigned(width), unsigned(height));
        entry.x = x, entry.y = y, entry.width = width, entry.height = height;
        entry.dirty = true;
        window.serverSetScreen(window.screen());
    }
}

// The title, for task lists and the window manager: WM_NAME in the locale's encoding and
// _NET_WM_NAME in UTF-8.
void X11WindowServer::Impl::applyTitle(Hosted& entry, Window& window) {
    if (entry.title == window.title()) return;
    const std::string& title = window.title();
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty text{};
    if (Xutf8TextListToTextProperty(display, list, 1, XStdICCTextStyle, &text) >= Success) {
        XSetWMName(display, entry.xid, &text);
        XFree(text.value);
    }
    XChangeProperty(display, entry.xid, atoms[x11::kName], atoms[x11::kUtf8], 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    entry.title = title;
}

bool X11WindowServer::Impl::withholds(const Window& window) const {
    if (!waylandSession) return false;
    if (bandOf(window.level()) == Band::below) return true;
    // A window the window manager keeps (the settings window, the tour) is an ordinary one.
    const bool titled = window.styleMask() & WindowStyle::kTitled;
    if (titled) return false;
    const Rect frame = window.frame();
    for (const auto& area : monitors) {
        const Rect screen = area.screen.frame;
        if (frame.minX() <= screen.minX() && frame.minY() <= screen.minY() && frame.maxX() >= screen.maxX() &&
            frame.maxY() >= screen.maxY())
            return true;
    }
    return false;
}

// Windows outside the normal level (the weather, the sky, menus) and borderless panels
// (the status panel, popovers, tooltips) are kept out of the window manager's hands (a titled
// window above the normal level, such as the settings window, stays an application window the
// manager keeps above the others): a
// reparenting one would put them in frames that catch the clicks meant to pass through,
// place them, shrink them to the space its panels leave, or give them the focus. We
// stack them ourselves. The flag counts from the next map, so a mapped window is mapped
// again.
bool X11WindowServer::Impl::applyManagement(Hosted& entry, Window& window) {
    const bool titled = window.styleMask() & WindowStyle::kTitled;
    const Band band = bandOf(window.level());
    const bool unmanaged = band == Band::below || (band == Band::above && !titled) ||
                           (window.kind() == WindowKind::panel && !titled);
    if (entry.unmanaged != unmanaged) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = unmanaged ? True : False;
        XChangeWindowAttributes(display, entry.xid, CWOverrideRedirect, &attributes);
        if (entry.mapped && entry.unmanaged) {
            XUnmapWindow(display, entry.xid);
            XMapWindow(display, entry.xid);
            entry.viewable = false;
            entry.exposed = false;
        }
        entry.unmanaged = unmanaged;
        entry.level.reset(); // the hints go out again, as requests where a manager holds it
    }
    return unmanaged;
}

// Level: the window type and state a window manager keeps it by (compositing managers
// read the type of unmanaged windows too), and our own stacking.
bool X11WindowServer::Impl::applyLevel(Hosted& entry, Window& window, bool unmanaged) {
    if (entry.level == window.level()) return false;
    const Band band = bandOf(window.level());
    Atom type = atoms[x11::kTypeNormal];
    std::vector<Atom> state{atoms[x11::kStateSticky], atoms[x11::kStateSkipTaskbar], atoms[x11::kStateSkipPager]};
    // A window the window manager keeps is an ordinary application window, whatever its level:
    // in the taskbar (where it goes when minimised), on one workspace, stacked among the
    // others as the user raises them (never kept above them).
    if (!unmanaged && band != Band::below) state.clear();
    // One raised above the others (the settings window) is a dialog of this application, which
    // lives in the tray and has no main window: tiling window managers float a dialog at its
    // own size instead of squeezing it into a tile, and the others keep it as an ordinary
    // window (framed, in the taskbar, minimisable).
    if (!unmanaged && band == Band::above) type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    if (band == Band::below) {
        type = atoms[x11::kTypeDesktop];
        state.push_back(atoms[x11::kStateBelow]);
    } else if (band == Band::above && unmanaged) {
        type = window.level() >= WindowLevel::kPopUpMenu ? atoms[x11::kTypePopupMenu] : atoms[x11::kTypeUtility];
        state.push_back(atoms[x11::kStateAbove]);
    }
    setAtoms(display, entry.xid, atoms[x11::kType], {type});
    setAtoms(display, entry.xid, atoms[x11::kState], state);
    if (entry.mapped && !unmanaged) {
        // A window manager reads the state property when a window maps; later it takes
        // changes as requests to the root.
        const auto request = [&](Atom property, bool add) {
            XEvent message{};
            message.xclient.type = ClientMessage;
            message.xclient.window = entry.xid;
            message.xclient.message_type = atoms[x11::kState];
            message.xclient.format = 32;
            message.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
            message.xclient.data.l[1] = long(property);
            message.xclient.data.l[3] = 1; // from an application
            XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &message);
        };
        request(atoms[x11::kStateAbove], false);
        request(atoms[x11::kStateBelow], band == Band::below);
    }
    entry.level = window.level();
    return true;
}

// The smallest size a window manager may give a managed window; a window that is not resizable
// keeps its size (its smallest and largest sizes both), so a maximise request leaves it as it is.
void X11WindowServer::Impl::applyMinimumSize(Hosted& entry, Window& window, bool unmanaged) {
    if (unmanaged) return;
    const bool fixed = !(window.styleMask() & WindowStyle::kResizable);
    const std::optional<std::pair<int, int>> fixedSize =
        fixed ? std::optional(std::pair(entry.width, entry.height)) : std::nullopt;
    if (fixedSize != entry.fixedSize) {
        x11::setFixedSize(display, entry.xid, fixedSize);
        entry.fixedSize = fixedSize;
        if (fixedSize) entry.minSize = window.minSize();
    }
    if (fixed) return;
    if (entry.minSize != window.minSize()) {
        const Size minimum = window.minSize();
        x11::setMinimumSize(display, entry.xid,
                            minimum.width > 0 || minimum.height > 0
                                ? std::optional(std::pair(int(std::ceil(minimum.width * scale)),
                                                          int(std::ceil(minimum.height * scale))))
                                : std::nullopt);
        entry.minSize = minimum;
    }
}

// Click-through: an empty input shape lets the pointer reach the windows below; mouse
// areas limit the shape to them, so clicks elsewhere pass through as well.
void X11WindowServer::Impl::applyInputShape(Hosted& entry, Window& window) {
    if (entry.ignoresMouse != window.ignoresMouseEvents() || entry.mouseAreas != window.mouseAreas()) {
        if (window.ignoresMouseEvents()) {
            const XserverRegion empty = XFixesCreateRegion(display, nullptr, 0);
            XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, empty);
            XFixesDestroyRegion(display, empty);
        } else if (const auto& areas = window.mouseAreas()) {
            std::vector<XRectangle> rectangles;
            rectangles.reserve(areas->size());
            for (const Rect& area : *areas) {
                // Whole pixels covering the area (the server clips the shape to the window).
                const int left = std::max(0, int(std::floor(area.minX() * scale)));
                const int top = std::max(0, int(std::floor(area.minY() * scale)));
                const int right = std::min(32767, int(std::ceil(area.maxX() * scale)));
                const int bottom = std::min(32767, int(std::ceil(area.maxY() * scale)));
                if (right <= left || bottom <= top) continue;
                rectangles.push_back({short(left), short(top), static_cast<unsigned short>(right - left),
                                      static_cast<unsigned short>(bottom - top)});
            }
            const XserverRegion region =
                XFixesCreateRegion(display, rectangles.data(), int(rectangles.size()));
            XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, region);
            XFixesDestroyRegion(display, region);
        } else {
            XFixesSetWindowShapeRegion(display, entry.xid, ShapeInput, 0, 0, None);
        }
        entry.ignoresMouse = window.ignoresMouseEvents();
        entry.mouseAreas = window.mouseAreas();
    }
}

// Windows below the normal level under everything (the lowest level lowest); windows above it
// over every other window (the highest level highest), but under the override-redirect windows
// of other programs that stand above them: their popup menus, tooltips and notifications.
void X11WindowServer::Impl::restackBands() {
    std::vector<std::pair<std::int32_t, ::Window>> below, above;
    for (const auto& [number, entry] : hosted) {
        if (!entry.mapped || !entry.level) continue;
        if (bandOf(*entry.level) == Band::below) below.push_back({*entry.level, entry.xid});
        else if (bandOf(*entry.level) == Band::above && entry.unmanaged == true) above.push_back({*entry.level, entry.xid});
    }
    // Only a band out of place is moved: every move is told to each program that watches
    // the root (a window manager, the compositing manager, another program keeping its own
    // windows on top, which would answer in turn).
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> stack; // bottom to top
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) stack.assign(children, children + count);
    if (children) XFree(children);
    std::sort(below.begin(), below.end(), [](auto& a, auto& b) { return a.first > b.first; });
    if (!bandInPlace(display, stack.begin(), stack.end(), below, false))
        for (const auto& [level, xid] : below) XLowerWindow(display, xid);
    if (above.empty()) return;
    // The ceiling: the lowest of other programs' override-redirect windows that stand above
    // every managed window (those lower down are kept low on purpose, such as desktop widgets).
    std::size_t topManaged = 0;
    std::vector<std::size_t> foreignOverrides;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (entryFor(stack[i])) continue;
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, stack[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput)
            continue;
        if (attributes.override_redirect) foreignOverrides.push_back(i);
        else topManaged = i + 1;
    }
    std::optional<std::size_t> ceiling;
    for (const std::size_t i : foreignOverrides)
        if (i >= topManaged) {
            ceiling = i;
            break;
        }
    std::sort(above.begin(), above.end());
    if (!ceiling) {
        if (!bandInPlace(display, stack.rbegin(), stack.rend(), above, true))
            for (const auto& [level, xid] : above) XRaiseWindow(display, xid);
        return;
    }
    // Right under the ceiling, highest level first, each under the one before: in place when
    // they already lie in that order there.
    const auto under = std::make_reverse_iterator(stack.begin() + std::ptrdiff_t(*ceiling));
    if (bandInPlace(display, under, stack.rend(), above, true)) return;
    ::Window sibling = stack[*ceiling];
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        XWindowChanges changes{};
        changes.sibling = sibling;
        changes.stack_mode = Below;
        XConfigureWindow(display, it->second, CWSibling | CWStackMode, &changes);
        sibling = it->second;
    }
}

} // namespace tessaly::platform
