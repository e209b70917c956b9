#include "Platform/Graphics/TextLayout.hpp"

#include "Platform/Graphics/Text/FontLibrary.hpp"
#include "Platform/Graphics/Text/TextLayoutImpl.hpp"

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

TextLayout::TextLayout(std::string_view text, const TextOptions& options)
    : mImpl(std::make_unique<Impl>()) {
    PangoContext* context = text::createContext();
    mImpl->layout = pango_layout_new(context);
    g_object_unref(context);
    PangoLayout* layout = mImpl->layout;

    PangoFontDescription* description = text::createDescription(options.font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    PangoAttrList* attributes = attributesFor(options);
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);

    if (options.maxWidth > 0) {
        pango_layout_set_width(layout, pangoUnits(options.maxWidth));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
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
    mImpl->truncated = pango_layout_is_ellipsized(layout);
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

} // namespace tessaly::platform
