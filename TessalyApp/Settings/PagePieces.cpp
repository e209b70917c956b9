/*
 * Two free functions build small styled texts: one takes finished text for a badge laid over a
 * preview, the other looks a localisation key up itself.
 */
#include "TessalyApp/Settings/PagePieces.hpp"

#include "Platform/UI/Shape.hpp"
#include "Platform/UI/Text.hpp"
#include "TessalyApp/Glass/Glass.hpp"
#include "TessalyApp/L.hpp"

namespace tessaly {

using namespace platform;

// The text is shown as passed, with no lookup, so the caller localises it first.
AnyView previewBadge(std::string text, double opacity) {
    return Text(std::move(text))
        .font(Font::system(10.5, FontWeight::medium))
        .foreground(Color::white(float(opacity)))
        .lineLimit(1)
        .padding({.top = 4, .leading = 8, .bottom = 4, .trailing = 8})
        .background(Capsule().fill(Color::black(0.28f)))
        .padding(10)
        .accessibilityHidden();
}

AnyView smallNote(const std::string& key, bool emphasis) {
    return Text(L(key))
        .font(Font::system(11))
        .foreground(emphasis ? ShapeStyle(Glass::accent) : ShapeStyle(Glass::dim))
        .fixedSize(Axes::vertical);
}

} // namespace tessaly
