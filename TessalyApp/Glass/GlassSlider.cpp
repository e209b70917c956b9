/*
 * Maps a pointer position to a value and the value back to a thumb position, both through
 * `travel`, so the thumb's centre lands under the pointer when no step applies. Dragging writes
 * the binding continuously and calls `onCommit` once at the end; an accessibility adjustment
 * writes and commits in one go. The stored width serves the drag, while drawing uses the size
 * handed to the geometry reader.
 */
#include "TessalyApp/Glass/GlassSlider.hpp"

#include "Platform/UI/GeometryReader.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessaly {

using namespace platform;

namespace {

constexpr double kThumb = 18;

// The distance the thumb's left edge can move. The floor of 1 keeps the division in `valueAt`
// finite when the width is still 0 or smaller than the thumb.
double travel(double width) { return std::max(width - kThumb, 1.0); }

std::string formatG(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

} // namespace

double GlassSlider::valueAt(double x, double width, double lower, double upper, double step) {
    // The thumb's centre runs from 9 to width − 9. At width 218 the travel is 200, so x = 109
    // gives (109 − 9) / 200 = 0.5.
    const double t = std::clamp((x - kThumb / 2) / travel(width), 0.0, 1.0);
    double v = lower + (upper - lower) * t;
    if (step > 0) {
        // Steps count from `lower`, not from zero. Rounding can overshoot, hence the clamp after
        // it: on 0 to 10 with step 4, the far end gives round(2.5) = 3, so 12, brought back to 10.
        v = lower + step * std::round((v - lower) / step);
        v = std::min(std::max(v, lower), upper);
    }
    return v;
}

AnyView GlassSlider::body(ViewContext& cx) const {
    auto width = cx.state<double>(0);
    const double current = value.get();
    const double span = upper - lower;
    // An empty range puts the thumb at the start instead of dividing by zero.
    const double fraction = span > 0 ? std::clamp((current - lower) / span, 0.0, 1.0) : 0.0;
    const bool enabled = cx.environment().isEnabled;

    auto binding = value;
    auto commit = onCommit;
    const double lo = lower, hi = upper, snap = step;
    // With a minimum drag distance of 0, a press without movement sets the value too.
    auto changed = [binding, width, lo, hi, snap](const DragValue& drag) {
        binding.set(valueAt(drag.location.x, width.get(), lo, hi, snap));
    };
    auto ended = [binding, commit](const DragValue&) {
        if (commit) commit(binding.get());
    };
    auto adjust = [binding, commit, lo, hi, snap](AdjustmentDirection direction) {
        // Without a step, one adjustment is a twentieth of the range, 0.05 on 0 to 1.
        const double amount = snap > 0 ? snap : (hi - lo) / 20;
        const double next = std::clamp(binding.get() + (direction == AdjustmentDirection::increment ? amount : -amount),
                                       std::min(lo, hi), std::max(lo, hi));
        binding.set(next);
        if (commit) commit(next);
    };

    // The fill and the thumb are placed from the track's own width, so a picture drawn in one
    // pass (off screen) shows the value where it is.
    return GeometryReader([fraction](Size size) {
               // The inverse of `valueAt`: at width 218 and half the range, x is 100 and the
               // thumb's centre 109. The fill ends under that centre.
               const double x = travel(size.width) * fraction;
               return ZStack(Align::leading(),
                             {
                                 Capsule().fill(Glass::ledOff).frame({.height = 6}),
                                 Capsule().fill(Glass::accent).frame({.width = x + kThumb / 2, .height = 6}),
                                 Circle()
                                     .fill(Color::white())
                                     .shadow({.color = Color::black(0.25f), .radius = 1.5, .y = 1})
                                     .frame({.width = kThumb, .height = kThumb})
                                     .offset(x, 0),
                             })
                   .frame(Frame::size(size.width, size.height), Align::leading());
           })
        .frame({.height = 22, .maxWidth = kInfinity}, Align::leading())
        .contentShape(Rectangle())
        .onSizeChange([width](Size size) { width.set(size.width); })
        .onDrag({.minimumDistance = 0}, changed, ended)
        .opacity(enabled ? 1 : 0.45)
        .accessibilityElement(AccessibilityGrouping::ignore)
        .accessibilityLabel(L(label))
        .accessibilityValue(formatG(current))
        .accessibilityAdjustableAction(adjust);
}

} // namespace tessaly
