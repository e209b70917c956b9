/*
 * Names the pointer shapes as plain values, with no image attached.
 */
#pragma once

namespace tessaly::platform {

enum class Cursor {
    arrow, iBeam, pointingHand, openHand, closedHand, crosshair,
    resizeLeftRight, resizeUpDown, operationNotAllowed,
};

} // namespace tessaly::platform
