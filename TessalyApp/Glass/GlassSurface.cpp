/*
 * Builds one view by layering: the filled shape and its shadow go behind the content, then two
 * borders go over it. Each rounded rectangle uses the same radius, so their edges coincide.
 */
#include "TessalyApp/Glass/GlassSurface.hpp"

#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView glassSurface(AnyView content, double radius, ShapeStyle fill, double shadow) {
    // The highlight fades to clear at 35% of the gradient, leaving the rest of the rim unlit.
    const LinearGradientStyle rim{
        .stops = {{.location = 0, .color = Glass::highlight}, {.location = 0.35, .color = Color::clear()}},
    };
    AnyView back = RoundedRectangle(radius).fill(std::move(fill));
    // Strength scales only the opacity: 1 gives black at 0.09, 0.5 gives 0.045. Zero or less adds
    // no shadow layer.
    if (shadow > 0) back = back.shadow({.color = Color::black(float(0.09 * shadow)), .radius = 10, .y = 4});
    return content.background(back)
        .overlay(RoundedRectangle(radius).strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
        .overlay(RoundedRectangle(radius)
                     .strokeBorder(rim, {.lineWidth = 1})
                     .blendMode(BlendMode::plusLighter)
                     .opacity(0.6)
                     .allowsHitTesting(false));
}

} // namespace tessaly
