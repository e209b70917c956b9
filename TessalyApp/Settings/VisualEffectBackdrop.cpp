#include "TessalyApp/Settings/VisualEffectBackdrop.hpp"

#include "Platform/UI/Shape.hpp"

namespace tessaly {

using namespace platform;

AnyView VisualEffectBackdrop::body(ViewContext&) const {
    return cornerRadius > 0 ? MaterialView(material, RoundedRectangle(cornerRadius)) : MaterialView(material, Rectangle());
}

} // namespace tessaly
