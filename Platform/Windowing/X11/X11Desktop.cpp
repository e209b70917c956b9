/*
 * Reads what the window manager and panels publish on the X server and turns it into boxes in root
 * pixels. A helper that fetches a property as a list of longs feeds both the work area and the
 * test for dock windows. A caller takes the work area from the root, then cuts each monitor down
 * to it. Finding a tray item instead walks the root's children and estimates a box from the panel
 * and the click.
 */
#include "Platform/Windowing/X11/X11Desktop.hpp"

#include <X11/Xatom.h>

#include <algorithm>
#include <vector>

namespace tessaly::platform::X11Desktop {

namespace {

// Empty when the property is absent, has another type or is not format 32, so callers need only
// check the size.
std::vector<long> longs(Display* display, ::Window window, const char* name, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 32)
        values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    // Xlib may hand back memory even when the type did not match, so this does not depend on the
    // test above.
    if (data) XFree(data);
    return values;
}

// A dock window, or a window manager's frame around one.
bool isDock(Display* display, ::Window window, Atom dock) {
    auto types = longs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    // A frame carries no type of its own, so its only child is asked; with several children it is
    // unclear which to ask, and the window is no dock.
    if (types.empty()) {
        ::Window rootReturn = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &rootReturn, &parent, &children, &count) && count == 1)
            types = longs(display, children[0], "_NET_WM_WINDOW_TYPE", XA_ATOM);
        if (children) XFree(children);
    }
    return std::find(types.begin(), types.end(), long(dock)) != types.end();
}

bool contains(const PixelBox& box, int x, int y) {
    return x >= box.x && y >= box.y && x < box.x + box.width && y < box.y + box.height;
}

} // namespace

std::optional<PixelBox> workArea(Display* display, ::Window root) {
    const auto areas = longs(display, root, "_NET_WORKAREA", XA_CARDINAL);
    if (areas.size() < 4) return std::nullopt;
    const auto current = longs(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    std::size_t desktop = current.empty() ? 0 : std::size_t(current.front());
    // Each desktop has four values: desktop 1 reads indices 4 to 7. With eight values, desktop 2
    // would need index 11, so the first desktop's area is used.
    if (4 * desktop + 3 >= areas.size()) desktop = 0;
    const PixelBox box{int(areas[4 * desktop]), int(areas[4 * desktop + 1]), int(areas[4 * desktop + 2]),
                       int(areas[4 * desktop + 3])};
    if (box.width <= 0 || box.height <= 0) return std::nullopt;
    return box;
}

bool isWorkAreaProperty(Display* display, Atom property) {
    static Display* known = nullptr;
    static Atom workAreaAtom = None, desktopAtom = None;
    // Atoms belong to a server, so another display has them interned again.
    if (known != display) {
        known = display;
        workAreaAtom = XInternAtom(display, "_NET_WORKAREA", False);
        desktopAtom = XInternAtom(display, "_NET_CURRENT_DESKTOP", False);
    }
    return property == workAreaAtom || property == desktopAtom;
}

PixelBox visibleBox(const PixelBox& monitor, const std::optional<PixelBox>& work) {
    if (!work) return monitor;
    const int left = std::max(monitor.x, work->x), top = std::max(monitor.y, work->y);
    // A 1920x1080 monitor at 0,0 and a work area of 3840x1048 at 0,32 give 1920x1048 at 0,32.
    const int right = std::min(monitor.x + monitor.width, work->x + work->width);
    const int bottom = std::min(monitor.y + monitor.height, work->y + work->height);
    if (right <= left || bottom <= top) return monitor;
    return {left, top, right - left, bottom - top};
}

std::optional<PixelBox> trayItemAt(Display* display, ::Window root, int x, int y, int side) {
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return std::nullopt;
    const Atom dock = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    std::optional<PixelBox> found;
    // Top-most first: the panel in front wins.
    for (unsigned i = count; i-- > 0 && !found;) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        const PixelBox box{attributes.x, attributes.y, attributes.width, attributes.height};
        if (!contains(box, x, y)) continue;
        if (!isDock(display, children[i], dock)) continue;
        // On a 1920x32 panel at 0,0, a click at x 1500 with side 24 gives 24x32 at 1488,0.
        if (box.width >= box.height) found = PixelBox{x - side / 2, box.y, side, box.height};
        else found = PixelBox{box.x, y - side / 2, box.width, side};
    }
    if (children) XFree(children);
    return found;
}

} // namespace tessaly::platform::X11Desktop
