/*
 * Draws a localised value in semibold 16 pt on one line, which may shrink to about 11 pt (16 × 0.7
 * = 11.2).
 */
#include "TessalyApp/Settings/ReadoutText.hpp"

#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Readout.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView ReadoutText::body(ViewContext&) const {
    return Text(L(text))
        .font(Font::system(16, FontWeight::semibold))
        .foreground(Readout::ink)
        .lineLimit(1)
        .minimumScaleFactor(0.7);
}

} // namespace tessaly
