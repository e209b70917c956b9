#pragma once

#include "Platform/UI/AnyView.hpp"

namespace tessaly {

// The large clock over the lock screen: the date above the time (hour without an AM/PM marker),
// in the user's locale, redrawn every minute. Its sizes follow the height of the screen area.
struct LockScreenClock {
    double height = 0;

    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const LockScreenClock&) const = default;
};

// The cover's clock line: time, weekday, month and day, redrawn every minute.
struct LockScreenCoverTime {
    platform::AnyView body(platform::ViewContext& cx) const;
    bool operator==(const LockScreenCoverTime&) const = default;
};

} // namespace tessaly
