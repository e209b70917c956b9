/*
 * Holds one table of blur, saturation and tints, from which both lookups below draw, so a
 * material's filter and its flat fallback share the same tint. Light and dark differ in the tint
 * alone. A material view reads the appearance when its body runs, builds the filter from it and
 * passes that to a canvas, which applies it inside the shape's path at the size the canvas is
 * given.
 */
#include "Platform/UI/Material.hpp"

#include "Platform/UI/CanvasView.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/ViewContext.hpp"

namespace tessaly::platform {

namespace {

struct MaterialLook {
    double blur;
    double saturation;
    Color lightTint, darkTint;
};

MaterialLook lookOf(Material material) {
    switch (material) {
    case Material::ultraThin: return {20, 1.6, Color::white(0.18f), Color::black(0.22f)};
    case Material::thin: return {24, 1.7, Color::white(0.35f), Color::black(0.35f)};
    case Material::regular: return {30, 1.8, Color::white(0.55f), Color::black(0.5f)};
    case Material::thick: return {36, 1.8, Color::white(0.7f), Color::black(0.62f)};
    case Material::ultraThick: return {40, 1.8, Color::white(0.82f), Color::black(0.75f)};
    case Material::hudWindow: return {30, 1.4, Color::rgb8(30, 30, 32, 0.62f), Color::rgb8(30, 30, 32, 0.72f)};
    case Material::fullScreenUI: return {40, 1.6, Color::white(0.6f), Color::black(0.6f)};
    case Material::sidebar: return {30, 1.8, Color::rgb8(236, 236, 240, 0.72f), Color::rgb8(40, 40, 44, 0.72f)};
    case Material::menu:
    case Material::popover: return {30, 1.8, Color::rgb8(246, 246, 246, 0.78f), Color::rgb8(44, 44, 46, 0.78f)};
    case Material::toolTip: return {20, 1.5, Color::rgb8(250, 250, 250, 0.9f), Color::rgb8(50, 50, 54, 0.9f)};
    case Material::selection: return {20, 1.5, Color::rgb8(0, 100, 225, 0.5f), Color::rgb8(0, 90, 200, 0.5f)};
    // Materials with no row of their own, such as titlebar, sheet and windowBackground, share this
    // look, so a new enumerator gets it too until it has a case.
    default: return {30, 1.8, Color::rgb8(240, 240, 242, 0.8f), Color::rgb8(30, 30, 32, 0.8f)};
    }
}

} // namespace

BackdropFilter materialFilter(Material material, ColorScheme appearance) {
    const MaterialLook look = lookOf(material);
    return {.blur = look.blur, .saturation = look.saturation,
            .tint = appearance == ColorScheme::dark ? look.darkTint : look.lightTint};
}

Color materialFallbackColor(Material material, ColorScheme appearance) {
    // The tint's own alpha gives way to 1, since no backdrop is there to show through: regular in
    // dark turns from black at 0.5 into solid black.
    return (appearance == ColorScheme::dark ? lookOf(material).darkTint : lookOf(material).lightTint).withAlpha(1);
}

namespace {

struct MaterialFill {
    Material material;
    Shape shape;
    AnyView body(ViewContext& cx) const {
        const BackdropFilter filter = materialFilter(material, cx.environment().appearance);
        // A local copy for the closure to capture; naming the member inside it would capture
        // `this` instead and tie the drawing to this struct's lifetime.
        const Shape outline = shape;
        return CanvasView(
            [filter, outline](Canvas& canvas, Size size) {
                canvas.applyBackdrop(outline.path({0, 0, size.width, size.height}), filter);
            },
            {.backdropReach = backdropFilterReach(filter)});
    }
};

} // namespace

AnyView MaterialView(Material material, const Shape& shape) { return AnyView(MaterialFill{material, shape}); }
AnyView MaterialView(Material material) { return MaterialView(material, Rectangle()); }

} // namespace tessaly::platform
