#pragma once

#include "Platform/Graphics/Bitmap.hpp"
#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class Canvas;
}

namespace tessaly {

// The status item's glyph, an umbrella canopy seen from above, drawn in code. The menu bar uses
// it as a template: only its alpha matters.
namespace MenuBarIcon {

inline constexpr double kPoints = 18;
inline constexpr const char* kAccessibilityDescription = "tessaly";

// Draws the glyph scaled to the rectangle's width (top-left coordinates, y downward).
void draw(platform::Canvas& canvas, platform::Rect rect, platform::Color color = platform::Color::black());
// The 18 x 18 pt template image at a display scale (black glyph on transparent).
const platform::Bitmap& image(double scale);
// The glyph in one colour, as a template is shown: in the label colour of the look it stands on
// (light on dark, dark on light).
platform::Bitmap tinted(double scale, platform::Color color);
// The glyph drawn pixel by pixel for small icons, where the drawn one blurs: rows of '#' (covered)
// and '.' (clear), `pixels` square (10 or 14; any other size gets the largest design below it, the
// 10-pixel one below 14). Its centre is the middle of the square, between pixels.
const std::vector<std::string>& pixelGlyph(int pixels);
// The glyph as a symbolic icon for desktop panels: an SVG of filled shapes only, in the grey
// ("#bebebe") that icon themes recolour to the panel's text colour, given through the colour
// scheme's text class ("ColorScheme-Text" in the "current-color-scheme" style) that Plasma
// recolours. Its shapes are the 14-pixel glyph on a 16-pixel grid, so a tray's 16-pixel icon (and
// 32, 48) lands on whole pixels.
std::string symbolicSVG();
inline constexpr const char* kSymbolicIconName = "tessaly-symbolic";
// A 632 x 960 pixel preview: a light band with a dark glyph over a dark band with a white one.
std::optional<std::vector<std::uint8_t>> previewPNG();

} // namespace MenuBarIcon

} // namespace tessaly
