/*
 * Turns the raw scroll axis values of input devices into notches. setAxes() must have described a
 * device before scrolled() can answer for it; from then on the last position of each absolute axis
 * is kept per device.
 */
#include "Platform/Windowing/X11/ScrollValuators.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly::platform {

void ScrollValuators::setAxes(int device, std::vector<Axis> axes) {
    // An axis that names no distance of a notch scrolls nothing.
    std::erase_if(axes, [](const Axis& axis) { return !std::isfinite(axis.increment) || axis.increment == 0; });
    // Replacing the entry also forgets the old positions, so the next one counts as first seen.
    mDevices[device] = Device{.axes = std::move(axes)};
}

std::optional<ScrollValuators::Notches> ScrollValuators::scrolled(int device, std::span<const Value> values) {
    const auto found = mDevices.find(device);
    if (found == mDevices.end()) return std::nullopt;
    auto& known = found->second;
    Notches notches;
    bool moved = false;
    for (const Value& value : values) {
        const auto axis = std::find_if(known.axes.begin(), known.axes.end(),
                                       [&](const Axis& candidate) { return candidate.number == value.number; });
        if (axis == known.axes.end() || !std::isfinite(value.value)) continue;
        double change = value.value;
        if (!axis->relative) {
            // A position: the change from the last one (none for the first seen).
            const auto last = known.positions.find(axis->number);
            // With an increment of 15, a first position of 100 gives 0 and a following 130 gives
            // 30 / 15 = 2 notches.
            change = last == known.positions.end() ? 0 : value.value - last->second;
            known.positions[axis->number] = value.value;
        }
        (axis->direction == Direction::vertical ? notches.y : notches.x) += change / axis->increment;
        moved = moved || change != 0;
    }
    // A first position alone therefore reports no scroll.
    if (!moved) return std::nullopt;
    return notches;
}

} // namespace tessaly::platform
