#include "Platform/System/SystemBeep.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "Platform/Windowing/X11/X11Connection.hpp"

namespace tessaly::platform {

void SystemBeep::ringX11Bell() {
    // A connection of its own: beeps are rare, and the window server's connection belongs to its
    // event thread.
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    x11::watchConnection(display);
    // Through XKB the desktop hears a bell event and plays its alert sound; XBell is the fallback
    // for servers without the extension.
    if (!XkbBell(display, None, 0, None)) XBell(display, 0);
    XFlush(display);
    x11::forgetConnection(display);
    XCloseDisplay(display);
}

} // namespace tessaly::platform
