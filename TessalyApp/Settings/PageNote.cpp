/*
 * Turns a localisation key into dim 12 pt text that keeps its full wrapped height instead of
 * truncating.
 */
#include "TessalyApp/Settings/PageNote.hpp"

#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

AnyView PageNote::body(ViewContext&) const {
    return Text(L(text)).font(Font::system(12)).foreground(Glass::dim).fixedSize(Axes::vertical);
}

} // namespace tessaly
