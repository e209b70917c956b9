/*
 * Hands all drawing to `glassSurface` and keeps no state of its own.
 */
#include "TessalyApp/Glass/GlassPanel.hpp"

#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/Glass/GlassSurface.hpp"

namespace tessaly {

using namespace platform;

AnyView GlassPanel::body(ViewContext&) const { return glassSurface(content, 16, Glass::panel, 1); }

} // namespace tessaly
