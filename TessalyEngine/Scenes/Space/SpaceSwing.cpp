/*
 * Eases two camera angles towards their aim and tells when both have arrived.
 */
#include "TessalyEngine/Scenes/Space/SpaceSwing.hpp"

#include <cmath>

namespace tessaly {

void SpaceSwing::glide(double ease) {
    mFirst += (mFirstAim - mFirst) * ease;
    mSecond += (mSecondAim - mSecond) * ease;
    // Without the snap the angles would keep a tiny remainder.
    if (isSettled()) {
        mFirst = mFirstAim;
        mSecond = mSecondAim;
    }
}

bool SpaceSwing::isSettled() const {
    return std::abs(mFirstAim - mFirst) < 2e-4 && std::abs(mSecondAim - mSecond) < 2e-4;
}

} // namespace tessaly
