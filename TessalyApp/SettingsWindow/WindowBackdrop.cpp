#include "TessalyApp/SettingsWindow/WindowBackdrop.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/SettingsWindow/AmbientGlow.hpp"
#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"

namespace tessaly {

using namespace platform;

AnyView WindowBackdrop::body(ViewContext& cx) const {
    const bool dark = cx.environment().appearance == ColorScheme::dark;
    // Where the desktop does not blur what lies behind the window, the page is opaque: the
    // material's tint alone would let other windows' text show through, sharp and readable.
    const bool seeThrough = !cx.environment().isOffscreen && cx.environment().blursBehindWindow;
    const AnyView base = seeThrough ? AnyView(VisualEffectBackdrop{.material = Material::hudWindow})
                                    : AnyView(Rectangle().fill(Glass::page));
    return ZStack({
               base,
               AnyView(AmbientGlow{.picture = glow}).opacity(dark ? 0.6 : 0.32),
               Rectangle().fill(Glass::page).opacity(dark ? 0.52 : 0.7),
           })
        .allowsHitTesting(false)
        .accessibilityHidden(true);
}

} // namespace tessaly
