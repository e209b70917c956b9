/*
 * Shows one int binding as either a toggle or a row of equal columns, and lets the pointer, the
 * arrow keys and accessibility adjustments change it. All but the toggle go through choose; the
 * toggle writes the binding itself. The view keeps no copy of the selection: body reads it afresh
 * and derives the thumb's offset, the heavier label and the spoken value from it. Its own state is
 * the focus flag, which the track shows as a ring.
 */
#include "TessalyApp/Glass/SlideSwitch.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/Glass/GlassToggle.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {

using namespace platform;

void SlideSwitch::choose(const Binding<int>& selection, std::size_t count, int i) {
    // An empty list gives a last index of 0, which keeps the clamp's bounds in order. With three
    // options, stepping right from 2 asks for 3, is clamped to 2 and returns early without a
    // haptic.
    const int last = count == 0 ? 0 : int(count) - 1;
    const int j = std::clamp(i, 0, last);
    if (j == selection.get()) return;
    playHaptic(HapticPattern::alignment);
    selection.set(j);
}

AnyView SlideSwitch::body(ViewContext& cx) const {
    auto focused = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    const int current = selection.get();
    // Compares the untranslated keys, so spelling and order both count; the test holds in every
    // language.
    const bool onOff = options == std::vector<std::string>{"Off", "On"};
    const std::size_t count = options.size();
    auto binding = selection;

    AnyView titleView = Text(L(title)).font(Font::system(13, FontWeight::medium)).foreground(Glass::ink).lineLimit(1);
    titleView = onOff ? titleView.fixedSize(Axes::horizontal) : titleView.minimumScaleFactor(0.7);

    AnyView control;
    if (onOff) {
        // Adapts the int selection to the toggle's bool: 1 reads as on and any other index as off.
        const Binding<bool> isOn([binding] { return binding.get() == 1; },
                                 [binding](const bool& on) { binding.set(on ? 1 : 0); });
        // Hidden because the outer stack already speaks for the whole control as one element.
        control = AnyView(GlassToggle{.isOn = isOn, .label = title}).accessibilityHidden(true);
    } else {
        // At least one column, so the track keeps a width when there are no options.
        const double columns = double(std::max<std::size_t>(count, 1));
        std::vector<AnyView> layers;
        layers.push_back(Capsule().fill(Glass::well).overlay(Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 1})));
        // Comes before the labels in the stack, so it lies beneath them. The padding leaves a 78
        // by 24 capsule inside an 84 by 30 column, and index 2 moves it by 168 points.
        layers.push_back(Capsule()
                             .fill(Glass::accent)
                             .shadow({.color = withOpacity(Glass::accent, 0.35), .radius = 4, .y = 1})
                             .padding(3)
                             .frame({.width = column, .height = 30})
                             .offset(column * current, 0)
                             .animation(reduceMotion ? std::nullopt
                                                     : std::optional(Animation::spring({.response = 0.28, .damping = 0.82})),
                                        current));
        for (int i = 0; i < int(count); ++i) {
            const bool chosen = i == current;
            layers.push_back(Text(L(options[std::size_t(i)]))
                                 .font(Font::system(11.5, chosen ? FontWeight::semibold : FontWeight::medium))
                                 .foreground(chosen ? ShapeStyle(Color::white()) : ShapeStyle(Glass::dim))
                                 .lineLimit(1)
                                 .minimumScaleFactor(0.7)
                                 .padding(Insets::horizontal(5))
                                 .frame({.width = column, .height = 30})
                                 .offset(column * i, 0));
        }
        // A local copy, so the drag handler captures the number and does not depend on this view
        // value still existing.
        const double width = column;
        control = ZStack(Align::topLeading(), std::move(layers))
                      .frame({.width = column * columns, .height = 30}, Align::topLeading())
                      .overlay(Capsule()
                                   .strokeBorder(Glass::accent, {.lineWidth = 2})
                                   .padding(-3)
                                   .opacity(focused.get() ? 0.7 : 0)
                                   .allowsHitTesting(false))
                      .contentShape(Rectangle())
                      .onDrag({.minimumDistance = 0}, [binding, count, focused, width](const DragValue& drag) {
                          if (!focused.get()) focused.set(true);
                          // With 84-point columns, x = 170 gives 2.02 and so index 2; positions
                          // past either end are clamped by choose. A minimum distance of 0 lets a
                          // plain press choose too, and moves within one column change nothing.
                          SlideSwitch::choose(binding, count, int(std::floor(drag.location.x / width)));
                      });
    }
    // A selection outside the options has no text to speak, and the check also guards the index
    // into the vector.
    const std::string value =
        current >= 0 && current < int(count) ? L(options[std::size_t(current)]) : std::string();
    return VStack(HAlign::leading, 9, {titleView, control})
        .focusable(focused.binding())
        .onKey([binding, count](const KeyPress& key) {
            // The arrows count as handled even at either end, where choose does nothing; other
            // keys are passed on.
            switch (key.special) {
            case SpecialKey::leftArrow: SlideSwitch::choose(binding, count, binding.get() - 1); return true;
            case SpecialKey::rightArrow: SlideSwitch::choose(binding, count, binding.get() + 1); return true;
            default: return false;
            }
        })
        .accessibilityElement(AccessibilityGrouping::ignore)
        .accessibilityLabel(L(title))
        .accessibilityValue(value)
        .accessibilityAdjustableAction([binding, count](AdjustmentDirection direction) {
            SlideSwitch::choose(binding, count, binding.get() + (direction == AdjustmentDirection::increment ? 1 : -1));
        });
}

} // namespace tessaly
