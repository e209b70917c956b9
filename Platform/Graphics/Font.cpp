/*
 * Maps font designs to family names and measures fonts through Pango, using a context and
 * description made for each call and released before it returns.
 */
#include "Platform/Graphics/Font.hpp"

#include "Platform/Graphics/Text/FontLibrary.hpp"

#include <array>

namespace tessaly::platform {

const std::string& fontFamily(FontDesign design) {
    // Debian packages fonts-inter, fonts-comfortaa, fonts-jetbrains-mono and fonts-symbola.
    static const std::array<std::string, 4> families = {"Inter", "Comfortaa", "JetBrains Mono",
                                                        "Symbola"};
    // The enum value is the index, so the array must keep the order of FontDesign.
    return families[std::size_t(design)];
}

FontMetrics fontMetrics(const Font& font) {
    PangoContext* context = text::createContext();
    PangoFontDescription* description = text::createDescription(font);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
    // Pango counts in units of 1/PANGO_SCALE, hence the division.
    const double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
    const double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
    const double height = pango_font_metrics_get_height(metrics) / double(PANGO_SCALE);
    pango_font_metrics_unref(metrics);
    pango_font_description_free(description);
    g_object_unref(context);
    // Pango reports a height of 0 when the font gives none; ascent plus descent then stands in.
    return {ascent, descent, height > 0 ? height : ascent + descent};
}

} // namespace tessaly::platform
