/*
 * Holds system conditions set by hand; each setter stores before it sends, so an observer that
 * reads the getter on the event finds the new value.
 */
#include "Platform/System/VirtualSystemConditions.hpp"

namespace tessaly::platform {

void VirtualSystemConditions::setPowerSource(PowerSource source) {
    mPowerSource = source;
    mPowerSourceChanges.send();
}

void VirtualSystemConditions::setLowPowerModeEnabled(bool enabled) {
    mLowPowerMode = enabled;
    mLowPowerModeChanges.send();
}

void VirtualSystemConditions::setThermalState(ThermalState state) {
    mThermalState = state;
    mThermalStateChanges.send();
}

void VirtualSystemConditions::setMemoryPressure(MemoryPressure pressure) {
    mMemoryPressure = pressure;
    // Only this event carries its value.
    mMemoryPressureEvents.send(pressure);
}

} // namespace tessaly::platform
