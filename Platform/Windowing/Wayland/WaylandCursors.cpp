// The pointer's shapes from the cursor theme, through libwayland-cursor: compositors of this
// generation offer no cursor-shape protocol, so the client draws its cursor itself.

#include "Platform/Windowing/Wayland/WaylandWindowServerImpl.hpp"

#include <cstdlib>

namespace tessaly::platform {

std::vector<const char*> wayland::cursorNames(Cursor cursor) {
    switch (cursor) {
    case Cursor::arrow:
        return {"default", "left_ptr"};
    case Cursor::iBeam:
        return {"text", "xterm", "ibeam", "default", "left_ptr"};
    case Cursor::pointingHand:
        return {"pointer", "hand2", "pointing_hand", "default", "left_ptr"};
    case Cursor::openHand:
        return {"grab", "openhand", "hand1", "default", "left_ptr"};
    case Cursor::closedHand:
        return {"grabbing", "closedhand", "fleur", "default", "left_ptr"};
    case Cursor::crosshair:
        return {"crosshair", "cross", "default", "left_ptr"};
    case Cursor::resizeLeftRight:
        return {"ew-resize", "sb_h_double_arrow", "h_double_arrow", "default", "left_ptr"};
    case Cursor::resizeUpDown:
        return {"ns-resize", "sb_v_double_arrow", "v_double_arrow", "default", "left_ptr"};
    case Cursor::operationNotAllowed:
        return {"not-allowed", "crossed_circle", "default", "left_ptr"};
    }
    return {"default", "left_ptr"};
}

// The theme the session names (XCURSOR_THEME; the default one without), at the size it names
// (XCURSOR_SIZE, 24 without) times the scale: loaded again only when the scale changes.
void WaylandWindowServer::Impl::loadCursorTheme(int scale) {
    scale = std::max(1, scale);
    if (!shm || (cursorTheme && cursorScale == scale)) return;
    const char* size = std::getenv("XCURSOR_SIZE");
    const int points = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
    wl_cursor_theme* theme =
        wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), points * scale, shm);
    if (!theme) return;
    if (cursorTheme) wl_cursor_theme_destroy(cursorTheme);
    cursorTheme = theme;
    cursorScale = scale;
}

} // namespace tessaly::platform
