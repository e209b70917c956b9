#pragma once

#include "Platform/Observation/Publisher.hpp"

namespace tessaly::platform {

// Where the machine draws its power from.
enum class PowerSource { ac, battery };

// How hot the machine runs. The raw values are the ones energy rules compare: nominal 0, fair 1,
// serious 2 (the system throttles), critical 3.
enum class ThermalState { nominal = 0, fair = 1, serious = 2, critical = 3 };

// How hard memory is pressed: normal 0, warning 1, critical 2.
enum class MemoryPressure { normal = 0, warning = 1, critical = 2 };

// The energy situation of the machine: power source, low-power mode, thermal state and memory
// pressure, with an event for each kind of change. Reads are current; events tell a reader when
// to read again (memory-pressure events carry the new level).
//
// Main thread only: events are delivered on the main loop's thread, synchronously with the
// change that causes them.
class SystemConditions {
public:
    virtual ~SystemConditions() = default;

    virtual PowerSource powerSource() const = 0;
    virtual bool isLowPowerModeEnabled() const = 0;
    virtual ThermalState thermalState() const = 0;
    virtual MemoryPressure memoryPressure() const = 0;

    // The power source may have changed.
    virtual Publisher<Void> powerSourceChanges() const = 0;
    // Low-power mode may have been switched.
    virtual Publisher<Void> lowPowerModeChanges() const = 0;
    // The thermal state may have changed.
    virtual Publisher<Void> thermalStateChanges() const = 0;
    // Memory pressure moved to the level carried.
    virtual Publisher<MemoryPressure> memoryPressureEvents() const = 0;
};

} // namespace tessaly::platform
