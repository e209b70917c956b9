#include "Platform/UI/SymbolLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <map>
#include <mutex>
#include <unordered_map>

namespace tessaly::platform {

namespace {

// Symbol names to code points of the icon font.
const std::unordered_map<std::string_view, char32_t>& table() {
    static const std::unordered_map<std::string_view, char32_t> symbols = {
        {"sparkles", 0xe65f},
        {"sparkle", 0xe3e4},
        {"cloud", 0xe2bd},
        {"cloud.fill", 0xe2bd},
        {"cloud.rain", 0xf1ad},
        {"cloud.rain.fill", 0xf1ad},
        {"cloud.snow", 0xe810},
        {"cloud.snow.fill", 0xe810},
        {"cloud.bolt", 0xebdb},
        {"cloud.bolt.fill", 0xebdb},
        {"cloud.bolt.rain", 0xebdb},
        {"cloud.bolt.rain.fill", 0xebdb},
        {"cloud.fog", 0xe818},
        {"cloud.fog.fill", 0xe818},
        {"snowflake", 0xeb3b},
        {"wind", 0xefd8},
        {"drop", 0xe798},
        {"drop.fill", 0xe798},
        {"thermometer", 0xf076},
        {"sun.max", 0xe518},
        {"sun.max.fill", 0xe430},
        {"sun.horizon", 0xe1c6},
        {"sun.horizon.fill", 0xe1c6},
        {"sunrise", 0xe1c6},
        {"sunset", 0xe1c6},
        {"moon.fill", 0xe51c},
        {"moon.stars", 0xef44},
        {"moon.stars.fill", 0xef44},
        {"star", 0xe83a},
        {"star.fill", 0xe838},
        {"heart", 0xe87e},
        {"heart.fill", 0xe87d},
        {"slider.horizontal.3", 0xe429},
        {"gearshape", 0xe8b8},
        {"gearshape.fill", 0xe8b8},
        {"info.circle", 0xe88f},
        {"info.circle.fill", 0xe88e},
        {"arrow.clockwise", 0xe5d5},
        {"arrow.down", 0xe5db},
        {"arrow.up", 0xe5d8},
        {"chevron.down", 0xe5cf},
        {"chevron.up", 0xe5ce},
        {"chevron.left", 0xe5cb},
        {"chevron.right", 0xe5cc},
        {"arrow.up.left.and.arrow.down.right", 0xf1ce},
        {"arrow.down.right.and.arrow.up.left", 0xf1cf},
        {"slash.circle", 0xe14b},
        {"xmark", 0xe5cd},
        {"xmark.circle.fill", 0xe5c9},
        {"checkmark", 0xe5ca},
        {"checkmark.circle", 0xe92d},
        {"checkmark.circle.fill", 0xe86c},
        {"play.fill", 0xe037},
        {"pause.fill", 0xe034},
        {"forward.fill", 0xe01f},
        {"backward.fill", 0xe020},
        {"forward.end.fill", 0xe044},
        {"backward.end.fill", 0xe045},
        {"music.note", 0xe405},
        {"speaker.wave.2", 0xe050},
        {"speaker.wave.2.fill", 0xe050},
        {"speaker.slash", 0xe04f},
        {"speaker.slash.fill", 0xe04f},
        {"wifi.slash", 0xe648},
        {"exclamationmark.triangle", 0xe002},
        {"exclamationmark.triangle.fill", 0xe002},
        {"building.2", 0xe7f1},
        {"road.lanes", 0xef3b},
        {"hand.tap", 0xe913},
        {"film.stack", 0xe04a},
        {"cup.and.saucer", 0xe541},
        {"circle.lefthalf.filled", 0xeb37},
        {"square.grid.2x2", 0xe9b0},
        {"square.grid.3x3.fill", 0xe5c3},
        {"sidebar.left", 0xf114},
        {"lock.display", 0xe1be},
        {"photo", 0xe410},
        {"photo.on.rectangle", 0xe413},
        {"rectangle.on.rectangle", 0xe3e0},
        {"camera", 0xe412},
        {"bolt", 0xea0b},
        {"plus", 0xe145},
        {"link", 0xe157},
        {"magnifyingglass", 0xe8b6},
        {"eye", 0xe8f4},
        {"shuffle", 0xe043},
        {"ellipsis", 0xe5d3},
        {"textformat", 0xe262},
        {"desktop", 0xe30c},
        {"desktopcomputer", 0xe30c},
        {"circle", 0xe836},
        {"circle.fill", 0xef4a},
        {"questionmark", 0xeb8b},
    };
    return symbols;
}

struct IconFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::string error;
    std::mutex mutex; // FreeType faces are not thread-safe
    std::map<std::pair<char32_t, int>, Path> outlines;
};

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
    std::call_once(once, [] { load(font); });
    return font;
}

struct Decomposer {
    Path path;
    double scale = 1;
    double top = 0;
    Point map(const FT_Vector* v) const { return {v->x * scale, (top - v->y) * scale}; }
};

int moveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<Decomposer*>(user);
    if (!d->path.isEmpty()) d->path.closeSubpath();
    d->path.moveTo(d->map(to));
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
    static const std::string family = "Material Icons";
    return family;
}

std::vector<std::string> names() {
    std::vector<std::string> all;
    for (const auto& [name, code] : table()) all.emplace_back(name);
    return all;
}

std::optional<Path> outline(std::string_view name, FontWeight weight) {
    const auto found = table().find(name);
    if (found == table().end()) return std::nullopt;
    IconFont& font = iconFont();
    if (!font.error.empty()) throw SymbolFontError(font.error);
    std::lock_guard lock(font.mutex);
    const auto key = std::make_pair(found->second, int(weight));
    if (auto cached = font.outlines.find(key); cached != font.outlines.end()) return cached->second;

    const FT_UInt index = FT_Get_Char_Index(font.face, FT_ULong(found->second));
    if (index == 0 || FT_Load_Glyph(font.face, index, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0 ||
        font.face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return std::nullopt;
    FT_Outline& glyph = font.face->glyph->outline;
    const double em = font.face->units_per_EM;
    const auto strength = FT_Pos(emboldening(weight) * em);
    if (strength != 0) FT_Outline_EmboldenXY(&glyph, strength, strength);

    // The glyphs are drawn in a square of one em standing on the descender line.
    Decomposer decomposer;
    decomposer.scale = 1 / em;
    decomposer.top = font.face->descender + em;
    const FT_Outline_Funcs functions{moveTo, lineTo, conicTo, cubicTo, 0, 0};
    FT_Outline_Decompose(&glyph, &functions, &decomposer);
    if (!decomposer.path.isEmpty()) decomposer.path.closeSubpath();
    font.outlines.emplace(key, decomposer.path);
    return decomposer.path;
}

} // namespace SymbolLibrary

} // namespace tessaly::platform
