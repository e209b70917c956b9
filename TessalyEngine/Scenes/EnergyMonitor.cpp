/*
 * Gathers what the energy policy needs to know and tells the owner through onChange when it may
 * have to decide again. Battery use, memory pressure, display sleep and window coverage are cached
 * from events and measurements, while low power mode, thermal state and the screen lock are read
 * when inputs is called. A decision is thus always computed on request from a fresh snapshot.
 * Window coverage is measured only around the time watching is switched on, by notifications and a
 * repeating timer. Callbacks hold the monitor weakly, so they do not keep it alive.
 */
#include "TessalyEngine/Scenes/EnergyMonitor.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/System/Session.hpp"
#include "Platform/System/SystemConditions.hpp"
#include "Platform/Windowing/WindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"
#include "TessalyEngine/Scenes/EnergyPolicy.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace tessaly {
namespace {

using platform::Rect;

// The application and space changes after which windows may cover a display differently.
constexpr std::array<std::string_view, 6> kWindowChanges = {
    platform::WorkspaceNotifications::kDidActivateApplication,
    platform::WorkspaceNotifications::kDidHideApplication,
    platform::WorkspaceNotifications::kDidUnhideApplication,
    platform::WorkspaceNotifications::kDidLaunchApplication,
    platform::WorkspaceNotifications::kDidTerminateApplication,
    platform::WorkspaceNotifications::kActiveSpaceDidChange,
};

// The default takes in fair itself and any state not named here, so an unknown state counts as
// mildly warm instead of cool.
EnergyInputs::Thermal thermalOf(platform::ThermalState state) {
    switch (state) {
    case platform::ThermalState::nominal:
        return EnergyInputs::Thermal::nominal;
    case platform::ThermalState::serious:
        return EnergyInputs::Thermal::serious;
    case platform::ThermalState::critical:
        return EnergyInputs::Thermal::critical;
    default:
        return EnergyInputs::Thermal::fair;
    }
}

// Any level other than warning and critical counts as normal.
EnergyInputs::Memory memoryOf(platform::MemoryPressure pressure) {
    switch (pressure) {
    case platform::MemoryPressure::critical:
        return EnergyInputs::Memory::critical;
    case platform::MemoryPressure::warning:
        return EnergyInputs::Memory::warning;
    default:
        return EnergyInputs::Memory::normal;
    }
}

// Only ordinary application windows of other processes that can be seen cover a display: the
// monitor's own wallpaper windows and weather panels, floating panels and faded-out windows
// do not.
bool coversDisplays(const platform::WindowInfo& window, std::int32_t ownProcess) {
    // A window without a known layer is left out, whereas a missing owner or alpha does not
    // exclude it.
    if (!window.layer || *window.layer != 0) return false;
    if (window.ownerPID && *window.ownerPID == ownProcess) return false;
    if (window.alpha && !(*window.alpha > 0.1)) return false;
    // measureCoverage dereferences the bounds of every window accepted here, so they must be
    // present.
    return window.bounds.has_value();
}

// The parts of `windows` inside `area`, in the area's own coordinates.
std::vector<Rect> clippedTo(const Rect& area, const std::vector<Rect>& windows) {
    std::vector<Rect> inside;
    for (const auto& window : windows) {
        const double x0 = std::max(window.minX(), area.minX());
        const double y0 = std::max(window.minY(), area.minY());
        const double x1 = std::min(window.maxX(), area.maxX());
        const double y1 = std::min(window.maxY(), area.maxY());
        // Windows that miss the area or merely touch its edge have no width or height left and are
        // dropped. For an area from x 100 to 500, a window from 50 to 300 becomes x 0 with width
        // 200.
        if (x1 > x0 && y1 > y0)
            inside.push_back({x0 - area.minX(), y0 - area.minY(), x1 - x0, y1 - y0});
    }
    return inside;
}

// Whether some display of `next` moved across one of the two thresholds the policy reads, or
// appeared already mostly covered. Displays that went away do not count.
bool crossedThreshold(const std::map<std::uint32_t, double>& previous,
                      const std::map<std::uint32_t, double>& next) {
    // The two flags name the band a value lies in, so unequal pairs mean a threshold was crossed,
    // upward or downward. Movement within a band stays unreported.
    const auto band = [](double value) {
        return std::pair{value >= EnergyPolicy::mostlyCovered, value >= EnergyPolicy::fullyCovered};
    };
    return std::any_of(next.begin(), next.end(), [&](const auto& entry) {
        const auto found = previous.find(entry.first);
        if (found == previous.end()) return entry.second >= EnergyPolicy::mostlyCovered;
        return band(entry.second) != band(found->second);
    });
}

} // namespace

std::shared_ptr<EnergyMonitor>
EnergyMonitor::make(std::shared_ptr<platform::WindowServer> server,
                    std::shared_ptr<platform::SystemConditions> conditions,
                    std::shared_ptr<platform::Session> session) {
    auto monitor = std::make_shared<EnergyMonitor>(MakeToken{}, std::move(server),
                                                   std::move(conditions), std::move(session));
    // Observing has to wait until a shared pointer owns the monitor: during construction
    // weak_from_this would give an empty pointer and no callback would ever reach it.
    monitor->observe();
    return monitor;
}

EnergyMonitor::EnergyMonitor(MakeToken, std::shared_ptr<platform::WindowServer> server,
                             std::shared_ptr<platform::SystemConditions> conditions,
                             std::shared_ptr<platform::Session> session)
    : mServer(std::move(server)), mConditions(std::move(conditions)), mSession(std::move(session)) {
    // Checks the members, as the parameters have already been moved from.
    platform::verify(mServer && mConditions && mSession,
                     "an energy monitor needs a window server, system conditions and a session");
}

EnergyMonitor::~EnergyMonitor() {
    stopWatchingWindows();
}

// Subscribes to all sources first and then reads the starting values, without calling onChange for
// them.
void EnergyMonitor::observe() {
    const auto weak = weak_from_this();
    // Each observer runs its change, then tells the owner; the monitor is held for the call, as
    // the owner may drop it from onChange.
    const auto onEvent = [weak](auto change) {
        return [weak, change](const auto&...) {
            if (auto self = weak.lock()) {
                change(*self);
                self->changed();
            }
        };
    };
    // Low power mode and thermal state are read live by inputs, so their events have nothing to
    // store and only need announcing.
    const auto nothing = [](EnergyMonitor&) {};
    mObservers.push_back(mConditions->lowPowerModeChanges().sink(onEvent(nothing)));
    mObservers.push_back(mConditions->thermalStateChanges().sink(onEvent(nothing)));
    mObservers.push_back(mConditions->powerSourceChanges().sink(
        onEvent([](EnergyMonitor& self) { self.readPowerSource(); })));
    // The event itself carries the level, which is kept because inputs reports the last one
    // received.
    mObservers.push_back(
        mConditions->memoryPressureEvents().sink([weak](platform::MemoryPressure pressure) {
            if (auto self = weak.lock()) {
                self->mMemory = memoryOf(pressure);
                self->changed();
            }
        }));
    mObservers.push_back(mSession->events().sink([weak](platform::SessionEvent event) {
        auto self = weak.lock();
        if (!self) return;
        switch (event) {
        case platform::SessionEvent::screensDidSleep:
            self->mAsleep = true;
            break;
        case platform::SessionEvent::screensDidWake:
            self->mAsleep = false;
            break;
        // The lock itself is read from the session when inputs are asked for.
        case platform::SessionEvent::screenIsLocked:
        case platform::SessionEvent::screenIsUnlocked:
            break;
        // Other session events do not alter the inputs, so they return before changed is reached.
        default:
            return;
        }
        self->changed();
    }));
    mAsleep = mSession->areScreensAsleep();
    readPowerSource();
}

void EnergyMonitor::changed() {
    if (onChange) {
        const auto call = onChange; // the callback may replace itself
        call();
    }
}

// Any source other than the battery counts as not being on battery.
void EnergyMonitor::readPowerSource() {
    mOnBattery = mConditions->powerSource() == platform::PowerSource::battery;
}

// Setting the same value again returns early, which spares the owner a needless new decision. The
// two pause setters follow the same rule.
void EnergyMonitor::setMode(PerformanceMode mode) {
    if (mode == mMode) return;
    mMode = mode;
    changed();
}

void EnergyMonitor::setPauseOnBattery(bool pause) {
    if (pause == mPauseOnBattery) return;
    mPauseOnBattery = pause;
    changed();
}

void EnergyMonitor::setPauseInLowPowerMode(bool pause) {
    if (pause == mPauseInLowPowerMode) return;
    mPauseInLowPowerMode = pause;
    changed();
}

// Combines the cached values with live readings for one screen. The fields not set here,
// softwareRenderer, pointerAway and wakingByItself, keep their default of false.
EnergyInputs EnergyMonitor::inputs(const std::optional<platform::Screen>& screen, bool interacting,
                                   bool shownOnLockScreen) const {
    const auto displayID = screen ? screen->displayID : std::nullopt;
    double covered = 0;
    // A display without an id, or one not measured yet, counts as uncovered. The id also proves
    // that screen holds a value, which the frame rate below relies on: a reported 50 is raised to
    // 60, while 120 stays.
    if (displayID) {
        const auto found = mCoverage.find(*displayID);
        if (found != mCoverage.end()) covered = found->second;
    }
    return {
        .mode = mMode,
        .onBattery = mOnBattery,
        .lowPowerMode = mConditions->isLowPowerModeEnabled(),
        .thermal = thermalOf(mConditions->thermalState()),
        .memory = mMemory,
        .displayAsleep = mAsleep,
        .screenLocked = mSession->isScreenLocked(),
        .shownOnLockScreen = shownOnLockScreen,
        .covered = covered,
        .interacting = interacting,
        .pauseOnBattery = mPauseOnBattery,
        .pauseInLowPowerMode = mPauseInLowPowerMode,
        .displayMaximumFPS = displayID ? std::max(screen->maximumFramesPerSecond, 60) : 60,
    };
}

EnergyDecision EnergyMonitor::decision(const std::optional<platform::Screen>& screen,
                                       bool interacting, bool shownOnLockScreen) const {
    return EnergyPolicy::decide(inputs(screen, interacting, shownOnLockScreen));
}

// Old observers, timer and pending measurements are cleared before new ones are made, so nothing
// is registered twice. Switching off leaves mCoverage as last measured, and inputs goes on
// reporting it.
void EnergyMonitor::setWatchesWindows(bool watches) {
    if (watches == mWatchesWindows) return;
    mWatchesWindows = watches;
    stopWatchingWindows();
    if (!watches) return;

    const auto weak = weak_from_this();
    auto& workspace = mServer->workspaceNotificationCenter();
    for (const auto name : kWindowChanges) {
        mWindowObservers.push_back(workspace.addObserver(std::string(name), nullptr,
                                                         [weak](const platform::Notification&) {
                                                             if (auto self = weak.lock())
                                                                 self->scheduleMeasurement();
                                                         }));
    }
    // The notifications tell of application and space changes only; the repeating timer also
    // catches windows that are moved or resized in between.
    mWindowTimer = mServer->mainLoop().scheduleTimer(
        coverageInterval, true,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) self->measureCoverage();
        },
        coverageTolerance);
    // Last, as onChange may turn watching off again.
    measureCoverage();
}

// Can be called at any time, also when nothing is being watched, as the destructor and
// setWatchesWindows both do.
void EnergyMonitor::stopWatchingWindows() {
    if (mWindowTimer) mWindowTimer->invalidate();
    mWindowTimer.reset();
    mWindowObservers.clear();
    // Measurements still on their way would sample windows nobody watches any more.
    for (auto& work : mPendingMeasurements)
        work.cancel();
    mPendingMeasurements.clear();
}

// Measures after coverageDelay instead of at once, so that the window list is read a little after
// the change was announced.
void EnergyMonitor::scheduleMeasurement() {
    // Every change gets a measurement of its own: a burst of changes is not merged into one.
    std::erase_if(mPendingMeasurements, [](const auto& work) { return work.isFinished(); });
    // The handle is kept so that stopWatchingWindows can cancel the measurement; finished ones are
    // dropped above to keep the list from growing.
    mPendingMeasurements.push_back(
        mServer->mainLoop().after(coverageDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->measureCoverage();
        }));
}

// Takes the windows once, then works out for each display what share of its usable area they hide.
void EnergyMonitor::measureCoverage() {
    const auto list = mServer->windowList({.onScreenOnly = true, .excludeDesktopElements = true});
    // Without a window list the last coverage stays in force and the owner is not told.
    if (!list) return;
    const auto ownProcess = mServer->processIdentifier();
    std::vector<Rect> windows;
    for (const auto& window : *list)
        if (coversDisplays(window, ownProcess)) windows.push_back(*window.bounds);

    // Built from scratch, so displays that have gone away drop out of the stored coverage.
    std::map<std::uint32_t, double> next;
    for (const auto& screen : mServer->screens()) {
        if (!screen.displayID) continue;
        // An unknown display has empty bounds, which leaves nothing to cover.
        const auto display = mServer->displayBounds(*screen.displayID).value_or(Rect{});
        // Coverage is taken over the usable area instead of the whole display, and the windows are
        // shifted into that area's coordinates to match the size passed on.
        const auto area = EnergyPolicy::usableArea(display, screen.frame, screen.visibleFrame);
        const auto inside = clippedTo(area, windows);
        next[*screen.displayID] = EnergyPolicy::covered(area.size(), inside, coverageGrid);
    }
    if (next == mCoverage) return;
    // The comparison needs the old coverage, so it comes before the move that replaces it.
    const bool crossed = crossedThreshold(mCoverage, next);
    // Stored even when no threshold was crossed, so inputs reports the latest share and the next
    // measurement is compared with this one.
    mCoverage = std::move(next);
    // Comes last, so that an owner asking for inputs from onChange already sees the new coverage.
    if (crossed) changed();
}

} // namespace tessaly
