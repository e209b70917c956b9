#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaly::platform {

enum class FontWeight {
    ultraLight = 100, thin = 200, light = 300, regular = 400, medium = 500, semibold = 600,
    bold = 700, heavy = 800, black = 900,
};

// Which of our faces to use. The families behind them are fixed (see fontFamily); only characters
// none of them has (other scripts, colour emoji) come from the machine's fonts.
enum class FontDesign {
    standard,   // the system font, in every weight, with tabular digits
    rounded,    // a rounded face (light, regular and bold; other weights use the nearest)
    monospaced, // a monospaced face
    symbols,    // the symbol font, also the first fallback for characters the others lack
};

struct Font {
    double size = 13; // points; one point is one user unit on a canvas
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool italic = false;
    bool tabularDigits = false; // every digit as wide as the others

    static Font system(double size, FontWeight weight = FontWeight::regular) {
        return {.size = size, .weight = weight};
    }
    static Font rounded(double size, FontWeight weight = FontWeight::regular) {
        return {.size = size, .weight = weight, .design = FontDesign::rounded};
    }
    static Font monospaced(double size, FontWeight weight = FontWeight::regular) {
        return {.size = size, .weight = weight, .design = FontDesign::monospaced};
    }
    Font withTabularDigits() const {
        Font font = *this;
        font.tabularDigits = true;
        return font;
    }
    bool operator==(const Font&) const = default;
};

// In user units, for the font's size. Ascent and descent are both positive; lineHeight is the
// distance between the baselines of two lines set without extra spacing.
struct FontMetrics {
    double ascent = 0, descent = 0, lineHeight = 0;
    bool operator==(const FontMetrics&) const = default;
};

// Our fonts could not be found through fontconfig (scripts/setup installs them).
struct FontError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The family name behind a design: the one place the choice of fonts is written down (the
// Debian packages that bring them are installed by scripts/setup).
const std::string& fontFamily(FontDesign design);

// Metrics of a font. Throws FontError when our fonts are not installed.
FontMetrics fontMetrics(const Font& font);

// Reads our fonts' files on a thread of its own, so the first text a window sets does not wait
// for them (text set meanwhile waits only for what is left). With `ahead`, that thread then
// makes the calling thread's font map and asks for those fonts' faces on it, as prefetchFonts
// would on the calling thread: the calling thread takes the map with its first text (waiting
// for what is left of that) and makes none of the threads that find the faces itself. Later
// calls do nothing.
void loadFontsInBackground(std::vector<Font> ahead = {});

// Starts finding the faces of these fonts for the calling thread's text, all at once, without
// waiting for them. Pango finds each new font's face on a thread of its own and text set in that
// font waits for it: a window whose text comes in many fonts would otherwise wait for those
// threads one after the other, each behind whatever else keeps the cores busy. The faces stay
// known to the thread for its life, so its later text finds them at once. Throws FontError.
void prefetchFonts(const std::vector<Font>& fonts);

} // namespace tessaly::platform
