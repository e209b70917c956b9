#pragma once

#include <optional>

namespace tessaly::platform {

// How close in time and place two presses of a button must come to make a double click.
struct DoubleClickSettings {
    double interval = 0.4; // seconds from one press to the next
    double distance = 5;   // points the pointer may move between them, along either axis
    bool operator==(const DoubleClickSettings&) const = default;

    // The desktop's settings from what it says: XSETTINGS' Net/DoubleClickTime (milliseconds)
    // and Net/DoubleClickDistance (pixels, at `scale` pixels a point), else GNOME's mouse
    // double-click time; each value left out, or out of all reason, keeps the default.
    static DoubleClickSettings from(std::optional<int> xsettingsTime, std::optional<int> xsettingsDistance,
                                    std::optional<int> gnomeTime, double scale = 1);
    // GNOME's "org.gnome.desktop.peripherals.mouse double-click" in milliseconds, in a GNOME
    // session; none elsewhere, or where it cannot be read.
    static std::optional<int> gnomeTime();
};

} // namespace tessaly::platform
