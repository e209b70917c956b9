/*
 * Picks and connects the window server at start-up. windowServerChoice() turns a word from the
 * caller or the environment into a choice, and makeWindowServer() tries the servers that choice
 * allows, Wayland before X11. A server that can't connect gives null and the next step is tried,
 * down to the virtual one.
 */
#include "Platform/Windowing/WindowServerFactory.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/Wayland/WaylandSession.hpp"
#include "Platform/Windowing/Wayland/WaylandWindowServer.hpp"
#include "Platform/Windowing/X11/X11WindowServer.hpp"

#include <cstdlib>
#include <string>

namespace tessaly::platform {

WindowServerChoice windowServerChoice(std::string_view requested) {
    std::string value(requested);
    // The environment is read only when the caller asked for nothing, so a switch wins over it.
    if (value.empty())
        if (const char* variable = std::getenv("TESSALY_WINDOW_SERVER")) value = variable;
    // The match is exact: "X11" in capitals ends up as automatic.
    if (value == "virtual") return WindowServerChoice::virtualServer;
    if (value == "x11") return WindowServerChoice::x11;
    if (value == "wayland") return WindowServerChoice::wayland;
    return WindowServerChoice::automatic;
}

std::shared_ptr<WindowServer> makeWindowServer(MainLoop& loop, NotificationCenter& applicationCenter,
                                               WindowServerChoice choice) {
    // In a Wayland session the compositor's own surfaces where it offers the layer shell: through
    // XWayland the weather and the sky could not stand over and behind native windows.
    if (choice == WindowServerChoice::wayland || (choice == WindowServerChoice::automatic && isWaylandSession())) {
        // On failure an automatic choice goes on to X11 without a message; an explicit "wayland"
        // skips the X11 branch.
        if (auto server = WaylandWindowServer::connect(loop, applicationCenter)) return server;
        if (choice == WindowServerChoice::wayland)
            Log("quaystone.tessaly", "wayland")
                .error("no Wayland compositor with the layer shell could be reached; using the virtual desktop");
    }
    if (choice == WindowServerChoice::automatic || choice == WindowServerChoice::x11) {
        const char* display = std::getenv("DISPLAY");
        // A DISPLAY set to an empty text counts as unset.
        if (display && *display)
            if (auto server = X11WindowServer::connect(loop, applicationCenter)) {
                server->shareDisplayWithGpu();
                return server;
            }
        if (choice == WindowServerChoice::x11)
            Log("quaystone.tessaly", "x11").error("no X11 display could be opened; using the virtual desktop");
    }
    // Reached directly for virtualServer, which neither branch above accepts.
    return VirtualWindowServer::make(loop, applicationCenter);
}

} // namespace tessaly::platform
