#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Windowing/Screen.hpp"
#include "TessalyEngine/Scenes/EnergyDecision.hpp"
#include "TessalyEngine/Scenes/EnergyInputs.hpp"
#include "TessalyEngine/Scenes/PerformanceMode.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tessaly {

namespace platform {
class Session;
class SystemConditions;
class WindowServer;
} // namespace platform

// Gathers everything the energy policy reads about the machine (power source, low-power mode,
// thermal state, memory pressure, sleeping displays, the screen lock and, while asked to, how
// much of each display other applications' windows cover) and turns it, on request, into the
// EnergyInputs of one screen. It decides nothing: it calls `onChange` whenever something that can
// change a decision may have changed.
//
// The lock is the session's own state, read whenever inputs are asked for; lock and unlock
// announcements only say when to ask again, so an announcement the session does not back never
// counts as a lock. Display sleep follows the session's sleep and wake announcements.
//
// Coverage is sampled only while `watchesWindows` is on: at once when it turns on, 0.3 s after
// every application launch, termination, activation, hiding, unhiding and space change, and every
// 10 s, all on the window server's main loop. `onChange` is spared for coverage moves that stay
// below 0.9, between 0.9 and 0.995, or at 0.995 and above, the only thresholds the policy reads.
//
// Made with make(), it holds the window server, conditions and session it is given. Main thread
// only; `onChange` is called on it.
class EnergyMonitor final : public std::enable_shared_from_this<EnergyMonitor> {
    struct MakeToken {};

public:
    static constexpr double coverageDelay = 0.3;
    static constexpr double coverageInterval = 10;
    static constexpr double coverageTolerance = 2;
    static constexpr int coverageGrid = 48;

    // Reads the power source and starts following every input.
    [[nodiscard]] static std::shared_ptr<EnergyMonitor>
    make(std::shared_ptr<platform::WindowServer> server,
         std::shared_ptr<platform::SystemConditions> conditions,
         std::shared_ptr<platform::Session> session);

    EnergyMonitor(MakeToken, std::shared_ptr<platform::WindowServer> server,
                  std::shared_ptr<platform::SystemConditions> conditions,
                  std::shared_ptr<platform::Session> session);
    ~EnergyMonitor();
    EnergyMonitor(const EnergyMonitor&) = delete;
    EnergyMonitor& operator=(const EnergyMonitor&) = delete;

    // The user's energy settings. Setting a different value calls `onChange`; the same value
    // does nothing.
    PerformanceMode mode() const { return mMode; }
    void setMode(PerformanceMode mode);
    bool pauseOnBattery() const { return mPauseOnBattery; }
    void setPauseOnBattery(bool pause);
    bool pauseInLowPowerMode() const { return mPauseInLowPowerMode; }
    void setPauseInLowPowerMode(bool pause);

    std::function<void()> onChange;

    // As the power source last reported.
    bool onBattery() const { return mOnBattery; }
    // The last memory-pressure level announced; normal until the first announcement.
    EnergyInputs::Memory memory() const { return mMemory; }

    // Whether coverage is being sampled. Turning it on samples at once; turning it off keeps
    // the last samples, which inputs() goes on reporting.
    bool watchesWindows() const { return mWatchesWindows; }
    void setWatchesWindows(bool watches);

    // The inputs for one screen (none: no screen, as the wallpaper plug-in asks). A screen
    // without a display number, or not sampled yet, reads as uncovered.
    EnergyInputs inputs(const std::optional<platform::Screen>& screen, bool interacting,
                        bool shownOnLockScreen) const;
    // EnergyPolicy::decide of those inputs.
    EnergyDecision decision(const std::optional<platform::Screen>& screen, bool interacting,
                            bool shownOnLockScreen) const;

    // The last coverage sample of each display, by display number.
    const std::map<std::uint32_t, double>& coverage() const { return mCoverage; }
    // Samples coverage now, as the timers do.
    void measureCoverage();

private:
    void observe();
    void changed();
    void readPowerSource();
    void stopWatchingWindows();
    void scheduleMeasurement();

    std::shared_ptr<platform::WindowServer> mServer;
    std::shared_ptr<platform::SystemConditions> mConditions;
    std::shared_ptr<platform::Session> mSession;

    PerformanceMode mMode = PerformanceMode::automatic;
    bool mPauseOnBattery = false;
    bool mPauseInLowPowerMode = false;
    bool mOnBattery = false;
    EnergyInputs::Memory mMemory = EnergyInputs::Memory::normal;
    bool mAsleep = false;
    std::map<std::uint32_t, double> mCoverage;
    std::vector<platform::Cancellable> mObservers;

    bool mWatchesWindows = false;
    std::shared_ptr<platform::Timer> mWindowTimer;
    std::vector<platform::NotificationCenter::ObserverToken> mWindowObservers;
    std::vector<platform::ScheduledWork> mPendingMeasurements;
};

} // namespace tessaly
