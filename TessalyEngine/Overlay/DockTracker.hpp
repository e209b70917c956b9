#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <optional>

namespace tessaly::platform {
class Dock;
class WindowServer;
} // namespace tessaly::platform

namespace tessaly {

// Where the Dock is, for the weather to land on it: read through accessibility when this
// process is trusted, else estimated from the Dock's preferences and the room the screens keep
// at their bottom. Rectangles are global top-left points (origin at the first screen's top-left
// corner, y down). Asked ten times a second while an overlay animates. Main thread.
namespace DockTracker {

// Whether this process is trusted for accessibility; with `prompt` an untrusted process asks
// the user for access.
bool requestAccess(platform::Dock& dock, bool prompt);

// The Dock's frame read through accessibility; none when not trusted (never prompting) or no
// Dock runs.
std::optional<platform::Rect> exactFrame(const platform::Dock& dock);

// An estimate for a Dock at the bottom of a screen: on the first screen that keeps more than
// 8 points free at its bottom, as tall as that room, as wide as its icons suggest (never wider
// than the screen less 40 points), centred. None when no screen keeps such room (a Dock at a
// side or one that hides itself), and none when a window of the dock type lies along that
// screen's bottom: the room is a panel's or a dock's, which the window tracker lists as it is.
std::optional<platform::Rect> estimatedFrame(const platform::WindowServer& server,
                                             const platform::Dock& dock);

// exactFrame(), else estimatedFrame().
std::optional<platform::Rect> frame(const platform::WindowServer& server,
                                    const platform::Dock& dock);

// Whether the desktop has a dock rather than only panels: a window of the dock type (EWMH
// _NET_WM_WINDOW_TYPE_DOCK, as panels and docks both are) that covers less than 90 % of the
// screen edge it lies along, as plank, Latte, Cairo-Dock or a centred floating panel do. Panels
// run the whole edge. False without a window list. Texts say "dock" only then, "panel" otherwise.
bool dockFound(const platform::WindowServer& server);

} // namespace DockTracker

} // namespace tessaly
