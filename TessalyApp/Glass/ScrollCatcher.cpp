#include "TessalyApp/Glass/ScrollCatcher.hpp"

#include "Platform/UI/Shape.hpp"

namespace tessaly {

using namespace platform;

AnyView ScrollCatcher::body(ViewContext&) const {
    auto report = onScroll;
    // Pointer presses fall through: the layer only listens for scrolling.
    return Rectangle()
        .fill(Color::clear())
        .onScroll([report](const ScrollEvent& event) {
            if (report) report(event.deltaY, event.modifiers);
            return true;
        })
        .accessibilityHidden(true);
}

} // namespace tessaly
