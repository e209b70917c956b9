/*
 * Fills a rectangle whose width alone is fixed, leaving the height to its parent, and hides it
 * from accessibility.
 */
#include "TessalyApp/Glass/PanelDivider.hpp"

#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView PanelDivider::body(ViewContext&) const {
    return Rectangle().fill(Glass::line).frame({.width = 1}).accessibilityHidden(true);
}

} // namespace tessaly
