/*
 * Builds a compact latching key from a lamp, an optional symbol and a title; the state comes from
 * `isOn`, and a press only reports to `onPress`.
 */
#include "TessalyApp/Wallpaper/ChipKey.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassKeyStyle.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView ChipKey::body(ViewContext&) const {
    std::vector<AnyView> row{AnyView(LED{.isOn = isOn, .size = 5})};
    if (symbol) row.push_back(Symbol(*symbol).font(Font::system(8, FontWeight::semibold)));
    AnyView text = Text(L(title)).font(Font::system(10.5, FontWeight::medium)).lineLimit(1);
    // Without `shrinks` the title keeps its natural width, so a long translation widens the key
    // instead of being cut.
    text = shrinks ? text.minimumScaleFactor(0.7) : text.fixedSize();
    row.push_back(text);
    // Copied so that the action doesn't depend on this struct, which may be gone by the time of a
    // press.
    auto press = onPress;
    AnyView key = Button(HStack(VAlign::center, 6, std::move(row))
                             .foreground(Glass::ink)
                             .padding({.leading = 9, .trailing = 9})
                             .frame({.height = 24}),
                         [press] {
                             if (press) press();
                             playHaptic(HapticPattern::generic);
                         })
                      .style(GlassKeyStyle{.radius = 12, .latched = isOn})
                      .accessibilityLabel(L(title));
    // The lamp and latch are only visible, so the state is also given to assistive technology.
    if (isOn) key = key.accessibilityAddTraits(AccessibilityTraits::selected);
    return key;
}

} // namespace tessaly
