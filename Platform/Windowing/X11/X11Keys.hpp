#pragma once

#include <cstdint>

namespace tessaly::platform {

// The window server's key code for an X key symbol: the code of the usual desktop keyboard layout
// that the event layer reads special keys from (Return 36, Escape 53, Left 123, Home 115 ...), so
// that the arrows, Home, End, Delete and the page keys mean the same on X11 as everywhere else.
// Keys that need no code of their own keep their X key code.
std::uint16_t keyCodeForKeySymbol(unsigned long keySymbol, unsigned xKeyCode);

} // namespace tessaly::platform
