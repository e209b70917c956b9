#include "Platform/Graphics/TextLayout.hpp"

#include "Platform/Graphics/Text/FontLibrary.hpp"
#include "Platform/Graphics/Text/TextLayoutImpl.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {

namespace {

int pangoUnits(double value) { return int(value * PANGO_SCALE + (value < 0 ? -0.5 : 0.5)); }

PangoAttrList* attributesFor(const TextOptions& options) {
    PangoAttrList* attributes = pango_attr_list_new();
    // Contextual alternates stay off: the system face would turn "2x2" into "2×2", and text is
    // shown as typed.
    pango_attr_list_insert(attributes, pango_attr_font_features_new(
                                           options.font.tabularDigits ? "calt 0, tnum 1" : "calt 0"));
    if (options.tracking != 0)
        pango_attr_list_insert(attributes, pango_attr_letter_spacing_new(pangoUnits(options.tracking)));
    for (const auto& span : options.spans) {
        const auto place = [&span](PangoAttribute* attribute) {
            attribute->start_index = static_cast<guint>(span.start);
            attribute->end_index = static_cast<guint>(span.end);
            return attribute;
        };
        if (span.weight)
            pango_attr_list_insert(attributes, place(pango_attr_weight_new(static_cast<PangoWeight>(*span.weight))));
        if (span.italic) pango_attr_list_insert(attributes, place(pango_attr_style_new(PANGO_STYLE_ITALIC)));
        if (span.underline) pango_attr_list_insert(attributes, place(pango_attr_underline_new(PANGO_UNDERLINE_SINGLE)));
    }
    return attributes;
}

} // namespace

TextLayout::Impl::~Impl() {
    if (layout) g_object_unref(layout);
}

namespace {

// A Pango layout of `text` set with `options`, wrapped (when it has a width) by `wrap`.
PangoLayout* makeLayout(std::string_view text, const TextOptions& options, PangoWrapMode wrap = PANGO_WRAP_WORD_CHAR) {
    PangoContext* context = text::createContext();
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);

    PangoFontDescription* description = text::createDescription(options.font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    PangoAttrList* attributes = attributesFor(options);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    if (options.maxWidth > 0) {
        pango_layout_set_width(layout, pangoUnits(options.maxWidth));
        pango_layout_set_wrap(layout, wrap);
        if (options.lineLimit > 0) {
            pango_layout_set_height(layout, -options.lineLimit);
            pango_layout_set_ellipsize(layout, options.truncatesMiddle && options.lineLimit == 1
                                                   ? PANGO_ELLIPSIZE_MIDDLE
                                                   : PANGO_ELLIPSIZE_END);
        }
    }
    pango_layout_set_spacing(layout, pangoUnits(options.lineSpacing));
    pango_layout_set_alignment(layout, options.alignment == TextAlignment::center     ? PANGO_ALIGN_CENTER
                                       : options.alignment == TextAlignment::trailing ? PANGO_ALIGN_RIGHT
                                                                                      : PANGO_ALIGN_LEFT);
    pango_layout_set_text(layout, text.data(), int(text.size()));
    return layout;
}

// Text wrapped to a width too narrow for any two of its characters side by side (the smallest
// offer of a stack, which asks every child what it needs at no width at all) is set a character
// a line. Pango, wrapping it itself, shapes what is left of the paragraph again after each break
// (a note of two hundred characters costs ten to twenty times its unwrapped layout) and now and
// then keeps two characters on a line. The text with a newline at every place Pango may break
// between characters (and the hyphen Pango shapes there inside a word) is shaped once, and its
// lines hold a character each.
//
// The text so broken, or none where this does not apply: a line limit (the last line would be
// ellipsised), spans (their byte ranges would move), or paragraph separators other than
// newlines.
std::optional<std::string> characterPerLine(std::string_view text, const TextOptions& options) {
    if (options.maxWidth <= 0 || options.maxWidth > 2 || options.lineLimit > 0 || !options.spans.empty() ||
        text.size() < 3)
        return std::nullopt;
    if (text.find('\r') != std::string_view::npos || text.find("\u2028") != std::string_view::npos ||
        text.find("\u2029") != std::string_view::npos)
        return std::nullopt;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::nullopt;
    const glong characters = g_utf8_strlen(text.data(), gssize(text.size()));
    std::vector<PangoLogAttr> attributes(std::size_t(characters) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_get_default(), attributes.data(),
                        int(attributes.size()));
    std::string broken;
    broken.reserve(text.size() * 2);
    const char* at = text.data();
    const char* end = text.data() + text.size();
    bool lineStart = true;
    for (glong i = 0; at < end; ++i) {
        const char* next = g_utf8_next_char(at);
        const bool newline = *at == '\n';
        const PangoLogAttr& before = attributes[std::size_t(i)];
        if (!newline && !lineStart && before.is_char_break) {
            if (before.break_removes_preceding) return std::nullopt;
            // Where Pango breaks inside a word it shapes a hyphen after the line's last character.
            if (before.break_inserts_hyphen) broken += "\u2010";
            broken += '\n';
        }
        broken.append(at, std::size_t(next - at));
        lineStart = newline;
        at = next;
    }
    return broken;
}

// Whether every line of `layout` that holds text is wider than `width` (Pango units): then no
// two of its characters fit on a line together.
bool linesWiderThan(PangoLayout* layout, int width) {
    for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
        auto* shown = static_cast<PangoLayoutLine*>(line->data);
        if (shown->length == 0) continue;
        PangoRectangle logical;
        pango_layout_line_get_extents(shown, nullptr, &logical);
        if (logical.width <= width) return false;
    }
    return true;
}

} // namespace

TextLayout::TextLayout(std::string_view text, const TextOptions& options)
    : mImpl(std::make_unique<Impl>()) {
    if (const auto broken = characterPerLine(text, options)) {
        // Wrapped at words alone, its lines stay as broken: none holds a place to break at.
        mImpl->layout = makeLayout(*broken, options, PANGO_WRAP_WORD);
        if (linesWiderThan(mImpl->layout, pangoUnits(options.maxWidth))) return;
        g_object_unref(mImpl->layout);
    }
    mImpl->layout = makeLayout(text, options);
    mImpl->truncated = pango_layout_is_ellipsized(mImpl->layout);
}

TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

Size TextLayout::size() const {
    PangoRectangle logical;
    pango_layout_get_extents(mImpl->layout, nullptr, &logical);
    return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

Rect TextLayout::inkBounds() const {
    PangoRectangle ink;
    pango_layout_get_extents(mImpl->layout, &ink, nullptr);
    return {ink.x / double(PANGO_SCALE), ink.y / double(PANGO_SCALE), ink.width / double(PANGO_SCALE),
            ink.height / double(PANGO_SCALE)};
}

double TextLayout::firstBaseline() const {
    return pango_layout_get_baseline(mImpl->layout) / double(PANGO_SCALE);
}

double TextLayout::lastBaseline() const {
    PangoLayoutIter* iterator = pango_layout_get_iter(mImpl->layout);
    while (pango_layout_iter_next_line(iterator)) {
    }
    const int baseline = pango_layout_iter_get_baseline(iterator);
    pango_layout_iter_free(iterator);
    return baseline / double(PANGO_SCALE);
}

int TextLayout::lineCount() const { return pango_layout_get_line_count(mImpl->layout); }

bool TextLayout::isTruncated() const { return mImpl->truncated; }

int TextLayout::missingGlyphCount() const { return pango_layout_get_unknown_glyphs_count(mImpl->layout); }

} // namespace tessaly::platform
