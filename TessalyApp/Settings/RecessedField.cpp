/*
 * Stacks two capsules, the fill first and the edge stroke over it, so the fill cannot cover the
 * edge.
 */
#include "TessalyApp/Settings/RecessedField.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Stacks.hpp"
#include "TessalyApp/Glass/Glass.hpp"

namespace tessaly {

using namespace platform;

AnyView RecessedField::body(ViewContext&) const {
    return ZStack({Capsule().fill(Glass::well), Capsule().strokeBorder(Glass::panelEdge, {.lineWidth = 1})});
}

} // namespace tessaly
