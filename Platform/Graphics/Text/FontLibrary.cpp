#include "Platform/Graphics/Text/FontLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

void prefetchFonts(const std::vector<Font>& fonts) {
    PangoContext* context = text::createContext();
    // Held for the thread's life (and made after its font map, in createContext, so they go
    // first): while a font set lives, Pango keeps the faces found for it, also for the sets its
    // own cache makes anew for the same font.
    struct Held {
        std::vector<PangoFontset*> sets;
        ~Held() {
            for (PangoFontset* set : sets) g_object_unref(set);
        }
    };
    thread_local Held held;
    thread_local std::vector<Font> asked;
    PangoFontMap* map = pango_context_get_font_map(context);
    // Text is set in the default language and, where that does not fit the text's script (as
    // in the C locale), in the script's sample language: that one is asked for too.
    std::vector<PangoLanguage*> languages = {pango_language_get_default()};
    if (!pango_language_includes_script(languages[0], PANGO_SCRIPT_LATIN))
        if (PangoLanguage* sample = pango_script_get_sample_language(PANGO_SCRIPT_LATIN)) languages.push_back(sample);
    std::vector<std::pair<PangoFontset*, PangoLanguage*>> started;
    for (const Font& font : fonts) {
        if (std::find(asked.begin(), asked.end(), font) != asked.end()) continue;
        asked.push_back(font);
        PangoFontDescription* description = text::createDescription(font);
        for (PangoLanguage* language : languages)
            if (PangoFontset* set = pango_font_map_load_fontset(map, context, description, language)) {
                held.sets.push_back(set);
                started.emplace_back(set, language);
            }
        pango_font_description_free(description);
    }
    // A font's metrics (line heights) are measured by Pango with text set in a context of the
    // font's own (its options, the font map's resolution, the language): that finds a face
    // again. Those are asked for too, now that the first faces have come (together).
    for (const auto& [set, language] : started) {
        PangoFont* font = pango_fontset_get_font(set, 'a');
        if (!font) continue;
        PangoContext* own = pango_font_map_create_context(map);
        pango_context_set_language(own, language);
        cairo_font_options_t* options = cairo_font_options_create();
        if (cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)))
            cairo_scaled_font_get_font_options(scaled, options);
        pango_cairo_context_set_font_options(own, options);
        cairo_font_options_destroy(options);
        PangoFontDescription* description = pango_font_describe_with_absolute_size(font);
        if (PangoFontset* measured = pango_font_map_load_fontset(map, own, description, language))
            held.sets.push_back(measured);
        pango_font_description_free(description);
        g_object_unref(own);
        g_object_unref(font);
    }
    g_object_unref(context);
}

void loadFontsInBackground() {
    static std::once_flag once;
    std::call_once(once, [] { std::thread([] { (void)text::privateFontsLoaded(); }).detach(); });
}

} // namespace tessaly::platform
