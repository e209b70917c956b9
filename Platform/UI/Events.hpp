#pragma once

#include "Platform/Graphics/Geometry.hpp"

#include <cstdint>
#include <string>

namespace tessaly::platform {

// Modifier keys held during an event; the bits combine.
enum class Mods : std::uint32_t { none = 0, shift = 1, control = 2, option = 4, command = 8 };
inline constexpr Mods operator|(Mods a, Mods b) { return Mods(std::uint32_t(a) | std::uint32_t(b)); }
inline constexpr bool has(Mods set, Mods flag) { return (std::uint32_t(set) & std::uint32_t(flag)) != 0; }
// The modifier of shortcuts: Control on Linux (`command` is the Super key).
inline constexpr Mods kPrimaryMod = Mods::control;

// Keys without a character of their own; printable keys are named by their character.
enum class SpecialKey {
    none, returnKey, escape, tab, space, deleteBackward, deleteForward,
    leftArrow, rightArrow, upArrow, downArrow, home, end, pageUp, pageDown,
};

struct KeyPress {
    SpecialKey special = SpecialKey::none;
    std::string characters = {}; // the typed text (UTF-8); empty for special keys
    Mods modifiers = Mods::none;
    bool isRepeat = false;
    bool operator==(const KeyPress&) const = default;
};

enum class PointerButton { primary, secondary, middle };

// A pointer event in the coordinates of the view that receives it (origin top-left, points).
struct PointerEvent {
    Point location = {};
    PointerButton button = PointerButton::primary;
    int clickCount = 1;
    Mods modifiers = Mods::none;
};

// A scroll: positive deltaY moves content down. The deltas are points when `precise` (a
// touchpad, a smooth wheel), else wheel notches, which a scroll view turns into lines.
struct ScrollEvent {
    Point location = {};
    double deltaX = 0, deltaY = 0;
    Mods modifiers = Mods::none;
    bool precise = true;
};

struct DragValue {
    Point startLocation = {};
    Point location = {};
    Mods modifiers = Mods::none; // held at this step of the drag
    Size translation() const { return {location.x - startLocation.x, location.y - startLocation.y}; }
};

enum class HoverPhaseKind { active, ended };
struct HoverPhase {
    HoverPhaseKind kind = HoverPhaseKind::active;
    Point location = {}; // meaningful while active
};

} // namespace tessaly::platform
