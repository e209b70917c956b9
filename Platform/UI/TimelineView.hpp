#pragma once

#include "Platform/UI/AnyView.hpp"

#include <functional>

namespace tessaly::platform {

// When a timeline view builds its content again.
struct TimelineSchedule {
    double interval = 60; // seconds between entries
    // True: entries fall on whole multiples of the interval of calendar time (every minute at
    // :00); false: they count from the first build.
    bool alignedToCalendar = true;
    // True: only the first entry (the content is built again only when the view's inputs change).
    bool paused = false;

    static TimelineSchedule everyMinute() { return {}; }
    static TimelineSchedule periodic(double seconds, bool paused = false) { return {seconds, false, paused}; }
};

// Content built from the calendar date (seconds since 1970, from the main loop) at each entry of
// the schedule. Off screen it is built once and schedules nothing.
AnyView TimelineView(TimelineSchedule schedule, std::function<AnyView(double date)> content);

} // namespace tessaly::platform
