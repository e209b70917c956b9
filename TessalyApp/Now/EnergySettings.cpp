/*
 * Loads three energy choices from the user defaults at construction; each setter then updates the
 * value in memory, stores it and announces it, in that order.
 */
#include "TessalyApp/Now/EnergySettings.hpp"

#include <string>

namespace tessaly {

namespace {
constexpr std::string_view kEnergyModeKey = "energy.mode";
constexpr std::string_view kPauseOnBatteryKey = "energy.pauseOnBattery";
constexpr std::string_view kPauseInLowPowerModeKey = "energy.pauseInLowPowerMode";
} // namespace

EnergySettings::EnergySettings(platform::UserDefaults defaults) : mDefaults(std::move(defaults)) {
    // A missing entry and a stored string that matches no mode both end as automatic, so mMode
    // always holds a valid mode.
    const auto stored = mDefaults.stringForKey(kEnergyModeKey);
    mMode = stored ? performanceModeFromRawValue(*stored).value_or(PerformanceMode::automatic)
                   : PerformanceMode::automatic;
    mPauseOnBattery = mDefaults.boolForKey(kPauseOnBatteryKey);
    mPauseInLowPowerMode = mDefaults.boolForKey(kPauseInLowPowerModeKey);
}

void EnergySettings::setMode(PerformanceMode mode) {
    // The value and its key are written before the signal goes out, so a listener reads the new
    // mode.
    mMode = mode;
    mDefaults.set(kEnergyModeKey, std::string(rawValue(mode)));
    changes.send();
}

void EnergySettings::setPauseOnBattery(bool pause) {
    mPauseOnBattery = pause;
    mDefaults.set(kPauseOnBatteryKey, pause);
    changes.send();
}

void EnergySettings::setPauseInLowPowerMode(bool pause) {
    mPauseInLowPowerMode = pause;
    mDefaults.set(kPauseInLowPowerModeKey, pause);
    changes.send();
}

} // namespace tessaly
