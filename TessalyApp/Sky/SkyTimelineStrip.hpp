#pragma once

#include "Platform/UI/AnyView.hpp"

#include <memory>

namespace tessaly {

class SkyModel;

// The day strip of the Sky page: the sky's colours through the calendar day of the shown moment
// (midnight at the left edge, the next midnight at the right), the horizon, the sun's path, a
// tick at the real time, a line at the shown moment with the sun riding on the path, and a row
// of hour, sunrise, sunset and "Now" labels. Dragging scrubs the model through the shown day
// (the right end holds at the day's last minute); the arrow keys and the accessibility adjust
// action move it by 15 minutes and may cross into the next day. The sky band is drawn once per
// day, place and size; a scrub redraws only the line, the knob and the labels.
struct SkyTimelineStrip {
    std::shared_ptr<SkyModel> model;

    static constexpr double kBandHeight = 74;
    static constexpr double kLabelHeight = 30;
    static constexpr double kStepMinutes = 15;

    platform::AnyView body(platform::ViewContext& cx) const;
};

} // namespace tessaly
