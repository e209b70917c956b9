/*
 * Mixes three sine rhythms of scene time into a gust within -1...1 and swings it around the steady
 * wind.
 */
#include "TessalyEngine/Core/Wind.hpp"

#include <cmath>

namespace tessaly {

void Wind::update(float t) {
    const float g = 0.5f * std::sin(0.31f * t) + 0.3f * std::sin(0.73f * t + 1.3f) +
                    0.2f * std::sin(1.9f * t + 4.0f);
    mCurrent = (strength + g * 0.22f * gustiness * (std::abs(strength) + 0.3f)) * 700.0f;
}

} // namespace tessaly
