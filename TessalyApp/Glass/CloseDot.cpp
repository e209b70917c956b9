#include "TessalyApp/Glass/CloseDot.hpp"

#include "Platform/UI/Button.hpp"
#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/Text.hpp"
#include "Platform/UI/ViewContext.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView CloseDot::body(ViewContext& cx) const {
    auto hovering = cx.state<bool>(false);
    const auto dot = ZStack({
        Circle().fill(Color::rgb8(255, 95, 87)),
        Text("\u00D7")
            .font(Font::system(11, FontWeight::bold))
            .foreground(Color::black(0.55f))
            .opacity(hovering.get() ? 1 : 0),
    });
    return Button(dot.frame({.width = 12, .height = 12}), [action = action] {
               if (action) action();
           })
        .onHover([hovering](bool inside) { hovering.set(inside); })
        .accessibilityLabel(L("Close"));
}

} // namespace tessaly
