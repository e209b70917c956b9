/*
 * Plays a two-part entrance from two state values: popped drives the badge's scale and opacity,
 * and drawn is the length of check stroke shown. Both start at rest and are set once the view
 * appears.
 */
#include "TessalyApp/Glass/SuccessCheck.hpp"

#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/CheckShape.hpp"
#include "TessalyApp/Glass/Motion.hpp"

namespace tessaly {

using namespace platform;

AnyView SuccessCheck::body(ViewContext& cx) const {
    auto drawn = cx.state<double>(0);
    auto popped = cx.state<bool>(false);
    const bool reduceMotion = cx.environment().reduceMotion;
    // Stroke and inset scale with the badge: at size 64 the line is 5.76 wide and the check is
    // inset by 17.92.
    return ZStack({
               Circle().fill(tint),
               CheckShape::shape()
                   .trim(0, drawn.get())
                   .stroke(Color::white(), {.lineWidth = 0.09 * size, .cap = LineCap::round, .join = LineJoin::round})
                   .padding(0.28 * size),
           })
        .frame({.width = size, .height = size})
        .scaleEffect(popped.get() ? 1 : 0.6)
        .opacity(popped.get() ? 1 : 0)
        .accessibilityHidden(true)
        .onAppear([drawn, popped, reduceMotion] {
            // Jumps straight to the finished badge, with no animation around either change.
            if (reduceMotion) {
                popped.set(true);
                drawn.set(1);
                return;
            }
            withAnimation(Motion::snappy, [&] { popped.set(true); });
            // The delay lets the pop start first; the check is complete 0.42 seconds after
            // appearing.
            withAnimation(Animation::easeOut(0.3).delay(0.12), [&] { drawn.set(1); });
        });
}

} // namespace tessaly
