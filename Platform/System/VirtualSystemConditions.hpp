#pragma once

#include "Platform/Observation/Signal.hpp"
#include "Platform/Observation/Subject.hpp"
#include "Platform/System/SystemConditions.hpp"

namespace tessaly::platform {

// System conditions that tests (and machines without the Linux sources) set by hand. It starts on
// mains power, low-power mode off, nominal thermal state and normal memory pressure.
//
// Every setter stores the value and then sends its event, also when the value did not change:
// like the system's own notifications, an event tells observers to look again and promises no
// difference. Main thread only.
class VirtualSystemConditions final : public SystemConditions {
public:
    PowerSource powerSource() const override { return mPowerSource; }
    bool isLowPowerModeEnabled() const override { return mLowPowerMode; }
    ThermalState thermalState() const override { return mThermalState; }
    MemoryPressure memoryPressure() const override { return mMemoryPressure; }

    Publisher<Void> powerSourceChanges() const override { return mPowerSourceChanges.publisher(); }
    Publisher<Void> lowPowerModeChanges() const override { return mLowPowerModeChanges.publisher(); }
    Publisher<Void> thermalStateChanges() const override { return mThermalStateChanges.publisher(); }
    Publisher<MemoryPressure> memoryPressureEvents() const override {
        return mMemoryPressureEvents.publisher();
    }

    void setPowerSource(PowerSource source);
    void setLowPowerModeEnabled(bool enabled);
    void setThermalState(ThermalState state);
    void setMemoryPressure(MemoryPressure pressure);

private:
    PowerSource mPowerSource = PowerSource::ac;
    bool mLowPowerMode = false;
    ThermalState mThermalState = ThermalState::nominal;
    MemoryPressure mMemoryPressure = MemoryPressure::normal;
    Signal mPowerSourceChanges;
    Signal mLowPowerModeChanges;
    Signal mThermalStateChanges;
    Subject<MemoryPressure> mMemoryPressureEvents;
};

} // namespace tessaly::platform
