#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Window.hpp"

namespace tessaly::platform {

class Menu;
class StatusItem;

// Pictures of the menu bar's pieces, for people and tests to look at: a dropped-down menu with
// its titles, check marks, key equivalents, separators and submenu arrows, and a status item's
// button on a strip of menu bar. `scale` is pixels per point. Main thread only; throws FontError
// when our fonts are missing.
namespace MenuRenderer {

// The menu's size in points (a separator row is shorter than a titled one).
Size menuSize(const Menu& menu);
Bitmap renderMenu(const Menu& menu, double scale = 2, Appearance appearance = Appearance::aqua);
Bitmap renderStatusItem(const StatusItem& item, double scale = 2, Appearance appearance = Appearance::aqua);
// "⌘," for Command-comma: the modifier symbols in the usual order, then the key in upper case.
std::string keyEquivalentText(const std::string& key, std::uint32_t modifiers);

} // namespace MenuRenderer

} // namespace tessaly::platform
