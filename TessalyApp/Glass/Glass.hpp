#pragma once

#include "Platform/Graphics/Color.hpp"
#include "Platform/Graphics/Font.hpp"
#include "Platform/UI/ShapeStyle.hpp"

namespace tessaly {

// The kit's palette: every colour in a light and a dark value that resolve when drawn (the dark
// one when the drawing appearance is dark), two fixed accent colours and the small-label font.
// The constants are made once and shared for the life of the process.
struct Glass {
    Glass() = delete;

    // A colour with a light and a dark value, each 0xRRGGBB in sRGB with its own opacity.
    static platform::DynamicColor dynamicNSColor(int light, int dark, double lightOpacity, double darkOpacity);

    static const platform::DynamicColor page;
    static const platform::DynamicColor panel;
    static const platform::DynamicColor panelEdge;
    static const platform::DynamicColor highlight;
    static const platform::DynamicColor line;
    static const platform::DynamicColor ink;
    static const platform::DynamicColor dim;
    static const platform::DynamicColor control;
    static const platform::DynamicColor controlHover;
    static const platform::DynamicColor controlPressed;
    static const platform::DynamicColor well;
    static const platform::DynamicColor charcoal;
    static const platform::DynamicColor charcoalText;
    static const platform::DynamicColor previewFrame;
    static const platform::DynamicColor ledOff;

    // The orange accent and its lighter top, built in Display P3 (shown as their sRGB
    // equivalents), the same in both appearances.
    static const platform::Color accent;
    static const platform::Color accentTop;

    // The page colour for windows that host the kit's views.
    static const platform::DynamicColor pageNSColor;
    // System font, 11.5 pt, semibold.
    static const platform::Font labelFont;
};

// `color` at `opacity` times its own opacity, in both appearances.
platform::DynamicColor withOpacity(const platform::DynamicColor& color, double opacity);
platform::Color withOpacity(platform::Color color, double opacity);

} // namespace tessaly
