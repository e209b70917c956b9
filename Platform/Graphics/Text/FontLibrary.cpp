#include "Platform/Graphics/Text/FontLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <mutex>
#include <string>
#include <thread>

namespace tessaly::platform::text {

namespace {

struct PrivateFonts {
    FcConfig* config = nullptr; // never released: shared by every thread's font map
    std::string error;
};

// Finds the files of each of our families through the machine's fontconfig and loads exactly
// those into a configuration of our own.
PrivateFonts loadPrivateFonts() {
    FcInit();
    PrivateFonts fonts{FcConfigCreate(), {}};
    for (FontDesign design : {FontDesign::standard, FontDesign::rounded, FontDesign::monospaced,
                              FontDesign::symbols}) {
        const std::string& family = fontFamily(design);
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
        FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* set = FcFontList(nullptr, pattern, objects);
        int added = 0;
        for (int i = 0; set && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch &&
                FcConfigAppFontAddFile(fonts.config, file))
                ++added;
        }
        if (set) FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        if (added == 0) fonts.error += (fonts.error.empty() ? "" : ", ") + family;
    }
    if (!fonts.error.empty()) fonts.error = "fonts not installed: " + fonts.error;
    return fonts;
}

const PrivateFonts& privateFonts() {
    static const PrivateFonts fonts = loadPrivateFonts();
    return fonts;
}

// Pango font maps are not thread-safe, so each thread gets its own over the shared fonts.
PangoFontMap* threadFontMap() {
    struct Holder {
        PangoFontMap* map = nullptr;
        ~Holder() {
            if (map) g_object_unref(map);
        }
    };
    thread_local Holder holder;
    if (!holder.map) {
        const PrivateFonts& fonts = privateFonts();
        if (!fonts.error.empty()) throw FontError(fonts.error);
        holder.map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!holder.map) throw FontError("pango has no FreeType font map");
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(holder.map), fonts.config);
    }
    return holder.map;
}

} // namespace

bool privateFontsLoaded() { return privateFonts().error.empty(); }

PangoContext* createContext() {
    PangoContext* context = pango_font_map_create_context(threadFontMap());
    pango_cairo_context_set_resolution(context, 72);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

PangoFontDescription* createDescription(const Font& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, fontFamily(font.design).c_str());
    pango_font_description_set_weight(description, PangoWeight(int(font.weight)));
    pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    return description;
}

} // namespace tessaly::platform::text

namespace tessaly::platform {

void loadFontsInBackground() {
    static std::once_flag once;
    std::call_once(once, [] { std::thread([] { (void)text::privateFontsLoaded(); }).detach(); });
}

} // namespace tessaly::platform
