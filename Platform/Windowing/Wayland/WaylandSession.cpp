/*
 * Tells from the environment whether this is a Wayland session, and by a probe whether its
 * compositor offers the layer shell.
 */
#include "Platform/Windowing/Wayland/WaylandSession.hpp"

#include "Platform/Windowing/WaylandProbe.hpp"

#include <cstdlib>
#include <cstring>

namespace tessaly::platform {

bool isWaylandSession() {
    const char* display = std::getenv("WAYLAND_DISPLAY");
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // An empty WAYLAND_DISPLAY counts as unset.
    return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

bool waylandLayerShellAvailable(const std::string& displayName) {
    const auto probe = WaylandProbe::read(displayName);
    return probe && probe->offersLayerShell();
}

} // namespace tessaly::platform
