#pragma once

#include <X11/Xlib.h>

#include <optional>

namespace tessaly::platform {

// What the desktop's window manager and panels tell through EWMH properties on the root and
// their windows, in root pixels.
namespace X11Desktop {

struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PixelBox&) const = default;
};

// The work area of the current desktop (_NET_WORKAREA): the root less the panels' struts. None
// when no window manager publishes one.
std::optional<PixelBox> workArea(Display* display, ::Window root);
// Whether a root property change may have moved the work area.
bool isWorkAreaProperty(Display* display, Atom property);
// A monitor's part of the work area; the monitor itself without one, or when the two do not meet.
PixelBox visibleBox(const PixelBox& monitor, const std::optional<PixelBox>& work);

// The status item under a click at a root pixel, from the panel (a dock window) that holds it:
// as long as the panel is thick and centred on the click along it (`side` pixels). None when no
// panel lies under the point.
std::optional<PixelBox> trayItemAt(Display* display, ::Window root, int x, int y, int side);

} // namespace X11Desktop

} // namespace tessaly::platform
