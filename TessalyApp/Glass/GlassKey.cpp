/*
 * Lays out a key's face, a lamp above a title fitted to the space left, and leaves the cap, hover
 * and press effects to GlassKeyStyle. `isOn` drives the lamp, the latched look and the spoken
 * value together, so they cannot disagree.
 */
#include "TessalyApp/Glass/GlassKey.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/KeyLabelFit.hpp"
#include "TessalyApp/Glass/LED.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

GlassKey GlassKey::bound(std::string title, Binding<bool> isOn, Tone tone, double width, double height) {
    // `isOn` is a snapshot for drawing, but the press reads the binding again, so it flips the
    // value current at that moment.
    return GlassKey{.title = std::move(title), .isOn = isOn.get(), .isSelected = false, .tone = tone,
                    .width = width, .height = height, .onPress = [isOn] { isOn.set(!isOn.get()); }};
}

AnyView GlassKey::body(ViewContext&) const {
    const std::string text = L(title);
    // The title gets what the padding of 10 per side and the 7 high lamp leave: 76 by 37 on a 96
    // by 64 key.
    const KeyLabelFit::Fit fit = KeyLabelFit::fit(text, width - 20, height - 20 - 7);
    AnyView label = Text(text)
                        .font(Font::system(fit.size, FontWeight::semibold))
                        .foreground(Glass::ink)
                        .lineLimit(fit.lines)
                        .minimumScaleFactor(0.8);
    if (fit.lines > 1) label = label.fixedSize(Axes::vertical);
    const AnyView face = VStack(HAlign::leading, 0, {AnyView(LED{.isOn = isOn, .size = 7}), Spacer(0), label})
                             .padding(10)
                             .frame({.width = width, .height = height}, Align::leading());
    auto press = onPress;
    AnyView key = Button(face, [press] {
                      // The haptic plays after the action, and also when no action is set.
                      if (press) press();
                      playHaptic(HapticPattern::generic);
                  }).style(GlassKeyStyle{.tone = Tone::light, .radius = 12, .flat = false, .latched = isOn,
                                         .shadow = 1, .rise = 3, .ring = isSelected, .capsule = false});
    key = key.accessibilityLabel(text).accessibilityValue(isOn ? L("On") : L("Off"));
    if (isSelected) key = key.accessibilityAddTraits(AccessibilityTraits::selected);
    return key;
}

} // namespace tessaly
