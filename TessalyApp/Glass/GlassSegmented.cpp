/*
 * Builds one button per option and marks the one whose index equals the selection. The binding is
 * the only state: a click writes the new index there, and the look follows from it when the body
 * is built again. An index outside the options marks no segment.
 */
#include "TessalyApp/Glass/GlassSegmented.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassSegmented::body(ViewContext&) const {
    const int chosen = selection.get();
    std::vector<AnyView> segments;
    for (int i = 0; i < int(options.size()); ++i) {
        const bool isChosen = i == chosen;
        const std::string title = L(options[std::size_t(i)]);
        // This local hides the member `label` inside the loop; the accessibility label after the
        // loop is the member again.
        AnyView label = Text(title)
                            .font(Font::system(12, isChosen ? FontWeight::semibold : FontWeight::medium))
                            .foreground(isChosen ? ShapeStyle(Color::white()) : ShapeStyle(Glass::dim))
                            .lineLimit(1);
        // Filling a row, the segments share its width: a long title shrinks a little, then
        // truncates, rather than pushing the row wider than its panel.
        label = fills ? label.minimumScaleFactor(0.8).padding(Insets::horizontal(6))
                      : label.fixedSize().padding(Insets::horizontal(12));
        // The stretch and the height come before the background, so the accent capsule covers the
        // whole segment and not just the text.
        if (fills) label = label.frame({.maxWidth = kInfinity});
        label = label.frame({.height = height});
        if (isChosen) label = label.background(Capsule().fill(Glass::accent));
        auto binding = selection;
        AnyView segment = Button(label.contentShape(Capsule()),
                                 [binding, i] {
                                     // Compares with the live binding, so clicking the chosen
                                     // segment neither writes nor plays a haptic.
                                     if (binding.get() == i) return;
                                     binding.set(i);
                                     playHaptic(HapticPattern::generic);
                                 })
                              .accessibilityLabel(title)
                              .id("segment" + std::to_string(i));
        if (isChosen) segment = segment.accessibilityAddTraits(AccessibilityTraits::selected);
        segments.push_back(segment);
    }
    // The padding of 3 makes the well 6 higher than a segment, 30 for the default 24. The border
    // ignores hits so that clicks reach the segments under it.
    return HStack(VAlign::center, 2, std::move(segments))
        .padding(3)
        .background(Capsule().fill(Glass::well))
        .overlay(Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 1}).allowsHitTesting(false))
        .accessibilityElement(AccessibilityGrouping::contain)
        .accessibilityLabel(L(label));
}

} // namespace tessaly
