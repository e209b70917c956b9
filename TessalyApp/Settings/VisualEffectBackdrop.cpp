#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "Platform/UI/ViewContext.hpp"

namespace tessaly {

using namespace platform;

AnyView VisualEffectBackdrop::body(ViewContext& cx) const {
    const AnyView tinted =
        cornerRadius > 0 ? MaterialView(material, RoundedRectangle(cornerRadius)) : MaterialView(material, Rectangle());
    if (cx.environment().blursBehindWindow) return tinted;
    // Nothing blurs what lies behind the window: the material's own colour, opaque, keeps it
    // from showing through.
    const Color solid = materialFallbackColor(material, cx.environment().appearance);
    const AnyView base = cornerRadius > 0 ? AnyView(RoundedRectangle(cornerRadius).fill(solid))
                                          : AnyView(Rectangle().fill(solid));
    return ZStack({base, tinted});
}

} // namespace tessaly
