/*
 * Draws a circle and adds the glow only when lit. It is hidden from accessibility, so the state
 * must be conveyed elsewhere.
 */
#include "TessalyApp/Glass/LED.hpp"

#include "Platform/UI/Shape.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView LED::body(ViewContext&) const {
    AnyView lamp = Circle().fill(isOn ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::ledOff));
    if (isOn) lamp = lamp.shadow({.color = withOpacity(Glass::accent, 0.8), .radius = 4});
    return lamp.frame({.width = size, .height = size}).accessibilityHidden(true);
}

} // namespace tessaly
