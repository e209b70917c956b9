#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tessaly::platform {

class Window;

enum class EventType {
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    mouseMoved,
    leftMouseDragged,
    rightMouseDragged,
    mouseEntered,
    mouseExited,
    keyDown,
    keyUp,
    flagsChanged,
    scrollWheel,
    // A button other than the left and right ones (`buttonNumber` says which: 2 is the middle).
    otherMouseDown,
    otherMouseUp,
    otherMouseDragged,
};

// Bit masks of event types, for monitors and for the events a control acts on.
namespace EventMask {

inline constexpr std::uint64_t of(EventType type) {
    return std::uint64_t(1) << static_cast<unsigned>(type);
}
inline constexpr std::uint64_t kAny = ~std::uint64_t(0);
inline constexpr std::uint64_t kLeftMouseDown = of(EventType::leftMouseDown);
inline constexpr std::uint64_t kLeftMouseUp = of(EventType::leftMouseUp);
inline constexpr std::uint64_t kRightMouseDown = of(EventType::rightMouseDown);
inline constexpr std::uint64_t kRightMouseUp = of(EventType::rightMouseUp);
inline constexpr std::uint64_t kMouseMoved = of(EventType::mouseMoved);
inline constexpr std::uint64_t kLeftMouseDragged = of(EventType::leftMouseDragged);
inline constexpr std::uint64_t kRightMouseDragged = of(EventType::rightMouseDragged);
inline constexpr std::uint64_t kKeyDown = of(EventType::keyDown);
inline constexpr std::uint64_t kKeyUp = of(EventType::keyUp);
inline constexpr std::uint64_t kScrollWheel = of(EventType::scrollWheel);
inline constexpr std::uint64_t kOtherMouseDown = of(EventType::otherMouseDown);
inline constexpr std::uint64_t kOtherMouseUp = of(EventType::otherMouseUp);
inline constexpr std::uint64_t kOtherMouseDragged = of(EventType::otherMouseDragged);

} // namespace EventMask

// Modifier keys held during an event; the bits combine.
namespace ModifierFlags {

inline constexpr std::uint32_t kCapsLock = 1u << 16;
inline constexpr std::uint32_t kShift = 1u << 17;
inline constexpr std::uint32_t kControl = 1u << 18;
inline constexpr std::uint32_t kOption = 1u << 19;
inline constexpr std::uint32_t kCommand = 1u << 20;
inline constexpr std::uint32_t kFunction = 1u << 23;
// The modifier of shortcuts (Settings, Quit, copy and paste): Control, as on every Linux desktop.
// kCommand stands for the Super (logo) key.
inline constexpr std::uint32_t kPrimary = kControl;
// The keys above, without device-dependent bits.
inline constexpr std::uint32_t kDeviceIndependentMask = 0xffff0000u;

} // namespace ModifierFlags

// One input event. Positions are in points: `locationInWindow` has its origin at the bottom-left
// corner of the window's content (the global location when no window takes the event);
// `globalLocation` is in global bottom-left coordinates. `timestamp` is seconds on the main
// loop's clock.
struct Event {
    EventType type = EventType::mouseMoved;
    double timestamp = 0;
    Point globalLocation;
    Point locationInWindow;
    std::uint32_t modifierFlags = 0;
    // The window the event goes to; 0 and null for events that go to no window of ours.
    std::int64_t windowNumber = 0;
    std::weak_ptr<Window> window;
    int clickCount = 0;
    // The button of a press, release or drag: 0 left, 1 right, 2 middle.
    int buttonNumber = 0;
    double scrollingDeltaX = 0;
    double scrollingDeltaY = 0;
    bool hasPreciseScrollingDeltas = false;
    std::uint16_t keyCode = 0;
    std::string characters;
    std::string charactersIgnoringModifiers;
    bool isARepeat = false;
    // For entered, exited and moved events from a tracking area: the area's identity.
    std::uint64_t trackingAreaID = 0;

    bool hasModifier(std::uint32_t flag) const { return (modifierFlags & flag) != 0; }
    bool isMouseEvent() const;
};

} // namespace tessaly::platform
