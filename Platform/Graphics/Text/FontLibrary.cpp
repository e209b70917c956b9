#include "Platform/Graphics/Text/FontLibrary.hpp"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <condition_variable>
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

PangoFontMap* newFontMap() {
    const PrivateFonts& fonts = privateFonts();
    if (!fonts.error.empty()) throw FontError(fonts.error);
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!map) throw FontError("pango has no FreeType font map");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), fonts.config);
    return map;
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
