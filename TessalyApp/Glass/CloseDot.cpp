/*
 * Builds the round button from stacked circles and a cross, and lets one hover state drive the
 * brightening of all the layers that change.
 */
#include "TessalyApp/Glass/CloseDot.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Symbol.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView CloseDot::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const bool lit = hovering.get();
    // Layers are painted back to front, so the highlight lies over the panel fill but under the
    // edge and cross.
    const auto disc = ZStack({
        Circle().fill(Glass::panel).opacity(lit ? 1 : 0.75),
        Circle().fill(Glass::highlight).opacity(lit ? 0.35 : 0),
        Circle().strokeBorder(Glass::panelEdge, {.lineWidth = 1}),
        Symbol("xmark").font(Font::system(11, FontWeight::bold)).foreground(Glass::ink).opacity(lit ? 1 : 0.8),
    });
    // The handler owns a copy of the action; the test matters because calling an empty
    // std::function throws.
    return Button(disc.frame({.width = 22, .height = 22}), [action = action] {
               if (action) action();
           })
        .onHover([hovering](bool inside) { hovering.set(inside); })
        .accessibilityLabel(L("Close"));
}

} // namespace tessaly
