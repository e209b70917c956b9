#include "Platform/Windowing/X11/X11Keys.hpp"

#include <X11/keysym.h>

namespace tessaly::platform {

std::uint16_t keyCodeForKeySymbol(unsigned long keySymbol, unsigned xKeyCode) {
    switch (keySymbol) {
    case XK_Return: return 36;
    case XK_KP_Enter: return 76;
    case XK_Tab: case XK_ISO_Left_Tab: return 48;
    case XK_space: return 49;
    case XK_BackSpace: return 51;
    case XK_Escape: return 53;
    case XK_Delete: case XK_KP_Delete: return 117;
    case XK_Home: case XK_KP_Home: return 115;
    case XK_End: case XK_KP_End: return 119;
    case XK_Page_Up: case XK_KP_Page_Up: return 116;
    case XK_Page_Down: case XK_KP_Page_Down: return 121;
    case XK_Left: case XK_KP_Left: return 123;
    case XK_Right: case XK_KP_Right: return 124;
    case XK_Down: case XK_KP_Down: return 125;
    case XK_Up: case XK_KP_Up: return 126;
    default: break;
    }
    // Other keys are read by their characters; their X code must not pass for one of the codes
    // above (X's Home is 110, its End 115, its Delete 119), so it moves out of their range.
    return std::uint16_t(0x100 + xKeyCode);
}

} // namespace tessaly::platform
