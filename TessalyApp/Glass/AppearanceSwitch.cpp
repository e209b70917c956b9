/*
 * Shows a round key that flips a shared dark-or-light setting. The view keeps no state: body()
 * reads the binding to choose the symbol and the texts, and a press writes the opposite value back
 * through it. The symbol and the accessibility value name the current state, while the help text
 * names the one a press leads to.
 */
#include "TessalyApp/Glass/AppearanceSwitch.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Symbol.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView AppearanceSwitch::body(ViewContext&) const {
    const bool dark = isDark.get();
    // The action captures this copy, not the view, so it does not depend on the view object still
    // existing when the key is pressed.
    auto binding = isDark;
    const AnyView face = Symbol(dark ? "moon.fill" : "sun.max.fill")
                             .font(Font::system(12, FontWeight::semibold))
                             .foreground(Glass::ink)
                             .frame({.width = 28, .height = 28});
    // The light state reads its own key, with the plain word when no translation has one.
    std::string light = L("Light (appearance)");
    // Getting the key itself back means no translation was found, and its bracketed hint must not
    // be read aloud.
    if (light == "Light (appearance)") light = "Light";
    return Button(face, [binding] {
               // Reads the value at the moment of the press; the `dark` taken while drawing could
               // be out of date by then.
               binding.set(!binding.get());
               playHaptic(HapticPattern::alignment);
           })
        .style(GlassKeyStyle{.tone = GlassKeyStyle::Tone::light, .radius = 14, .flat = true, .latched = false,
                             .shadow = 1, .rise = 3, .ring = false, .capsule = false})
        .help(dark ? L("Switch to Light") : L("Switch to Dark"))
        .accessibilityLabel(L("Appearance"))
        .accessibilityValue(dark ? L("Dark") : light);
}

} // namespace tessaly
