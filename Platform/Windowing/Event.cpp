/*
 * Sorts events into keyboard and mouse: any type not listed as a key event, scrolling included,
 * counts as mouse.
 */
#include "Platform/Windowing/Event.hpp"

namespace tessaly::platform {

bool Event::isMouseEvent() const {
    switch (type) {
    case EventType::keyDown:
    case EventType::keyUp:
    case EventType::flagsChanged:
        return false;
    default:
        return true;
    }
}

} // namespace tessaly::platform
