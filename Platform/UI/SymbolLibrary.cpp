/*
 * Looks up a symbol name in a fixed table and builds its filled outline in the unit square, y
 * downward, from a glyph of an installed icon font, from strokes computed here, or from both.
 * Fontconfig finds the font file and FreeType opens it once, on the first request for a known
 * name; a failure is remembered and thrown at each such request. Finished outlines are cached per
 * name and weight under the mutex that also guards the shared face, and callers get a copy they
 * can scale to any size.
 */
#include "Platform/UI/SymbolLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

namespace tessaly::platform {

namespace {

// Our own vector strokes, in the unit square (y downward), for what the icon font lacks. Every
// shape is a closed filled outline; holes wind the other way.
namespace own {

constexpr double kPi = 3.14159265358979323846;

// A thin bar from a to b, `width` wide.
void bar(Path& path, Point a, Point b, double width) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::hypot(dx, dy);
    // Half the width along the bar's normal. A bar from (0.2, 0.5) to (0.8, 0.5) of width 0.1 gets
    // ny = 0.05 and corners at y 0.55 and 0.45. The ends must differ, as the length is a divisor.
    // Bars wind the same way whatever their direction, so crossing bars join under a nonzero fill
    // instead of cutting holes.
    const double nx = -dy / length * width / 2, ny = dx / length * width / 2;
    path.moveTo({a.x + nx, a.y + ny});
    path.lineTo({b.x + nx, b.y + ny});
    path.lineTo({b.x - nx, b.y - ny});
    path.lineTo({a.x - nx, a.y - ny});
    path.closeSubpath();
}

// A star of four slim points around (x, y).
void sparkle(Path& path, double x, double y, double radius) {
    const double waist = radius * 0.28;
    path.moveTo({x, y - radius});
    path.quadTo({x + waist * 0.35, y - waist * 0.35}, {x + radius, y});
    path.quadTo({x + waist * 0.35, y + waist * 0.35}, {x, y + radius});
    path.quadTo({x - waist * 0.35, y + waist * 0.35}, {x - radius, y});
    path.quadTo({x - waist * 0.35, y - waist * 0.35}, {x, y - radius});
    path.closeSubpath();
}

// A drop standing on (x, bottom), `height` tall; `clockwise` picks the winding.
void teardrop(Path& path, double x, double bottom, double height, bool clockwise) {
    const double r = height * 0.36;
    const double cy = bottom - r;
    const double top = bottom - height;
    const int steps = 24;
    std::vector<Point> points{{x, top}};
    // Down the right side to the round bottom, round it, and up the left side.
    for (int i = 0; i <= steps; ++i) {
        // Runs from -0.18 to 1.18 pi; with y downward that starts above the centre on the right,
        // passes the bottom at half pi and ends above the centre on the left. Straight lines to
        // and from the tip complete the drop.
        const double angle = -0.18 * kPi + (1.36 * kPi) * i / steps; // from upper right round
        points.push_back({x + r * std::cos(angle), cy + r * std::sin(angle)});
    }
    // The tip stays first; reversing the rest turns the winding round without changing the shape.
    if (!clockwise) std::reverse(points.begin() + 1, points.end());
    path.moveTo(points[0]);
    for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
    path.closeSubpath();
}

void drop(Path& path) {
    // The inner drop, from 0.18 to 0.84, winds against the outer one, from 0.08 to 0.92, and so
    // cuts a hole that leaves an outline.
    teardrop(path, 0.5, 0.92, 0.84, true);
    teardrop(path, 0.5, 0.84, 0.66, false);
}

void snowflake(Path& path) {
    for (int spoke = 0; spoke < 6; ++spoke) {
        const double angle = spoke * kPi / 3 - kPi / 2;
        const Point tip{0.5 + 0.42 * std::cos(angle), 0.5 + 0.42 * std::sin(angle)};
        bar(path, {0.5, 0.5}, tip, 0.075);
        const Point fork{0.5 + 0.27 * std::cos(angle), 0.5 + 0.27 * std::sin(angle)};
        for (const double turn : {-kPi / 4, kPi / 4})
            bar(path, fork, {fork.x + 0.13 * std::cos(angle + turn), fork.y + 0.13 * std::sin(angle + turn)},
                0.06);
    }
}

// `size` is the height and y the top. With (0.5, 0.58) and 0.4 the bolt covers 0.4 to 0.6 across
// and 0.58 to 0.98 down.
void bolt(Path& path, double x, double y, double size) {
    path.moveTo({x + 0.10 * size, y});
    path.lineTo({x - 0.25 * size, y + 0.55 * size});
    path.lineTo({x - 0.02 * size, y + 0.55 * size});
    path.lineTo({x - 0.12 * size, y + size});
    path.lineTo({x + 0.25 * size, y + 0.40 * size});
    path.lineTo({x + 0.02 * size, y + 0.40 * size});
    path.lineTo({x + 0.18 * size, y});
    path.closeSubpath();
}

// Each x is the middle of a slanted streak: 0.25 with top 0.64 and length 0.22 runs from (0.30,
// 0.64) to (0.20, 0.86).
void rain(Path& path, std::initializer_list<double> xs, double top, double length) {
    for (const double x : xs) bar(path, {x + 0.05, top}, {x - 0.05, top + length}, 0.07);
}

void snow(Path& path) {
    for (const Point p : {Point{0.3, 0.8}, Point{0.5, 0.9}, Point{0.7, 0.8}})
        path.addEllipse({p.x - 0.06, p.y - 0.06, 0.12, 0.12});
}

void fog(Path& path) {
    for (const double y : {0.74, 0.86}) path.addRoundedRect({0.16, y - 0.035, 0.68, 0.07}, CornerRadii::all(0.035));
}

void moonStars(Path& path) {
    sparkle(path, 0.80, 0.18, 0.13);
    sparkle(path, 0.86, 0.50, 0.08);
}

void sunOnHorizon(Path& path) {
    // A half sun resting on the horizon, its rays, and the horizon.
    path.moveTo({0.26, 0.68});
    // From pi to 2 pi the arc passes over the top, as y runs downward. It begins at x 0.5 - 0.24 =
    // 0.26, where the path was moved to.
    path.arc({0.5, 0.68}, 0.24, kPi, 2 * kPi);
    path.closeSubpath();
    for (int ray = 0; ray < 5; ++ray) {
        const double angle = kPi + (ray + 0.5) * kPi / 5;
        bar(path, {0.5 + 0.31 * std::cos(angle), 0.68 + 0.31 * std::sin(angle)},
            {0.5 + 0.42 * std::cos(angle), 0.68 + 0.42 * std::sin(angle)}, 0.07);
    }
    path.addRoundedRect({0.06, 0.74, 0.88, 0.08}, CornerRadii::all(0.04));
}

void sidebar(Path& path) {
    // A window outline with a filled panel on its left.
    path.addRoundedRect({0.08, 0.16, 0.84, 0.68}, CornerRadii::all(0.08));
    // Written out point by point to choose the winding: it runs down the left side first, against
    // the outer rectangle, so that it cuts a hole and leaves a frame 0.08 wide.
    path.moveTo({0.16, 0.24});
    path.lineTo({0.16, 0.76});
    path.lineTo({0.84, 0.76});
    path.lineTo({0.84, 0.24});
    path.closeSubpath();
    path.addRect({0.16, 0.24, 0.22, 0.52});
}

} // namespace own

// One symbol: a glyph of the icon font placed in `frame` of the unit square (none: code 0),
// thickened by `extraWeight` (in em), and our own strokes drawn with it.
struct Glyph {
    char32_t code = 0;
    Rect frame{0, 0, 1, 1};
    double extraWeight = 0;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*strokes)(Path&) = nullptr;
};

// Shrinks the cloud to 0.84 and raises it, so that its square ends at y 0.78 and leaves room for
// what falls below.
constexpr Rect kUpperCloud{0.08, -0.06, 0.84, 0.84};

// Symbol names to glyphs: code points of Material Design Icons, our own strokes where it has no
// glyph that shows the name. Every name has a glyph of its own.
const std::unordered_map<std::string_view, Glyph>& table() {
    // The keys view string literals, which outlive the table; a key made from a temporary string
    // would dangle. Of two entries with the same name the map keeps just one and says nothing.
    static const std::unordered_map<std::string_view, Glyph> symbols = {
        {"sparkles", {.code = 0xf068}},                       // a wand with sparkles
        {"sparkle", {.strokes = [](Path& p) { own::sparkle(p, 0.5, 0.5, 0.42); }}},
        {"cloud", {.code = 0xf163}},                          // cloud-outline
        {"cloud.fill", {.code = 0xf15f}},                     // cloud
        {"cloud.rain", {.code = 0xf597}},                     // weather-rainy
        {"cloud.rain.fill", {.code = 0xf596}},                // weather-pouring
        {"cloud.snow", {.code = 0xf598}},                     // weather-snowy
        {"cloud.snow.fill", {.code = 0xf15f, .frame = kUpperCloud, .strokes = own::snow}},
        {"cloud.bolt", {.code = 0xf593}},                     // weather-lightning
        {"cloud.bolt.fill",
         {.code = 0xf15f, .frame = kUpperCloud, .strokes = [](Path& p) { own::bolt(p, 0.5, 0.58, 0.4); }}},
        {"cloud.bolt.rain",
         {.code = 0xf593, .strokes = [](Path& p) { own::rain(p, {0.2, 0.8}, 0.72, 0.16); }}},
        {"cloud.bolt.rain.fill",
         {.code = 0xf15f, .frame = kUpperCloud, .strokes = [](Path& p) {
              // The bolt covers x 0.4 to 0.6 and the streaks' centre lines stay within 0.2 to 0.3
              // and 0.7 to 0.8, so they do not touch.
              own::bolt(p, 0.5, 0.58, 0.4);
              own::rain(p, {0.25, 0.75}, 0.64, 0.22);
          }}},
        {"cloud.fog", {.code = 0xf591}},                      // weather-fog
        {"cloud.fog.fill", {.code = 0xf15f, .frame = {0.08, -0.1, 0.84, 0.84}, .strokes = own::fog}},
        {"snowflake", {.strokes = own::snowflake}},
        {"wind", {.code = 0xf59d}},                           // weather-windy
        {"drop", {.strokes = own::drop}},
        {"drop.fill", {.code = 0xf58c}},                      // water
        {"thermometer", {.code = 0xf50f}},
        {"sun.max", {.code = 0xf599}},                        // weather-sunny, an open disc
        {"sun.max.fill", {.code = 0xf5a8}},                   // white-balance-sunny, a full one
        {"sun.horizon", {.code = 0xf59a}},                    // weather-sunset
        {"sun.horizon.fill", {.strokes = own::sunOnHorizon}},
        {"sunrise", {.code = 0xf59c}},                        // weather-sunset-up
        {"sunset", {.code = 0xf59b}},                         // weather-sunset-down
        {"moon.fill", {.code = 0xf0dc}},                      // brightness-3, a crescent
        {"moon.stars", {.code = 0xf594}},                     // weather-night
        {"moon.stars.fill",
         {.code = 0xf0dc, .frame = {-0.08, 0.12, 0.84, 0.84}, .strokes = own::moonStars}},
        {"star", {.code = 0xf4d2}},                           // star-outline
        {"star.fill", {.code = 0xf4ce}},
        {"heart", {.code = 0xf2d5}},                          // heart-outline
        {"heart.fill", {.code = 0xf2d1}},
        {"slider.horizontal.3", {.code = 0xf62e}},            // tune
        {"gearshape", {.code = 0xf493}},                      // settings
        {"gearshape.fill", {.code = 0xf493, .extraWeight = 0.03}},
        {"info.circle", {.code = 0xf2fd}},                    // information-outline
        {"info.circle.fill", {.code = 0xf2fc}},
        {"arrow.clockwise", {.code = 0xf450}},                // refresh
        {"arrow.down", {.code = 0xf045}},
        {"arrow.up", {.code = 0xf05d}},
        {"chevron.down", {.code = 0xf140}},
        {"chevron.up", {.code = 0xf143}},
        {"chevron.left", {.code = 0xf141}},
        {"chevron.right", {.code = 0xf142}},
        {"arrow.up.left.and.arrow.down.right", {.code = 0xf616}}, // arrow-expand
        {"arrow.down.right.and.arrow.up.left", {.code = 0xf615}}, // arrow-compress
        {"slash.circle", {.code = 0xf0ad}},                   // block-helper
        {"xmark", {.code = 0xf156}},                          // close
        {"xmark.circle.fill", {.code = 0xf159}},
        {"checkmark", {.code = 0xf12c}},
        {"checkmark.circle", {.code = 0xf5e1}},
        {"checkmark.circle.fill", {.code = 0xf5e0}},
        {"play.fill", {.code = 0xf40a}},
        {"pause.fill", {.code = 0xf3e4}},
        {"forward.fill", {.code = 0xf211}},
        {"backward.fill", {.code = 0xf45f}},
        {"forward.end.fill", {.code = 0xf4ad}},               // skip-next
        {"backward.end.fill", {.code = 0xf4ae}},              // skip-previous
        {"music.note", {.code = 0xf387}},
        {"speaker.wave.2", {.code = 0xf580}},                 // volume-medium
        {"speaker.wave.2.fill", {.code = 0xf57e}},            // volume-high
        {"speaker.slash", {.code = 0xf581}},                  // volume-off
        {"speaker.slash.fill", {.code = 0xf581, .extraWeight = 0.03}},
        {"wifi.slash", {.code = 0xf5aa}},                     // wifi-off
        {"exclamationmark.triangle", {.code = 0xf02a}},       // alert-outline
        {"exclamationmark.triangle.fill", {.code = 0xf026}},  // alert
        {"building.2", {.code = 0xf146}},                     // city
        {"road.lanes", {.code = 0xf462}},                     // road-variant
        {"hand.tap", {.code = 0xf1b7}},                       // cursor-pointer, a pointing hand
        {"film.stack", {.code = 0xf230}},                     // filmstrip
        {"cup.and.saucer", {.code = 0xf176}},                 // coffee
        {"circle.lefthalf.filled", {.code = 0xf197}},         // contrast-circle
        {"square.grid.2x2", {.code = 0xf570}},                // view-grid
        {"square.grid.3x3.fill", {.code = 0xf03b}},           // apps
        {"sidebar.left", {.strokes = own::sidebar}},
        {"lock.display",
         {.code = 0xf379, .strokes = [](Path& p) {                 // monitor with a padlock
              p.addRoundedRect({0.4, 0.36, 0.2, 0.15}, CornerRadii::all(0.02));
              p.addEllipse({0.44, 0.27, 0.12, 0.14});
          }}},
        {"photo", {.code = 0xf2e9}},                          // image
        {"photo.on.rectangle", {.code = 0xf2f9}},             // image-multiple
        {"rectangle.on.rectangle", {.code = 0xf137}},         // checkbox-multiple-blank-outline
        {"camera", {.code = 0xf100}},
        {"bolt", {.code = 0xf241}},                           // flash
        {"plus", {.code = 0xf415}},
        {"minus", {.code = 0xf374}},
        {"link", {.code = 0xf337}},
        {"magnifyingglass", {.code = 0xf349}},                // magnify
        {"eye", {.code = 0xf208}},
        {"shuffle", {.code = 0xf49d}},
        {"ellipsis", {.code = 0xf1d8}},                       // dots-horizontal
        {"textformat", {.code = 0xf284}},                     // format-text
        {"desktop", {.code = 0xf379}, },                      // monitor
        {"desktopcomputer", {.code = 0xf1c4}},                // desktop-mac
        {"circle", {.code = 0xf130}},                         // checkbox-blank-circle-outline
        {"circle.fill", {.code = 0xf12f}},                    // checkbox-blank-circle
        {"questionmark", {.code = 0xf2d6}},                   // help
    };
    return symbols;
}

// The single shared face with the finished outlines. `error` is written only while loading and is
// fixed afterwards, so it may be read without the mutex; glyph loading and `outlines` need it.
struct IconFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string error;
    std::mutex mutex; // FreeType faces are not thread-safe
    std::map<std::pair<std::string, int>, Path> outlines;
};

// Gives the first listed file of the family with a suffix accepted below, or an empty string when
// there is none.
std::string findFontFile(const std::string& family) {
    FcInit();
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, pattern, objects);
    std::string file;
    for (int i = 0; set && i < set->nfont && file.empty(); ++i) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &path) == FcResultMatch) {
            // Copied at once: Fontconfig keeps ownership of the characters, and they go when the
            // set is destroyed.
            std::string candidate = reinterpret_cast<const char*>(path);
            // FreeType reads the TrueType file; the web formats of the same package are skipped.
            if (candidate.ends_with(".ttf") || candidate.ends_with(".otf")) file = candidate;
        }
    }
    if (set) FcFontSetDestroy(set);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return file;
}

// Stops at the first step that fails and records why, so an empty `error` means that library and
// face are both open.
void load(IconFont& loaded) {
        const std::string file = findFontFile(SymbolLibrary::fontFamily());
        if (file.empty()) {
            loaded.error = "symbol font not installed: " + SymbolLibrary::fontFamily();
        } else if (FT_Init_FreeType(&loaded.library) != 0) {
            loaded.error = "FreeType could not start";
        } else if (FT_New_Face(loaded.library, file.c_str(), 0, &loaded.face) != 0) {
            loaded.error = "FreeType could not open " + file;
        }
}

IconFont& iconFont() {
    static IconFont font;
    static std::once_flag once;
    // Threads that arrive during the first load wait for it. A failed load returns normally and
    // therefore counts as done, so it is not tried again while the program runs.
    std::call_once(once, [] { load(font); });
    return font;
}

struct Decomposer {
    Path path;
    double scale = 1;
    double top = 0;
    Rect frame{0, 0, 1, 1};
    Point map(const FT_Vector* v) const {
        // Font units have y upward, so y is subtracted from `top`. With an em of 1000 and a top of
        // 800, (500, 300) becomes (0.5, 0.5); in the frame of kUpperCloud that is (0.5, 0.36).
        return {frame.x + v->x * scale * frame.width, frame.y + (top - v->y) * scale * frame.height};
    }
};

int moveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    // FreeType reports no end of a contour, so each start closes the one before; `outline` closes
    // the last.
    if (!d->path.isEmpty()) d->path.closeSubpath();
    d->path.moveTo(d->map(to));
    // Zero tells FreeType to go on; any other value would end the decomposition.
    return 0;
}
int lineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->path.lineTo(d->map(to));
    return 0;
}
int conicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->path.quadTo(d->map(control), d->map(to));
    return 0;
}
int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    d->path.cubicTo(d->map(c1), d->map(c2), d->map(to));
    return 0;
}

// How much each weight thickens (or thins) the strokes, as a fraction of the em.
double emboldening(FontWeight weight) { return (int(weight) - int(FontWeight::regular)) / 300.0 * 0.035; }

} // namespace

namespace SymbolLibrary {

const std::string& fontFamily() {
    static const std::string family = "Material Design Icons";
    return family;
}

std::vector<std::string> names() {
    std::vector<std::string> all;
    // The map is unordered, so the names come in no particular order.
    for (const auto& [name, code] : table()) all.emplace_back(name);
    return all;
}

std::optional<Path> outline(std::string_view name, FontWeight weight) {
    const auto found = table().find(name);
    // Checked before the font is touched, so an unknown name gives an empty result even when the
    // font failed to load. A known name throws in that case, including one drawn with strokes
    // alone.
    if (found == table().end()) return std::nullopt;
    const Glyph& glyph = found->second;
    IconFont& font = iconFont();
    if (!font.error.empty()) throw SymbolFontError(font.error);
    // Held to the end: loading, thickening and reading all use the glyph slot of the one face, and
    // the cache is changed here too.
    std::lock_guard lock(font.mutex);
    const auto key = std::make_pair(std::string(name), int(weight));
    if (auto cached = font.outlines.find(key); cached != font.outlines.end()) return cached->second;

    Decomposer decomposer;
    if (glyph.code != 0) {
        const FT_UInt index = FT_Get_Char_Index(font.face, FT_ULong(glyph.code));
        // Index 0 means that the font lacks the character. Unscaled loading keeps coordinates in
        // font units, so one outline serves every size. These failures are not cached and are
        // tried again on the next call.
        if (index == 0 || FT_Load_Glyph(font.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
            font.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return std::nullopt;
        FT_Outline& outline = font.face->glyph->outline;
        const double em = font.face->units_per_EM;
        // In font units: 300 steps above regular give 0.035 em, about 35 units of a 1000 unit em,
        // and an extra weight of 0.03 makes it about 65. Lighter weights give a negative strength,
        // which thins the glyph.
        const auto strength = FT_Pos((emboldening(weight) + glyph.extraWeight) * em);
        // Changes the outline inside the glyph slot; the next load replaces it, so the strength
        // does not add up over calls.
        if (strength != 0) FT_Outline_EmboldenXY(&outline, strength, strength);

        // The glyphs are drawn in a square of one em standing on the descender line.
        decomposer.scale = 1 / em;
        // The descender is negative: -200 with an em of 1000 puts the top at 800, so y 800 maps to
        // 0 and y -200 to 1.
        decomposer.top = font.face->descender + em;
        decomposer.frame = glyph.frame;
        const FT_Outline_Funcs functions{moveTo, lineTo, conicTo, cubicTo, 0, 0};
        FT_Outline_Decompose(&outline, &functions, &decomposer);
        if (!decomposer.path.isEmpty()) decomposer.path.closeSubpath();
    }
    // Strokes are added in unit square coordinates, untouched by the glyph's frame and by the
    // thickening, so a symbol made of strokes alone looks the same in every weight.
    if (glyph.strokes) glyph.strokes(decomposer.path);
    font.outlines.emplace(key, decomposer.path);
    return decomposer.path;
}

} // namespace SymbolLibrary

} // namespace tessaly::platform
