#include "Platform/Graphics/Text/FontLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tessaly::platform::text {

namespace {

struct PrivateFonts {
    FcConfig* config = nullptr; // never released: shared by every thread's font map
    std::string error;
};

// Whether the symbol font may draw `c`: symbols, punctuation, emoji and pictographs, and the
// letters of the scripts our text faces are made for (it stands behind them there), but no
// letter, digit or mark of another script. Those come from the machine's fonts, made for the
// script: the symbol font's few Han and kana letters and Persian digits would stand thin among
// their neighbours.
bool symbolFontDraws(FcChar32 c) {
    const auto character = gunichar(c);
    switch (g_unichar_type(character)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: break;
    default: return true;
    }
    switch (g_unichar_get_script(character)) {
    case G_UNICODE_SCRIPT_COMMON:
    case G_UNICODE_SCRIPT_INHERITED:
    case G_UNICODE_SCRIPT_LATIN:
    case G_UNICODE_SCRIPT_GREEK:
    case G_UNICODE_SCRIPT_CYRILLIC: return true;
    default: return false;
    }
}

// The part of `charset` the symbol font is asked for. The caller destroys it.
FcCharSet* symbolCharacters(const FcCharSet* charset) {
    FcCharSet* kept = FcCharSetCreate();
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    for (FcChar32 page = FcCharSetFirstPage(charset, map, &next); page != FC_CHARSET_DONE;
         page = FcCharSetNextPage(charset, map, &next))
        for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word)
            for (int bit = 0; bit < 32; ++bit)
                if (map[word] & (FcChar32(1) << bit))
                    if (const FcChar32 c = page + FcChar32(word) * 32 + FcChar32(bit); symbolFontDraws(c))
                        FcCharSetAddChar(kept, c);
    return kept;
}

// Adds the faces of the symbol font's `file` to `config` with only the characters it is asked
// for (symbolFontDraws); whether any was added. Fontconfig and Pango both take what a face has
// from its pattern's character set, so a character left out is looked for elsewhere.
bool addSymbolFont(FcConfig* config, const FcChar8* file) {
    FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
    if (!fonts) return FcConfigAppFontAddFile(config, file); // (none of ours before it: whole)
    int faces = 1;
    bool added = false;
    for (int face = 0; face < faces; ++face) {
        FcPattern* pattern = FcFreeTypeQuery(file, unsigned(face), nullptr, &faces);
        if (!pattern) break;
        FcCharSet* charset = nullptr;
        if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) == FcResultMatch) {
            FcCharSet* kept = symbolCharacters(charset);
            FcPatternDel(pattern, FC_CHARSET);
            FcPatternAddCharSet(pattern, FC_CHARSET, kept);
            FcCharSetDestroy(kept);
        }
        if (FcFontSetAdd(fonts, pattern)) added = true;
        else FcPatternDestroy(pattern);
    }
    return added;
}

// Finds the files of each of our families through the machine's fontconfig and loads exactly
// those into a configuration of our own (the symbol font for symbols only).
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
                (design == FontDesign::symbols ? addSymbolFont(fonts.config, file)
                                               : FcConfigAppFontAddFile(fonts.config, file)))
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

// A font map with the font sets asked for ahead on it (prefetchFonts), held while the map lives:
// while a font set lives, Pango keeps the faces found for it, also for the sets its own cache
// makes anew for the same font. The sets go before the map.
struct FontMapState {
    PangoFontMap* map = nullptr;
    std::vector<PangoFontset*> held;
    std::vector<Font> asked;

    FontMapState() = default;
    FontMapState(const FontMapState&) = delete;
    FontMapState& operator=(const FontMapState&) = delete;
    FontMapState(FontMapState&& other) noexcept { *this = std::move(other); }
    FontMapState& operator=(FontMapState&& other) noexcept {
        std::swap(map, other.map);
        std::swap(held, other.held);
        std::swap(asked, other.asked);
        return *this;
    }
    ~FontMapState() {
        for (PangoFontset* set : held) g_object_unref(set);
        if (map) g_object_unref(map);
    }
};

// A font map made, and its fonts asked for, on the font-loading thread for another thread,
// which takes it with its first text.
struct PreparedState {
    std::mutex lock;
    std::condition_variable ready;
    std::thread::id owner;
    bool pending = false;
    FontMapState state;
};

// Left alive at exit: the loading thread may still be at work when a short run ends.
PreparedState& prepared() {
    static auto* instance = new PreparedState;
    return *instance;
}

PangoFontMap* newCairoFontMap(FcConfig* config) {
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) throw FontError("pango has no FreeType font map");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    return map;
}

// Text is set in our families, each font's fallback among them as fontconfig sorts our own
// configuration, so it looks the same on every machine. A character none of them has (Arabic,
// CJK, Thai, Devanagari, emoji...) is then looked for in the machine's fonts, in fontconfig's
// own fallback order. The two are kept apart, not merged into one configuration: with the
// machine's rules and fonts in the sort, a system font could come before ours for a character
// ours have (an alias of sans-serif, a face with better language coverage), and Latin text would
// change. The machine's font map is made, and its fonts sorted, only when a character first
// needs it.
//
// FallbackFontMap is a Pango font map over both: its font sets offer our fonts first, then the
// machine's. Emoji runs (Pango sets them in the family "emoji") offer a colour font first when
// the machine's configuration names one for emoji, so emoji draw in colour where one is
// installed, and in our symbol font where none is.
struct FallbackFontMap {
    PangoFontMap parent;
    PangoFontMap* ours;   // owned
    PangoFontMap* system; // owned; made when first needed
    PangoContext* systemContext; // owned; on `system`, set up as createContextOn does
    // Our font sets (one per font, language and context options, kept by Pango) and the font
    // set over both made for each, so Pango's per-set caches of which font has a character last.
    std::unordered_map<PangoFontset*, PangoFontset*>* sets;
};

struct FallbackFontMapClass {
    PangoFontMapClass parent_class;
};

struct FallbackFontset {
    PangoFontset parent;
    FallbackFontMap* map; // not owned: the map keeps its sets
    PangoFontset* ours;   // owned
    PangoFontDescription* description; // owned
    PangoLanguage* language;
    bool emoji;
    bool systemAsked;
    PangoFontset* system; // owned; loaded when first needed
    PangoFont* colour;    // owned; the machine's colour emoji font for an emoji run, if any
};

struct FallbackFontsetClass {
    PangoFontsetClass parent_class;
};

GType fallbackFontMapType();
GType fallbackFontsetType();

FallbackFontMap* asFallbackMap(PangoFontMap* map) { return reinterpret_cast<FallbackFontMap*>(map); }
FallbackFontset* asFallbackSet(PangoFontset* set) { return reinterpret_cast<FallbackFontset*>(set); }

PangoFontset* systemFontset(FallbackFontset* set) {
    if (set->systemAsked) return set->system;
    set->systemAsked = true;
    FallbackFontMap* map = set->map;
    if (!map->system) {
        FcConfig* config = FcConfigGetCurrent();
        PangoFontMap* system = config ? pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT) : nullptr;
        if (!system) return nullptr;
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(system), config);
        map->system = system;
        map->systemContext = createContextOn(system);
    }
    set->system = pango_font_map_load_fontset(map->system, map->systemContext, set->description, set->language);
    if (set->emoji && set->system) {
        // The first font the machine's configuration gives for emoji, when it is a colour one.
        PangoFont* first = nullptr;
        pango_fontset_foreach(
            set->system,
            [](PangoFontset*, PangoFont* font, gpointer data) -> gboolean {
                *static_cast<PangoFont**>(data) = font;
                return TRUE;
            },
            &first);
        FcBool colour = FcFalse;
        if (first && PANGO_IS_FC_FONT(first))
            if (FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(first)))
                if (FcPatternGetBool(pattern, FC_COLOR, 0, &colour) != FcResultMatch) colour = FcFalse;
        if (colour) set->colour = PANGO_FONT(g_object_ref(first));
    }
    return set->system;
}

struct ForeachCall {
    PangoFontset* outer;
    PangoFontsetForeachFunc func;
    gpointer data;
    bool stopped = false;
};

gboolean forwardFont(PangoFontset*, PangoFont* font, gpointer data) {
    auto* call = static_cast<ForeachCall*>(data);
    call->stopped = call->func(call->outer, font, call->data);
    return call->stopped;
}

void fallbackForeach(PangoFontset* fontset, PangoFontsetForeachFunc func, gpointer data) {
    FallbackFontset* set = asFallbackSet(fontset);
    ForeachCall call{fontset, func, data};
    if (set->emoji) {
        systemFontset(set);
        if (set->colour && func(fontset, set->colour, data)) return;
    }
    pango_fontset_foreach(set->ours, forwardFont, &call);
    if (call.stopped) return;
    if (PangoFontset* system = systemFontset(set)) pango_fontset_foreach(system, forwardFont, &call);
}

PangoFont* fallbackGetFont(PangoFontset* fontset, guint wc) {
    struct Search {
        guint wc;
        PangoFont* found = nullptr;
    } search{wc};
    fallbackForeach(
        fontset,
        [](PangoFontset*, PangoFont* font, gpointer data) -> gboolean {
            auto* search = static_cast<Search*>(data);
            if (!pango_font_has_char(font, search->wc)) return FALSE;
            search->found = font;
            return TRUE;
        },
        &search);
    if (search.found) return PANGO_FONT(g_object_ref(search.found));
    // None has it: the font our own set gives (it draws the unknown glyph).
    return pango_fontset_get_font(asFallbackSet(fontset)->ours, wc);
}

PangoFontMetrics* fallbackGetMetrics(PangoFontset* fontset) {
    return pango_fontset_get_metrics(asFallbackSet(fontset)->ours);
}

PangoLanguage* fallbackGetLanguage(PangoFontset* fontset) { return asFallbackSet(fontset)->language; }

void fallbackFontsetFinalize(GObject* object) {
    FallbackFontset* set = asFallbackSet(PANGO_FONTSET(object));
    if (set->colour) g_object_unref(set->colour);
    if (set->system) g_object_unref(set->system);
    if (set->ours) g_object_unref(set->ours);
    if (set->description) pango_font_description_free(set->description);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType fallbackFontsetType() {
    static const GType type = g_type_register_static_simple(
        PANGO_TYPE_FONTSET, "TessalyFallbackFontset", sizeof(FallbackFontsetClass),
        [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = fallbackFontsetFinalize;
            auto* fontsetClass = PANGO_FONTSET_CLASS(klass);
            fontsetClass->get_font = fallbackGetFont;
            fontsetClass->get_metrics = fallbackGetMetrics;
            fontsetClass->get_language = fallbackGetLanguage;
            fontsetClass->foreach = fallbackForeach;
        },
        sizeof(FallbackFontset), nullptr, GTypeFlags(0));
    return type;
}

PangoFontset* fallbackLoadFontset(PangoFontMap* fontmap, PangoContext* context, const PangoFontDescription* description,
                                  PangoLanguage* language) {
    FallbackFontMap* map = asFallbackMap(fontmap);
    PangoFontset* ours = pango_font_map_load_fontset(map->ours, context, description, language);
    if (!ours) return nullptr;
    auto& sets = *map->sets;
    if (const auto found = sets.find(ours); found != sets.end()) {
        g_object_unref(ours);
        return PANGO_FONTSET(g_object_ref(found->second));
    }
    // Pango keeps a bounded number of font sets; so is this (the sets in use hold their own).
    if (sets.size() >= 256) {
        for (auto& [key, set] : sets) g_object_unref(set);
        sets.clear();
    }
    auto* set = static_cast<FallbackFontset*>(g_object_new(fallbackFontsetType(), nullptr));
    set->map = map;
    set->ours = ours;
    set->description = pango_font_description_copy(description);
    set->language = language;
    const char* family = pango_font_description_get_family(description);
    set->emoji = family && g_ascii_strcasecmp(family, "emoji") == 0;
    sets.emplace(ours, PANGO_FONTSET(set));
    return PANGO_FONTSET(g_object_ref(set));
}

PangoFont* fallbackLoadFont(PangoFontMap* fontmap, PangoContext* context, const PangoFontDescription* description) {
    return pango_font_map_load_font(asFallbackMap(fontmap)->ours, context, description);
}

void fallbackListFamilies(PangoFontMap* fontmap, PangoFontFamily*** families, int* count) {
    pango_font_map_list_families(asFallbackMap(fontmap)->ours, families, count);
}

PangoFontFamily* fallbackGetFamily(PangoFontMap* fontmap, const char* name) {
    return pango_font_map_get_family(asFallbackMap(fontmap)->ours, name);
}

PangoFontFace* fallbackGetFace(PangoFontMap*, PangoFont* font) { return pango_font_get_face(font); }

guint fallbackGetSerial(PangoFontMap* fontmap) { return pango_font_map_get_serial(asFallbackMap(fontmap)->ours); }

void fallbackFontMapFinalize(GObject* object) {
    FallbackFontMap* map = asFallbackMap(PANGO_FONT_MAP(object));
    if (map->sets) {
        for (auto& [key, set] : *map->sets) g_object_unref(set);
        delete map->sets;
    }
    if (map->systemContext) g_object_unref(map->systemContext);
    if (map->system) g_object_unref(map->system);
    if (map->ours) g_object_unref(map->ours);
    G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}

GType fallbackFontMapType() {
    static const GType type = g_type_register_static_simple(
        PANGO_TYPE_FONT_MAP, "TessalyFallbackFontMap", sizeof(FallbackFontMapClass),
        [](gpointer klass, gpointer) {
            G_OBJECT_CLASS(klass)->finalize = fallbackFontMapFinalize;
            auto* mapClass = PANGO_FONT_MAP_CLASS(klass);
            mapClass->load_font = fallbackLoadFont;
            mapClass->list_families = fallbackListFamilies;
            mapClass->load_fontset = fallbackLoadFontset;
            mapClass->get_serial = fallbackGetSerial;
            mapClass->get_family = fallbackGetFamily;
            mapClass->get_face = fallbackGetFace;
        },
        sizeof(FallbackFontMap), nullptr, GTypeFlags(0));
    return type;
}

PangoFontMap* newFontMap() {
    const PrivateFonts& fonts = privateFonts();
    if (!fonts.error.empty()) throw FontError(fonts.error);
    PangoFontMap* ours = newCairoFontMap(fonts.config);
    auto* map = static_cast<FallbackFontMap*>(g_object_new(fallbackFontMapType(), nullptr));
    map->ours = ours;
    map->sets = new std::unordered_map<PangoFontset*, PangoFontset*>;
    return PANGO_FONT_MAP(map);
}

// Pango font maps are not thread-safe, so each thread gets its own over the shared fonts (the
// one made ahead for it, when there is one).
FontMapState& threadState() {
    thread_local FontMapState state;
    if (state.map) return state;
    auto& ahead = prepared();
    {
        std::unique_lock guard(ahead.lock);
        if (ahead.owner == std::this_thread::get_id()) {
            ahead.ready.wait(guard, [&ahead] { return !ahead.pending; });
            ahead.owner = {};
            state = std::move(ahead.state);
        }
    }
    if (!state.map) state.map = newFontMap();
    return state;
}

PangoFontMap* threadFontMap() { return threadState().map; }

} // namespace

bool privateFontsLoaded() { return privateFonts().error.empty(); }

PangoContext* createContext() { return createContextOn(threadFontMap()); }

PangoContext* createContextOn(PangoFontMap* map) {
    PangoContext* context = pango_font_map_create_context(map);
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

namespace {

// Asks for the faces of `fonts` on `state`'s map (those not asked for on it before).
void prefetchInto(text::FontMapState& state, const std::vector<Font>& fonts) {
    PangoFontMap* map = state.map;
    PangoContext* context = text::createContextOn(map);
    // Text is set in the default language and, where that does not fit the text's script (as
    // in the C locale), in the script's sample language: that one is asked for too.
    std::vector<PangoLanguage*> languages = {pango_language_get_default()};
    if (!pango_language_includes_script(languages[0], PANGO_SCRIPT_LATIN))
        if (PangoLanguage* sample = pango_script_get_sample_language(PANGO_SCRIPT_LATIN)) languages.push_back(sample);
    std::vector<std::pair<PangoFontset*, PangoLanguage*>> started;
    for (const Font& font : fonts) {
        if (std::find(state.asked.begin(), state.asked.end(), font) != state.asked.end()) continue;
        state.asked.push_back(font);
        PangoFontDescription* description = text::createDescription(font);
        for (PangoLanguage* language : languages)
            if (PangoFontset* set = pango_font_map_load_fontset(map, context, description, language)) {
                state.held.push_back(set);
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
            state.held.push_back(measured);
        pango_font_description_free(description);
        g_object_unref(own);
        g_object_unref(font);
    }
    g_object_unref(context);
}

} // namespace

void prefetchFonts(const std::vector<Font>& fonts) { prefetchInto(text::threadState(), fonts); }

void loadFontsInBackground(std::vector<Font> ahead) {
    static std::once_flag once;
    std::call_once(once, [&ahead] {
        auto& prepared = text::prepared();
        const bool forCaller = !ahead.empty();
        if (forCaller) {
            std::lock_guard guard(prepared.lock);
            prepared.owner = std::this_thread::get_id();
            prepared.pending = true;
        }
        std::thread([&prepared, forCaller, ahead = std::move(ahead)] {
            text::FontMapState state;
            try {
                if (text::privateFontsLoaded() && forCaller) {
                    state.map = text::newFontMap();
                    prefetchInto(state, ahead);
                }
            } catch (...) {
                // Nothing is handed over: the caller's text makes its own font map and reports
                // what fails there as it would without this (an exception left to end this
                // thread would end the process, and the caller would wait for it forever).
                state = {};
            }
            if (!forCaller) return;
            std::lock_guard guard(prepared.lock);
            if (state.map) prepared.state = std::move(state);
            prepared.pending = false;
            prepared.ready.notify_all();
        }).detach();
    });
}

} // namespace tessaly::platform
