#pragma once

#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tessaly::platform {

// The scroll axes of the X input devices (XInput 2.1 scroll valuators) and how far a motion
// along them scrolls. A device that scrolls smoothly (a touchpad, a high-resolution wheel) moves
// such a valuator by any amount; `increment` of it make one wheel notch, for which the X server
// also sends an emulated press of button 4 to 7.
class ScrollValuators {
public:
    enum class Direction { vertical, horizontal };
    struct Axis {
        int number = 0;
        Direction direction = Direction::vertical;
        // The valuator's change that makes one notch down (or right); negative for an axis that
        // runs the other way.
        double increment = 1;
        // Whether the device sends the valuator's changes (as every driver of a wheel or touchpad
        // does) rather than its positions.
        bool relative = true;
        bool operator==(const Axis&) const = default;
    };
    // A valuator that a raw motion set, and its value.
    struct Value {
        int number = 0;
        double value = 0;
    };
    // Notches scrolled, positive to the right and down; fractions of a notch where the device
    // scrolls smoothly.
    struct Notches {
        double x = 0, y = 0;
        bool operator==(const Notches&) const = default;
    };

    // The scroll axes device `device` declares (none: it does not scroll smoothly).
    void setAxes(int device, std::vector<Axis> axes);
    bool knows(int device) const { return mDevices.contains(device); }
    // Every device's axes are asked again (devices came or went, or changed).
    void forget() { mDevices.clear(); }

    // What a raw motion of `device` with these valuators scrolled; none when it moved no scroll
    // axis of the device, or moved them by nothing.
    std::optional<Notches> scrolled(int device, std::span<const Value> values);

private:
    struct Device {
        std::vector<Axis> axes;
        // The last position of each absolute axis.
        std::map<int, double> positions;
    };
    std::map<int, Device> mDevices;
};

} // namespace tessaly::platform
