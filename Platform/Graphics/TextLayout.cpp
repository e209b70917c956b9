#include "Platform/Graphics/TextLayout.hpp"

#include "Platform/Foundation/Characters.hpp"

#include "Platform/Graphics/Text/FontLibrary.hpp"
#include "Platform/Graphics/Text/TextLayoutImpl.hpp"

#include <algorithm>
#include <cmath>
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

namespace tessaly::platform {

namespace {

double points(int units) { return units / double(PANGO_SCALE); }

// The layout's text and its length in bytes.
std::string_view layoutText(PangoLayout* layout) {
    const char* text = pango_layout_get_text(layout);
    return text ? std::string_view(text) : std::string_view();
}

// The character index of byte `offset` (clamped to the text, counted up to the character that
// holds it) and back.
int characterIndex(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return int(g_utf8_pointer_to_offset(text.data(), text.data() + offset));
}

std::size_t byteOffset(std::string_view text, int character) {
    return std::size_t(g_utf8_offset_to_pointer(text.data(), character) - text.data());
}

// The start of the character that holds byte `offset`.
std::size_t characterStart(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    while (offset > 0 && offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) --offset;
    return offset;
}

// The x of the first line's left edge in the layout.
int lineOffset(PangoLayout* layout) {
    PangoLayoutIter* iterator = pango_layout_get_iter(layout);
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iterator, nullptr, &logical);
    pango_layout_iter_free(iterator);
    return logical.x;
}

} // namespace

namespace {

// The layout's attributes of each caret position (one more than it has characters).
std::pair<const PangoLogAttr*, int> logAttributes(PangoLayout* layout) {
    int count = 0;
    const PangoLogAttr* attributes = pango_layout_get_log_attrs_readonly(layout, &count);
    return {attributes, count};
}

// The nearest position before (step -1) or after `offset` that passes `stop` (given the
// position's character index and attributes), or the end of the text that way.
template <typename Stop>
std::size_t stepTo(PangoLayout* layout, std::size_t offset, int step, Stop stop) {
    const auto text = layoutText(layout);
    const auto [attributes, count] = logAttributes(layout);
    int at = characterIndex(text, offset);
    const int last = count - 1;
    for (at += step; at > 0 && at < last; at += step)
        if (stop(at, attributes[at])) break;
    return byteOffset(text, std::clamp(at, 0, std::max(last, 0)));
}

} // namespace

namespace {

// Pango's cursor positions that are also ICU's boundaries between user-perceived characters:
// Pango alone would let the caret into an Indic conjunct (after the virama that joins it). Kept
// in `stops` (by character index), worked out when first asked.
const std::vector<bool>& caretStopsOf(PangoLayout* layout, std::vector<bool>& stops) {
    if (!stops.empty()) return stops;
    const auto text = layoutText(layout);
    const auto [attributes, count] = logAttributes(layout);
    stops.assign(std::size_t(std::max(count, 1)), false);
    for (const std::size_t boundary : Characters::boundaries(text)) {
        const int at = characterIndex(text, boundary);
        if (at < count) stops[std::size_t(at)] = attributes[at].is_cursor_position;
    }
    stops.front() = stops.back() = true;
    return stops;
}

bool isCaretStop(PangoLayout* layout, std::vector<bool>& cache, std::size_t offset) {
    const auto text = layoutText(layout);
    if (offset > text.size() || characterStart(text, offset) != offset) return false;
    const auto& stops = caretStopsOf(layout, cache);
    const auto at = std::size_t(characterIndex(text, offset));
    return at < stops.size() && stops[at];
}

} // namespace

std::string TextLayout::fontFamilyAt(std::size_t offset) const {
    std::string family;
    PangoLayoutIter* iterator = pango_layout_get_iter(mImpl->layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iterator);
        if (!run) continue;
        const PangoItem* item = run->item;
        if (offset < std::size_t(item->offset) || offset >= std::size_t(item->offset + item->length)) continue;
        if (item->analysis.font) {
            PangoFontDescription* description = pango_font_describe(item->analysis.font);
            if (const char* name = pango_font_description_get_family(description)) family = name;
            pango_font_description_free(description);
        }
        break;
    } while (pango_layout_iter_next_run(iterator));
    pango_layout_iter_free(iterator);
    return family;
}

TextLayout::CaretPlace TextLayout::caretAt(std::size_t offset) const {
    PangoRectangle strong, weak;
    const auto text = layoutText(mImpl->layout);
    pango_layout_get_cursor_pos(mImpl->layout, int(characterStart(text, offset)), &strong, &weak);
    return {points(strong.x), points(weak.x)};
}

std::size_t TextLayout::offsetAt(double x) const {
    const auto text = layoutText(mImpl->layout);
    int index = 0, trailing = 0;
    PangoRectangle logical;
    pango_layout_get_extents(mImpl->layout, nullptr, &logical);
    pango_layout_xy_to_index(mImpl->layout, pangoUnits(x), logical.y + logical.height / 2, &index, &trailing);
    // `trailing` counts the characters of the cluster to pass when the click is on its far half.
    std::size_t at = std::min(std::size_t(index), text.size());
    if (trailing > 0 && at < text.size()) at = std::min(byteOffset(text, characterIndex(text, at) + trailing), text.size());
    if (isCaretStop(mImpl->layout, mImpl->caretStops, at)) return at;
    // Inside a character Pango parts and we do not (a conjunct): the nearer of its ends.
    const std::size_t before = previousCaretStop(at), after = nextCaretStop(at);
    const double toBefore = std::abs(caretAt(before).strong - x), toAfter = std::abs(caretAt(after).strong - x);
    return toBefore <= toAfter ? before : after;
}

std::vector<std::pair<double, double>> TextLayout::selectionSpans(std::size_t from, std::size_t to) const {
    std::vector<std::pair<double, double>> spans;
    const auto text = layoutText(mImpl->layout);
    from = characterStart(text, from), to = characterStart(text, to);
    if (from >= to) return spans;
    PangoLayoutLine* line = pango_layout_get_line_readonly(mImpl->layout, 0);
    if (!line) return spans;
    int* ranges = nullptr;
    int count = 0;
    pango_layout_line_get_x_ranges(line, int(from), int(to), &ranges, &count);
    const int left = lineOffset(mImpl->layout);
    for (int i = 0; i < count; ++i) spans.emplace_back(points(left + ranges[2 * i]), points(left + ranges[2 * i + 1]));
    g_free(ranges);
    return spans;
}

std::optional<std::size_t> TextLayout::visualStep(std::size_t offset, int direction) const {
    const auto text = layoutText(mImpl->layout);
    std::size_t at = characterStart(text, offset);
    // Pango's steps, past the positions inside a character it parts and we do not.
    for (std::size_t steps = 0; steps <= text.size(); ++steps) {
        int index = 0, trailing = 0;
        pango_layout_move_cursor_visually(mImpl->layout, TRUE, int(at), 0, direction < 0 ? -1 : 1, &index, &trailing);
        if (index < 0 || index == G_MAXINT) return std::nullopt;
        at = std::min(std::size_t(index), text.size());
        if (trailing > 0 && at < text.size())
            at = std::min(byteOffset(text, characterIndex(text, at) + trailing), text.size());
        if (isCaretStop(mImpl->layout, mImpl->caretStops, at)) return at;
    }
    return std::nullopt;
}

std::size_t TextLayout::previousCaretStop(std::size_t offset) const {
    const auto& stops = caretStopsOf(mImpl->layout, mImpl->caretStops);
    return stepTo(mImpl->layout, offset, -1, [&](int at, const PangoLogAttr&) { return bool(stops[std::size_t(at)]); });
}

std::size_t TextLayout::nextCaretStop(std::size_t offset) const {
    const auto& stops = caretStopsOf(mImpl->layout, mImpl->caretStops);
    return stepTo(mImpl->layout, offset, 1, [&](int at, const PangoLogAttr&) { return bool(stops[std::size_t(at)]); });
}

std::size_t TextLayout::previousWordStart(std::size_t offset) const {
    const auto& stops = caretStopsOf(mImpl->layout, mImpl->caretStops);
    return stepTo(mImpl->layout, offset, -1,
                  [&](int at, const PangoLogAttr& a) { return a.is_word_start && stops[std::size_t(at)]; });
}

std::size_t TextLayout::nextWordEnd(std::size_t offset) const {
    const auto& stops = caretStopsOf(mImpl->layout, mImpl->caretStops);
    return stepTo(mImpl->layout, offset, 1,
                  [&](int at, const PangoLogAttr& a) { return a.is_word_end && stops[std::size_t(at)]; });
}

bool TextLayout::backspaceDeletesCodePoint(std::size_t offset) const {
    const auto text = layoutText(mImpl->layout);
    const auto [attributes, count] = logAttributes(mImpl->layout);
    const int at = characterIndex(text, offset);
    return at > 0 && at < count && attributes[at].backspace_deletes_character;
}

bool TextLayout::isRightToLeft() const {
    PangoLayoutLine* line = pango_layout_get_line_readonly(mImpl->layout, 0);
    return line && line->resolved_dir == PANGO_DIRECTION_RTL;
}

} // namespace tessaly::platform
