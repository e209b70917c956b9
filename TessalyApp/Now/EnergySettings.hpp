#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

#include <memory>

namespace tessaly {

// How hard scenes may work: the performance mode and whether scenes pause on battery power and in
// low-power mode. Read from the defaults once; every assignment (also of the current value)
// writes its key and sends `changes` once, synchronously. Main thread only.
class EnergySettings final : public platform::ObservableObject {
public:
    explicit EnergySettings(platform::UserDefaults defaults);

    PerformanceMode mode() const { return mMode; }
    bool pauseOnBattery() const { return mPauseOnBattery; }
    bool pauseInLowPowerMode() const { return mPauseInLowPowerMode; }
    void setMode(PerformanceMode mode);
    void setPauseOnBattery(bool pause);
    void setPauseInLowPowerMode(bool pause);

    platform::Signal changes;

private:
    platform::UserDefaults mDefaults;
    platform::Published<PerformanceMode> mMode{*this, PerformanceMode::automatic};
    platform::Published<bool> mPauseOnBattery{*this, false};
    platform::Published<bool> mPauseInLowPowerMode{*this, false};
};

} // namespace tessaly
