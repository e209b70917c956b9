/*
 * Builds a rounded background from two layers: a fill chosen by surface and appearance, and a
 * half-point white inner edge over it. The flat surface is tested first, so it gets a plain colour
 * even when liquid glass is asked for. Liquid glass on a system that lacks it falls through to the
 * same fill as the frosted appearance.
 */
#include "TessalyApp/LockScreen/LockScreenGlass.hpp"

#include "Platform/UI/Material.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Glass/NativeGlass.hpp"
#include "TessalyApp/Glass/NativeGlassBackdrop.hpp"

namespace tessaly {

using namespace platform;

namespace {

// Frosted glass: an in-window material inside another window, the heads-up material (which
// blurs what lies behind the panel) over the lock screen.
AnyView frosted(double radius, LockScreenSurface surface) {
    if (surface == LockScreenSurface::inline_)
        return ZStack({MaterialView(Material::ultraThin, RoundedRectangle(radius)),
                       RoundedRectangle(radius).fill(Color::black(0.2f))});
    return MaterialView(Material::hudWindow, RoundedRectangle(radius));
}

} // namespace

AnyView LockScreenGlass::body(ViewContext&) const {
    AnyView fill;
    if (surface == LockScreenSurface::flat) {
        const float opacity = appearance == LockScreenAppearance::frosted ? 0.82f : 0.5f;
        fill = RoundedRectangle(radius).fill(Color{22 / 255.f, 23 / 255.f, 28 / 255.f, opacity});
    } else if (appearance == LockScreenAppearance::liquidGlass && NativeGlass::isAvailable()) {
        // The black tint lies over the native glass and darkens it by 26 %; its hit testing is off
        // so that it takes no clicks itself.
        fill = ZStack({AnyView(NativeGlassBackdrop{.cornerRadius = radius,
                                                   .params = NativeGlassParams::card}),
                       RoundedRectangle(radius).fill(Color::black(0.26f)).allowsHitTesting(false)});
    } else {
        fill = frosted(radius, surface);
    }
    return ZStack(
        {fill.frame(Frame::fill()), RoundedRectangle(radius)
                                        .strokeBorder(Color::white(0.14f), {.lineWidth = 0.5})
                                        .allowsHitTesting(false)});
}

} // namespace tessaly
