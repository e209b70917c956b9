#pragma once

#include "Platform/Graphics/Font.hpp"
#include "Platform/Graphics/Path.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// The icon font could not be loaded (scripts/setup installs it).
struct SymbolFontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Named symbols ("heart.fill", "slider.horizontal.3", ...) drawn from glyphs of the Material
// Design Icons font (Debian: fonts-materialdesignicons-webfont), with vector strokes of our own
// where it has no fitting glyph; every name has a glyph of its own. The one table of names
// lives in SymbolLibrary.cpp. Thread-safe.
namespace SymbolLibrary {

// The outline of the symbol in a unit square (0...1, y downward), thickened or thinned for
// `weight` (regular is the font's own stroke). None for a name the table does not know. Throws
// SymbolFontError when the font is missing.
std::optional<Path> outline(std::string_view name, FontWeight weight = FontWeight::regular);

// Every name the table knows.
std::vector<std::string> names();

// The font family the glyphs come from.
const std::string& fontFamily();

} // namespace SymbolLibrary

} // namespace tessaly::platform
