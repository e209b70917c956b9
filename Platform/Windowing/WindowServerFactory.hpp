#pragma once

#include <memory>
#include <string_view>

namespace tessaly::platform {

class MainLoop;
class NotificationCenter;
class WindowServer;

// Which window server the application runs on.
enum class WindowServerChoice {
    // In a Wayland session (see isWaylandSession) the native Wayland server when the compositor
    // offers the layer shell; else the X11 desktop when a display can be opened (XWayland in a
    // Wayland session); else the virtual one.
    automatic,
    x11,     // the X11 desktop; the virtual one (with an error logged) when none opens
    wayland, // the native Wayland server; the virtual one (with an error logged) when none connects
    virtualServer,
};

// The choice a command-line switch or the environment asks for: "virtual", "x11" and "wayland" pick those
// servers, anything else (or nothing) is automatic. The TESSALY_WINDOW_SERVER variable counts
// when `requested` is empty.
WindowServerChoice windowServerChoice(std::string_view requested = {});

// The window server the application uses: a WaylandWindowServer on the compositor WAYLAND_DISPLAY
// names, an X11WindowServer on the desktop the DISPLAY variable names, or a VirtualWindowServer. The application hands in its command-line switch through
// windowServerChoice(); "TESSALY_WINDOW_SERVER=virtual" forces the virtual server as well.
std::shared_ptr<WindowServer> makeWindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                                               WindowServerChoice choice = windowServerChoice());

} // namespace tessaly::platform
