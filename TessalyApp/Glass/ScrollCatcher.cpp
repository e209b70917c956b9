/*
 * Attaches a scroll handler that returns true even when no callback is set, so the events are
 * consumed either way.
 */
#include "TessalyApp/Glass/ScrollCatcher.hpp"


namespace tessaly {

using namespace platform;

AnyView ScrollCatcher::body(ViewContext&) const {
    auto report = onScroll;
    return content.onScroll([report](const ScrollEvent& event) {
            if (report) report(event.deltaY, event.modifiers);
            return true;
        });
}

} // namespace tessaly
