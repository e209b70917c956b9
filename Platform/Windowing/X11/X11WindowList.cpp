/*
 * Reads the windows of all applications from the X server and builds from them a front-to-back
 * list, a hit test and a picture of one monitor. Two caches carry the work: `listed` holds the
 * stacking order with each window's place, `properties` what a window says of itself. Before each
 * answer windowList looks through the queued events and drops what they make stale, then reads
 * again only what is missing. windowNumberAt and composite both start from windowList, so they
 * share its order and its filters.
 */
#include "Platform/Windowing/X11/X11WindowServerImpl.hpp"

namespace tessaly::platform {

// ---- Every application's windows ----------------------------------------------------------------

const X11WindowServer::Impl::Properties& X11WindowServer::Impl::propertiesOf(::Window xid) const {
    // The entry stands until catchUpWithWindowList sees a PropertyNotify for this window and
    // erases it. The reference returned points into the cache, so it must not be kept across such
    // a call.
    if (const auto found = properties.find(xid); found != properties.end()) return found->second;
    // Asked for before the reads below: a change made between the two then still sends an event
    // that drops the entry. Our own windows are left out because XSelectInput replaces this
    // client's whole event mask on a window, which would end the input they have selected.
    if (!hosted.count(std::int64_t(xid)))
        XSelectInput(display, xid, PropertyChangeMask | StructureNotifyMask);
    Properties read;
    // A later state overrides an earlier one, and the window types read next override both: a dock
    // that is also marked above gets the dock layer.
    for (const auto state : x11::cardinalProperty(display, xid, atoms[x11::kState], XA_ATOM)) {
        if (Atom(state) == atoms[x11::kStateHidden]) read.hidden = true;
        if (Atom(state) == atoms[x11::kStateAbove]) read.layer = WindowLevel::kFloating;
        if (Atom(state) == atoms[x11::kStateBelow]) read.layer = WindowLevel::kDesktop;
    }
    for (const auto type : x11::cardinalProperty(display, xid, atoms[x11::kType], XA_ATOM)) {
        if (Atom(type) == atoms[x11::kTypeDesktop]) read.layer = WindowLevel::kDesktop;
        if (Atom(type) == atoms[x11::kTypeDock]) read.layer = WindowLevel::kDock;
    }
    // The order is left, right, top, bottom, as windowList unpacks it. A list of any other length
    // is ignored and leaves the default.
    if (const auto extents = x11::cardinalProperty(display, xid, atoms[x11::kFrameExtents], XA_CARDINAL);
        extents.size() == 4)
        read.frameExtents = {int(extents[0]), int(extents[1]), int(extents[2]), int(extents[3])};
    if (const auto pid = x11::cardinalProperty(display, xid, atoms[x11::kPid], XA_CARDINAL); !pid.empty())
        read.pid = std::int32_t(pid.front());
    // The process name comes first; the window's class stands in where no process is given or its
    // name can't be read.
    if (read.pid) read.ownerName = x11::processName(*read.pid);
    if (!read.ownerName) {
        XClassHint hint{};
        if (XGetClassHint(display, xid, &hint)) {
            if (hint.res_class) read.ownerName = std::string(hint.res_class);
            // XGetClassHint allocates both strings and leaves them to the caller, so they are
            // freed once the class is copied.
            if (hint.res_name) XFree(hint.res_name);
            if (hint.res_class) XFree(hint.res_class);
        }
    }
    // The UTF-8 name is preferred; the older WM_NAME is read only where that one is missing.
    read.name = x11::textProperty(display, xid, atoms[x11::kName], atoms[x11::kUtf8]);
    if (!read.name) read.name = x11::textProperty(display, xid, XA_WM_NAME, XA_STRING);
    const auto opacity = x11::cardinalProperty(display, xid, atoms[x11::kOpacity], XA_CARDINAL);
    // The property spans the full 32 bits: 0xFFFFFFFF gives 1.0 and 0x80000000 about 0.5. A window
    // without it is opaque.
    read.alpha = opacity.empty() ? 1.0 : double(opacity.front()) / double(0xFFFFFFFFu);
    return properties.emplace(xid, std::move(read)).first->second;
}

bool X11WindowServer::Impl::changesWindowList(const XEvent& event) const {
    // The reading already contains whatever happened before its first request. With a reading
    // begun at request 500, an event of serial 499 is old news and one of 500 or later may not be.
    // Without this test, old events still waiting in the queue would drop every fresh list again.
    if (event.xany.serial < listedSince) return false;
    switch (event.type) {
    case CreateNotify:
    case DestroyNotify:
    case MapNotify:
    case UnmapNotify:
    case ConfigureNotify:
    case ReparentNotify:
    case GravityNotify:
    case CirculateNotify: return true;
    // Of the property changes only the root's stacking list alters the order. Those of single
    // windows drop just their own `properties` entry.
    case PropertyNotify:
        return event.xproperty.window == root && event.xproperty.atom == atoms[x11::kClientListStacking];
    default: return false;
    }
}

void X11WindowServer::Impl::catchUpWithWindowList() const {
    // Requests of ours the server has not answered for yet may move or map our windows: their
    // events are here once it has. Other clients' changes have sent theirs as they were made.
    if (NextRequest(display) - 1 != LastKnownRequestProcessed(display)) XSync(display, False);
    else XEventsQueued(display, QueuedAfterReading);
    // With no event waiting nothing has changed, and both caches stand.
    if (XEventsQueued(display, QueuedAlready) == 0) return;
    // Looked through without taking any: the pump handles them as ever.
    struct Look {
        const Impl* impl;
        bool changed = false;
        std::vector<::Window> propertiesChanged;
    } look{this};
    XEvent ignored;
    // The predicate answers False to each event, so XCheckIfEvent walks the whole queue and
    // removes nothing. It takes a plain function without captures, hence `look` travels through
    // the data pointer. It only takes notes; the caches are dropped after the walk.
    XCheckIfEvent(
        display, &ignored,
        [](Display*, XEvent* event, XPointer data) -> Bool {
            auto& look = *reinterpret_cast<Look*>(data);
            if (look.impl->changesWindowList(*event)) look.changed = true;
            if (event->type == PropertyNotify) look.propertiesChanged.push_back(event->xproperty.window);
            return False;
        },
        reinterpret_cast<XPointer>(&look));
    // This drops the stacking order together with every window's cached place and size. The
    // properties are kept apart so that a mere move or restack doesn't cost reading them again.
    if (look.changed) listed.reset();
    for (const ::Window xid : look.propertiesChanged) properties.erase(xid);
}

const X11WindowServer::Impl::ListedWindow& X11WindowServer::Impl::listedWindow(::Window xid) const {
    // `listed` must be set before this is called; windowList sees to that. The attributes live and
    // die with the list, so a window is asked about once per reading.
    auto& windows = listed->windows;
    if (const auto found = windows.find(xid); found != windows.end()) return found->second;
    ListedWindow read;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes)) {
        // A window can vanish after the stack was read. The failure is cached as well, so it isn't
        // asked about again.
        read.gone = true;
    } else {
        read.inputOnly = attributes.c_class == InputOnly;
        read.overrideRedirect = attributes.override_redirect;
        read.viewable = attributes.map_state == IsViewable;
        read.width = attributes.width;
        read.height = attributes.height;
        ::Window child = 0;
        // The attributes give x and y relative to the parent, which is often the window manager's
        // frame. Translating the window's own origin gives its place on the root instead.
        XTranslateCoordinates(display, xid, root, 0, 0, &read.rootX, &read.rootY, &child);
    }
    return windows.emplace(xid, read).first->second;
}

// Counts how often the stack was read from the server; calls answered from the cache leave it
// unchanged.
std::uint64_t X11WindowServer::windowListReadings() const { return mImpl->windowListReadings; }

std::optional<std::vector<WindowInfo>> X11WindowServer::windowList(const WindowListOptions& options) const {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const auto& atoms = impl.atoms;
    // Must come before the test of `listed`, which it may reset.
    impl.catchUpWithWindowList();
    if (!impl.listed) {
        // Bottom to top: the window manager's stacking list, else the X server's own order of
        // the top-level windows.
        ++impl.windowListReadings;
        // Taken before the first request of the reading, so a change made while it runs carries a
        // serial at or past this one and drops the list.
        impl.listedSince = NextRequest(display);
        Impl::WindowListReading reading;
        for (const auto value : x11::cardinalProperty(display, impl.root, atoms[x11::kClientListStacking], XA_WINDOW))
            reading.stack.push_back(::Window(value));
        // An empty or absent stacking list is taken to mean that no window manager keeps one.
        reading.managed = !reading.stack.empty();
        if (!reading.managed) {
            ::Window rootReturn = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, impl.root, &rootReturn, &parent, &children, &count)) return std::nullopt;
            reading.stack.assign(children, children + count);
            // The array belongs to the caller and has been copied by now. It is null when the root
            // has no children.
            if (children) XFree(children);
        }
        impl.listed = std::move(reading);
    }
    // A copy, because our unmanaged windows are added to it below while the cache keeps the
    // server's order. `order` has its frontmost window first, so it is walked backwards to end
    // with that one on top.
    std::vector<::Window> stack = impl.listed->stack;
    const bool managed = impl.listed->managed;
    if (managed) {
        // Our unmanaged windows are not in the manager's list: they go on top, in our order
        // (the sort by level below puts them in their places).
        for (auto it = impl.order.rbegin(); it != impl.order.rend(); ++it)
            if (std::find(stack.begin(), stack.end(), ::Window(*it)) == stack.end()) stack.push_back(::Window(*it));
    }
    std::vector<WindowInfo> list;
    // Walked from the top down: the list returned has the frontmost window first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const ::Window xid = *it;
        const auto& attributes = impl.listedWindow(xid);
        if (attributes.gone || attributes.inputOnly) continue;
        // The bare window tree also holds windows that bypass a window manager, such as other
        // programs' menus and tooltips. Only ours among them are listed.
        if (!managed && attributes.overrideRedirect && !impl.hosted.count(std::int64_t(xid))) continue;
        WindowInfo info;
        info.number = std::int64_t(xid);
        const auto ours = impl.hosted.find(std::int64_t(xid));
        std::shared_ptr<Window> own = ours != impl.hosted.end() ? ours->second.window.lock() : nullptr;
        const auto& properties = impl.propertiesOf(xid);
        // A window of ours the window manager keeps (a titled one above the normal level, such as
        // the settings window) stands among the other applications' windows, under our unmanaged
        // ones, whatever its level: it is listed where it stands.
        const bool keptAmongOthers = own && ours->second.unmanaged == false && own->level() > WindowLevel::kNormal;
        // Our own windows go by the level they hold here, not by what their X properties say.
        const std::int32_t layer = !own ? properties.layer : keptAmongOthers ? WindowLevel::kNormal : own->level();
        info.layer = layer;
        info.isOnScreen = attributes.viewable && !properties.hidden;
        // The frame: the window's place on the root plus what the window manager draws around it.
        const auto& [left, right, top, bottom] = properties.frameExtents;
        // A window at (105, 130) of 800 by 600 with extents 5, 5, 30, 5 gives a frame at (100,
        // 100) of 810 by 635 pixels, which is then converted to screen coordinates.
        info.bounds = impl.topLeftFromRoot(attributes.rootX - left, attributes.rootY - top,
                                           attributes.width + left + right, attributes.height + top + bottom);
        info.ownerPID = properties.pid;
        if (own) {
            info.ownerName = "tessaly";
            info.name = own->title();
            info.alpha = own->alphaValue();
        } else {
            info.ownerName = properties.ownerName;
            info.name = properties.name;
            info.alpha = properties.alpha;
        }
        if (options.onScreenOnly && !info.isOnScreen) continue;
        if (options.excludeDesktopElements && layer < WindowLevel::kNormal) continue;
        list.push_back(std::move(info));
    }
    // Our windows stand in front of or behind the others by level when no window manager sorts
    // them; sort the whole list stably by level as the stacking does.
    std::stable_sort(list.begin(), list.end(), [](const WindowInfo& a, const WindowInfo& b) {
        return a.layer.value_or(0) > b.layer.value_or(0);
    });
    // In a list D, W, F, taken relative to W, aboveWindow leaves D, belowWindow leaves F and
    // includingWindow leaves W. The search runs after the filters, so a reference window they
    // removed gives an empty list, not nullopt.
    if (options.relation != WindowListOptions::Relation::all) {
        const auto at = std::find_if(list.begin(), list.end(),
                                     [&](const WindowInfo& info) { return info.number == options.relativeToWindow; });
        if (at == list.end()) return std::vector<WindowInfo>{};
        switch (options.relation) {
        case WindowListOptions::Relation::aboveWindow: list.erase(at, list.end()); break;
        case WindowListOptions::Relation::belowWindow: list.erase(list.begin(), at + 1); break;
        case WindowListOptions::Relation::includingWindow: return std::vector<WindowInfo>{*at};
        default: break;
        }
    }
    return list;
}

std::int64_t X11WindowServer::windowNumberAt(Point global, std::int64_t belowWindowNumber) const {
    // Zero stands for no window, and also for a list that couldn't be read.
    const auto list = windowList({.onScreenOnly = true});
    if (!list) return 0;
    // The listed bounds count y down from the top, the point given counts it up from the bottom.
    const Point topLeft = ScreenCoordinates::topLeftFromBottomLeft(global, mImpl->primaryHeight());
    // With a window number given, everything up to and including that window is passed over. If it
    // isn't on the list, counting never starts and the answer is 0.
    bool counting = belowWindowNumber == 0;
    for (const auto& info : *list) {
        if (!counting) {
            counting = info.number == belowWindowNumber;
            continue;
        }
        if (!info.bounds || !info.number) continue;
        const Rect& b = *info.bounds;
        // The right and bottom edges are outside: of two windows that meet at x = 100, a point at
        // 100 hits only the right one.
        if (topLeft.x < b.minX() || topLeft.x >= b.maxX() || topLeft.y < b.minY() || topLeft.y >= b.maxY()) continue;
        // Other programs' windows are hit anywhere in their bounds; ours can let the mouse through
        // to what lies beneath.
        if (const auto ours = mImpl->hosted.find(*info.number); ours != mImpl->hosted.end()) {
            const auto window = ours->second.window.lock();
            if (!window || window->ignoresMouseEvents()) continue;
            // The areas are measured from the window's top-left corner with y going down. Without
            // areas the whole window takes the mouse; with an empty set no point does.
            if (const auto& areas = window->mouseAreas()) {
                const Point local{topLeft.x - b.minX(), topLeft.y - b.minY()};
                const bool inside = std::any_of(areas->begin(), areas->end(), [&](const Rect& area) {
                    return area.minX() <= local.x && local.x < area.maxX() && area.minY() <= local.y &&
                           local.y < area.maxY();
                });
                if (!inside) continue;
            }
        }
        return *info.number;
    }
    return 0;
}

namespace {

// Copies an X image onto `picture` with its top-left at (left, top), blending ARGB windows.
void drawImage(Bitmap& picture, XImage* image, int left, int top, bool argb) {
    for (int y = 0; y < image->height; ++y) {
        const int py = top + y;
        // Pixels outside the picture are skipped here and below, so `left` and `top` may be
        // negative and the image may reach past the monitor.
        if (py < 0 || py >= picture.height()) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(picture.row(py).data());
        for (int x = 0; x < image->width; ++x) {
            const int px = left + x;
            if (px < 0 || px >= picture.width()) continue;
            const auto pixel = std::uint32_t(XGetPixel(image, x, y));
            if (!argb) {
                // The top byte of a pixel without alpha carries no meaning, so it is set to
                // opaque.
                row[px] = pixel | 0xFF000000u;
                continue;
            }
            // Premultiplied source over the opaque picture.
            const std::uint32_t alpha = pixel >> 24;
            if (alpha == 0) continue;
            if (alpha == 255) {
                row[px] = pixel;
                continue;
            }
            const std::uint32_t below = row[px];
            std::uint32_t blended = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                // Adding 127 rounds the division to nearest. A channel of 100 at alpha 128 over
                // 200 gives 100 + (200 * 127 + 127) / 255 = 200. The cap below matters where a
                // channel exceeds its alpha: the sum could pass 255 and spill into the next
                // channel.
                const std::uint32_t channel = ((pixel >> shift) & 0xFF) + (((below >> shift) & 0xFF) * (255 - alpha) + 127) / 255;
                blended |= std::min(channel, 255u) << shift;
            }
            row[px] = blended;
        }
    }
}

} // namespace

std::optional<Bitmap> X11WindowServer::composite(const CompositeRequest& request) const {
    auto& impl = *mImpl;
    Display* display = impl.display;
    const Impl::MonitorArea* area = nullptr;
    for (const auto& monitor : impl.monitors)
        if (monitor.screen.displayID == request.displayID) area = &monitor;
    if (!area) return std::nullopt;
    Bitmap picture(area->width, area->height);
    picture.fill({0, 0, 0, 255});

    // Under a compositing manager every window keeps its own picture, so the screen can be put
    // together from the windows the request wants, back to front: our overlay's pixels never
    // come back in. Without one only the screen as shown can be read.
    const std::string selection = "_NET_WM_CM_S" + std::to_string(impl.screenNumber);
    // By convention a compositing manager owns the selection named after its screen,
    // `_NET_WM_CM_S0` for screen 0, so an owner means that one is running.
    const bool composited = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
    if (!composited) {
        // This copies the screen as it stands: the window to start below and the exclusions in the
        // request have no effect on this path.
        XImage* image = XGetImage(display, impl.root, area->x, area->y, unsigned(area->width),
                                  unsigned(area->height), AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        drawImage(picture, image, 0, 0, false);
        XDestroyImage(image);
    } else if (const auto list = windowList({.onScreenOnly = true})) {
        // Under the windows, the desktop picture the root shows (a desktop or a picture setter's
        // pixmap), as the compositing manager paints it; black only where there is none.
        if (request.includesDesktopPicture)
            if (auto background = desktopBackground(area->screen)) picture = std::move(*background);
        std::vector<WindowInfo> drawn;
        // As in windowNumberAt, the named window and all in front of it are left out.
        bool below = request.belowWindowNumber == 0;
        for (const auto& info : *list) {
            if (!below) {
                below = info.number == request.belowWindowNumber;
                continue;
            }
            if (!info.number || !info.bounds) continue;
            if (info.ownerPID && std::find(request.excludedProcessIDs.begin(), request.excludedProcessIDs.end(),
                                           *info.ownerPID) != request.excludedProcessIDs.end())
                continue;
            if (std::find(request.excludedWindowNumbers.begin(), request.excludedWindowNumbers.end(),
                          *info.number) != request.excludedWindowNumbers.end())
                continue;
            // Windows below the normal level count as part of the desktop picture and go with it.
            if (!request.includesDesktopPicture && info.layer && *info.layer < WindowLevel::kNormal) continue;
            drawn.push_back(info);
        }
        const int rootWidth = DisplayWidth(display, impl.screenNumber);
        const int rootHeight = DisplayHeight(display, impl.screenNumber);
        // `drawn` has the front window first, so it is painted in reverse for nearer windows to
        // cover farther ones.
        for (auto it = drawn.rbegin(); it != drawn.rend(); ++it) {
            const ::Window xid = ::Window(*it->number);
            XWindowAttributes attributes{};
            // Asked afresh, since the window may have closed, moved or been resized since it was
            // listed. The place and size are those of the window itself, without the frame that
            // its listed bounds include.
            if (!XGetWindowAttributes(display, xid, &attributes) || attributes.map_state != IsViewable) continue;
            int rootX = 0, rootY = 0;
            ::Window child = 0;
            XTranslateCoordinates(display, xid, impl.root, 0, 0, &rootX, &rootY, &child);
            // Only the part on the root can be read.
            const int left = std::max(0, -rootX), top = std::max(0, -rootY);
            const int right = std::min(attributes.width, rootWidth - rootX);
            const int bottom = std::min(attributes.height, rootHeight - rootY);
            if (right <= left || bottom <= top) continue;
            XImage* image = XGetImage(display, xid, left, top, unsigned(right - left), unsigned(bottom - top),
                                      AllPlanes, ZPixmap);
            if (!image) continue;
            // The place is made relative to the monitor, and drawImage cuts off what lies beyond
            // it. A depth of 32 is taken as the sign of an alpha channel.
            drawImage(picture, image, rootX + left - area->x, rootY + top - area->y, attributes.depth == 32);
            XDestroyImage(image);
        }
    }
    int width = request.pixelWidth, height = request.pixelHeight;
    // With no size asked for, the picture keeps the monitor's own pixels.
    if (width <= 0 && height <= 0) return picture;
    // A missing side follows the monitor's proportions: on 1920 by 1080, a width of 960 gives a
    // height of 540. At least one pixel is kept. When both sides are given they are used as they
    // are, even if that stretches the picture.
    if (width <= 0) width = std::max(1, int(std::lround(double(height) * area->width / area->height)));
    if (height <= 0) height = std::max(1, int(std::lround(double(width) * area->height / area->width)));
    Bitmap scaled(width, height);
    Canvas canvas(scaled);
    canvas.drawBitmap(picture, Rect{0, 0, double(width), double(height)});
    return scaled;
}

} // namespace tessaly::platform
