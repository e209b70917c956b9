#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <utility>

namespace tessaly::platform::x11 {

// What a client-decorated window asks of the window manager, after EWMH and ICCCM.

// Whether a window manager that follows EWMH runs on this screen (_NET_SUPPORTING_WM_CHECK).
bool hasWindowManager(Display* display, ::Window root);

// The _NET_WM_MOVERESIZE directions: 0 top-left … 7 left clockwise, 8 move.
inline constexpr long kMoveResizeMove = 8;

// Hands the pointer pressed on `client` to the window manager to move it (direction 8) or to
// resize it from an edge (0…7), after giving up the press's implicit grab. False without a
// window manager, and when the first button is no longer held: a window manager asked then
// takes the pointer and keeps it until the next click, which the window never sees.
bool requestMoveResize(Display* display, ::Window root, ::Window client, long direction);

// Asks the window manager to minimise `client` (ICCCM WM_CHANGE_STATE to IconicState).
void requestIconify(Display* display, int screen, ::Window client);

// Keeps the size hints of `client` and sets their minimum size (pixels); none clears it.
void setMinimumSize(Display* display, ::Window client, std::optional<std::pair<int, int>> size);
// Keeps the size hints of `client` and sets its smallest and largest sizes to `size` (pixels), so
// the window manager neither resizes nor maximises it; none clears both.
void setFixedSize(Display* display, ::Window client, std::optional<std::pair<int, int>> size);

} // namespace tessaly::platform::x11
