#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace tessaly::platform {

class MainLoop;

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
    // Asks GNOME's tool for "org.gnome.desktop.peripherals.mouse double-click" (milliseconds)
    // in a GNOME session, without waiting for it: `done` gets the answer on `loop`; none elsewhere,
    // or where it cannot be read. Main thread.
    static void askGnomeTime(MainLoop& loop, std::function<void(std::optional<int>)> done);
    // The time in what the tool prints: "400", or with its type before it ("int32 400").
    static std::optional<int> gnomeTimeFrom(std::string_view printed);
};

} // namespace tessaly::platform
