#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Windowing/Window.hpp"

#include <memory>
#include <optional>

namespace tessaly::platform {

class Menu;
class MenuItem;
class StatusItem;

// Pictures of the menu bar's pieces, for people and tests to look at: a dropped-down menu with
// its titles, check marks, key equivalents, separators and submenu arrows, and a status item's
// button on a strip of menu bar. `scale` is pixels per point. Main thread only; throws FontError
// when our fonts are missing.
namespace MenuRenderer {

// The menu's size in points (a separator row is shorter than a titled one).
Size menuSize(const Menu& menu);
// `highlighted`, when one of the menu's shown items, is drawn as the item under the pointer.
Bitmap renderMenu(const Menu& menu, double scale = 2, Appearance appearance = Appearance::aqua,
                  const MenuItem* highlighted = nullptr);
// The shown, titled item whose row holds a height in points from the menu's top; null between
// rows, on separators and in the padding.
std::shared_ptr<MenuItem> itemAt(const Menu& menu, double y);
// The top of an item's row in points from the menu's top; none when the menu does not show it.
std::optional<double> rowTop(const Menu& menu, const MenuItem& item);
// The height of a titled row, and the padding above the first row, in points.
inline constexpr double kRowHeight = 22;
inline constexpr double kMenuPadding = 5;
Bitmap renderStatusItem(const StatusItem& item, double scale = 2, Appearance appearance = Appearance::aqua);
// "Ctrl+," for Control-comma: the modifier names joined by "+" (Super, Ctrl, Shift, Alt), then
// the key in upper case.
std::string keyEquivalentText(const std::string& key, std::uint32_t modifiers);

} // namespace MenuRenderer

} // namespace tessaly::platform
