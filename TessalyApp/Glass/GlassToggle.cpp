/*
 * Draws a switch from its binding and flips that binding on a click. The knob's position comes
 * from the stack's alignment, so changing the value moves it from one end to the other, and the
 * animation is keyed to the same value. The switch keeps no state of its own.
 */
#include "TessalyApp/Glass/GlassToggle.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassToggle::body(ViewContext& cx) const {
    const bool on = isOn.get();
    const bool reduceMotion = cx.environment().reduceMotion;
    const AnyView track = Capsule()
                              .fill(on ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::well))
                              .overlay(Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 1}));
    // With 2 points of padding the 27 by 21 knob occupies 31 by 25, filling the track's height. In
    // a width of 42 it therefore travels 11 points.
    const AnyView knob = Capsule()
                             .fill(Color::white())
                             .frame({.width = 27, .height = 21})
                             .shadow({.color = Color::black(0.25f), .radius = 1.5, .y = 1})
                             .padding(2);
    // Under Reduce Motion the animation is empty, so the knob changes ends without the spring.
    const AnyView face = ZStack(on ? Align::trailing() : Align::leading(), {track, knob})
                             .frame({.width = 42, .height = 25})
                             .contentShape(Capsule())
                             .animation(reduceMotion ? std::nullopt
                                                     : std::optional(Animation::spring({.response = 0.25, .damping = 0.8})),
                                        on);
    auto binding = isOn;
    return Button(face, [binding] {
               // Reads the binding at the click instead of using the value captured when the body
               // was built, which could be out of date by then.
               binding.set(!binding.get());
               playHaptic(HapticPattern::alignment);
           })
        .accessibilityLabel(L(label))
        .accessibilityValue(on ? L("On") : L("Off"))
        .accessibilityAddTraits(AccessibilityTraits::toggle);
}

} // namespace tessaly
