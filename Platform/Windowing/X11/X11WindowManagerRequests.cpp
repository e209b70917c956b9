#include "Platform/Windowing/X11/X11WindowManagerRequests.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tessaly::platform::x11 {

bool hasWindowManager(Display* display, ::Window root) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool found = XGetWindowProperty(display, root, check, 0, 1, False, XA_WINDOW, &actual, &format, &count,
                                          &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return found;
}

bool requestMoveResize(Display* display, ::Window root, ::Window client, long direction) {
    if (!hasWindowManager(display, root)) return false;
    ::Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    // A click whose pointer wobbled a few pixels starts a drag that is read only after its
    // release (the press, the motion and the release come in one go): the window manager would
    // start a move with no button held and end it on the next click, the second of a double
    // click. The caller then moves the window itself, as far as the pointer went.
    if (!XQueryPointer(display, client, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask) || !(mask & Button1Mask))
        return false;
    // The press that started this holds an implicit grab the window manager needs.
    XUngrabPointer(display, CurrentTime);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = client;
    message.xclient.message_type = XInternAtom(display, "_NET_WM_MOVERESIZE", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = rootX;
    message.xclient.data.l[1] = rootY;
    message.xclient.data.l[2] = direction;
    message.xclient.data.l[3] = Button1;
    message.xclient.data.l[4] = 1; // from an application
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
    return true;
}

void requestIconify(Display* display, int screen, ::Window client) {
    XIconifyWindow(display, client, screen);
    XFlush(display);
}

void setMinimumSize(Display* display, ::Window client, std::optional<std::pair<int, int>> size) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, client, &hints, &supplied);
    if (size) {
        hints.flags |= PMinSize;
        hints.min_width = size->first;
        hints.min_height = size->second;
    } else {
        hints.flags &= ~PMinSize;
    }
    XSetWMNormalHints(display, client, &hints);
}

void setFixedSize(Display* display, ::Window client, std::optional<std::pair<int, int>> size) {
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, client, &hints, &supplied);
    if (size) {
        hints.flags |= PMinSize | PMaxSize;
        hints.min_width = hints.max_width = size->first;
        hints.min_height = hints.max_height = size->second;
    } else {
        hints.flags &= ~(PMinSize | PMaxSize);
    }
    XSetWMNormalHints(display, client, &hints);
}

} // namespace tessaly::platform::x11
