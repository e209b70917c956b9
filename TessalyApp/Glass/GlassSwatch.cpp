/*
 * Draws a colour tile as a button and connects it to the shared colour panel bridge. A click
 * passes the bridge the current colour, a callback that writes picks through the binding, and an
 * owner pointer. The same pointer is passed to release when the swatch disappears, so both calls
 * must use the same identity.
 */
#include "TessalyApp/Glass/GlassSwatch.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/Glass/ColorPanelBridge.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassHaptics.hpp"
#include "TessalyApp/L.hpp"

#include <memory>

namespace tessaly {

using namespace platform;

AnyView GlassSwatch::body(ViewContext& cx) const {
    // Names this swatch to the bridge, so that it stops receiving colours once the swatch is gone.
    auto identity = cx.state<std::shared_ptr<int>>(std::make_shared<int>(0));
    const Shape shape = RoundedRectangle(8);
    // The second border is padded by 1 so that it lies just inside the first 1-point border
    // instead of covering it.
    const AnyView tile = ZStack({
                             shape.fill(color.get()),
                             shape.strokeBorder(Glass::panelEdge, {.lineWidth = 1}),
                             shape.strokeBorder(Color::white(0.35f), {.lineWidth = 1}).padding(1),
                         })
                             .frame({.width = size.width, .height = size.height})
                             .contentShape(shape);
    // The closures capture copies of the binding and pointer, not this, so they don't depend on
    // this GlassSwatch value outliving body.
    auto binding = color;
    const void* owner = identity.get().get();
    return Button(tile,
                  [binding, owner] {
                      ColorPanelBridge::shared().pick(binding.get(), [binding](Color picked) { binding.set(picked); }, owner);
                      playHaptic(HapticPattern::generic);
                  })
        .help(L("Choose a colour"))
        .accessibilityLabel(L(label))
        .onDisappear([owner] { ColorPanelBridge::shared().release(owner); });
}

} // namespace tessaly
