/*
 * Layers a window's backdrop from a base, a glow taken from a picture and a translucent wash of
 * the page colour, with the strengths chosen by the light or dark appearance.
 */
#include "TessalyApp/Settings/WindowBackdrop.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Settings/AmbientGlow.hpp"
#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"

namespace tessaly {

using namespace platform;

AnyView WindowBackdrop::body(ViewContext& cx) const {
    const bool dark = cx.environment().appearance == ColorScheme::dark;
    const AnyView base = cx.environment().isOffscreen ? AnyView(Rectangle().fill(Glass::page))
                                                      : AnyView(VisualEffectBackdrop{.material = Material::hudWindow});
    // Later children lie on top, so the wash mutes the glow: in dark 0.6 × (1 − 0.52) leaves about
    // 0.29 of it, in light 0.32 × (1 − 0.7) about 0.10.
    return ZStack({
               base,
               AnyView(AmbientGlow{.picture = glow}).opacity(dark ? 0.6 : 0.32),
               Rectangle().fill(Glass::page).opacity(dark ? 0.52 : 0.7),
           })
        .allowsHitTesting(false)
        .accessibilityHidden(true);
}

} // namespace tessaly
