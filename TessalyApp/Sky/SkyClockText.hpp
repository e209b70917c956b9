#pragma once

#include "TessalyApp/Sky/SkyTimeline.hpp"

#include <string>

namespace tessaly {

// The clock texts of the Sky page and its day strip: 24-hour "HH:mm" with ASCII digits in every
// locale, in the system's time zone as it is at each call. One calendar serves every text; it is
// made again only when the zone changes. Main thread only.
namespace SkyClockText {

std::string text(double date);
// The localised title of a day phase ("Golden hour").
std::string phaseTitle(SkyPhase phase);
// The title of the phase of `date` on `timeline`.
std::string phaseTitle(const SkyTimeline& timeline, double date);

} // namespace SkyClockText

} // namespace tessaly
