#pragma once

#include "Platform/UI/Button.hpp"

namespace tessaly {


// The keyboard-key look of the kit's buttons: a soft cap that lightens under the pointer, darkens
// and shrinks when pressed, can stay latched with an orange wash and carry a selection ring.
struct GlassKeyStyle {
    enum class Tone { light, charcoal };

    Tone tone = Tone::light;
    double radius = 12;
    bool flat = false;    // no cap shadow
    bool latched = false; // orange wash and edge
    double shadow = 1;    // carried for callers, not drawn
    double rise = 3;      // carried for callers, not drawn
    bool ring = false;    // a 1.5 pt ink ring marks the current selection
    bool capsule = false;

    // The capsule key of pill buttons.
    static GlassKeyStyle pill();

    // What the style draws for one button (it keeps the key's hover flag).
    struct KeyBody;
    KeyBody makeBody(const platform::ButtonConfiguration& configuration) const;
};

struct GlassKeyStyle::KeyBody {
    platform::ButtonConfiguration configuration;
    GlassKeyStyle style;
    platform::AnyView body(platform::ViewContext& cx) const;
};

inline GlassKeyStyle::KeyBody GlassKeyStyle::makeBody(const platform::ButtonConfiguration& configuration) const {
    return {configuration, *this};
}

} // namespace tessaly
