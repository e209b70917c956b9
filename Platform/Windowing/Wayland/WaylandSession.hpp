#pragma once

#include <string>

namespace tessaly::platform {

// Whether this process runs in a Wayland session: WAYLAND_DISPLAY names a compositor, or the
// session manager says so (XDG_SESSION_TYPE=wayland). X11 programs run there through XWayland.
bool isWaylandSession();

// Whether the Wayland compositor at `displayName` (WAYLAND_DISPLAY when empty) can be reached and
// offers the layer shell (zwlr_layer_shell_v1): what the native window server needs to put the
// weather over every window and the sky behind them. Connects, reads the compositor's globals
// and disconnects; false when no compositor answers. Safe to call from any thread.
bool waylandLayerShellAvailable(const std::string& displayName = {});

} // namespace tessaly::platform
