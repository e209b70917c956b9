#pragma once

// Where Pango gets its fonts: a private fontconfig configuration holding only our families, so
// text looks the same on every machine whatever else is installed, and behind it the machine's
// fonts for the characters ours lack. Private to Graphics.

#include "Platform/Graphics/Font.hpp"

#include <pango/pangocairo.h>

namespace tessaly::platform::text {

// Loads our fonts into the private configuration, once per process (any thread); whether they
// were all found.
bool privateFontsLoaded();

// A new Pango context on this thread's font map (ours, falling back to the machine's), set up for drawing in user units (72 dpi,
// unhinted, subpixel positions). The caller owns it (g_object_unref). Throws FontError.
PangoContext* createContext();
// The same on `map` (a font map of this thread's, or one being made for another thread).
PangoContext* createContextOn(PangoFontMap* map);

// A description of the font; the caller frees it (pango_font_description_free).
PangoFontDescription* createDescription(const Font& font);

} // namespace tessaly::platform::text
