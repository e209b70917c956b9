#pragma once

#include "TessalyEngine/Sky/SkyColor.hpp"

namespace tessaly {

// The sky for one sun elevation: a gradient from the zenith down to the horizon, and how visible
// the stars and the sun are (0...1).
struct SkyLook {
    SkyColor zenith;
    SkyColor mid;
    SkyColor horizon;
    double starVisibility = 0;
    double sunVisibility = 0;
    bool operator==(const SkyLook&) const = default;
};

} // namespace tessaly
