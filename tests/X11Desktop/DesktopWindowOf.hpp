#pragma once

// Finding a program's desktop window (a wallpaper) from outside, for tests and benchmarks that
// watch it on an X server.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <sys/types.h>

namespace tessaly::testing {

// The window of process `pid` that the window manager is told is the desktop, mapped at
// `width` x `height` among the root's children; 0 while there is none.
inline ::Window desktopWindowOf(Display* display, pid_t pid, int width, int height) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    const Atom typeAtom = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
    const Atom desktop = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
    const auto cardinal = [&](::Window window, Atom property) -> long {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long value = -1;
        if (XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) == Success &&
            count == 1 && format == 32)
            value = *reinterpret_cast<long*>(data);
        if (data) XFree(data);
        return value;
    };
    ::Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    ::Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable || attributes.width != width ||
            attributes.height != height)
            continue;
        if (cardinal(children[i], pidAtom) == pid && Atom(cardinal(children[i], typeAtom)) == desktop)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

} // namespace tessaly::testing
