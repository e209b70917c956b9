/*
 * Draws the glow that fills the space behind the settings; a null picture still gives a view, a
 * clear rectangle.
 */
#include "TessalyApp/SettingsWindow/AmbientGlow.hpp"

#include "Platform/UI/Image.hpp"
#include "Platform/UI/Shape.hpp"

namespace tessaly {

using namespace platform;

AnyView AmbientGlow::body(ViewContext&) const {
    if (!picture) return Rectangle().fill(Color::clear());
    // Clipping comes last because both the fill scaling and the blur can spread past the frame.
    return AnyView(Image(picture).resizable().scaledToFill())
        .frame(Frame::fill())
        .saturation(1.5)
        .opaqueBlur(70)
        .clipped();
}

} // namespace tessaly
