#include "TessalyEngine/Scenes/EnergyMonitor.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/System/VirtualSession.hpp"
#include "Platform/System/VirtualSystemConditions.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "Platform/Windowing/WorkspaceNotifications.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tessaly {
namespace {

using platform::MainLoop;
using platform::OtherWindow;
using platform::Rect;
using platform::Screen;
using platform::SessionEvent;

// A screen of `width` x `height` points beside the primary one at `x`, with a menu bar of 40
// points at the top and no Dock, so its usable area is the frame less the top 40 points.
Screen screen(std::uint32_t id, double x, double width = 1000, double height = 800, int fps = 60) {
    Screen s;
    s.frame = {x, 0, width, height};
    // Screen frames have their origin at the bottom left, so a bar at the top shortens the height
    // and leaves y at 0. Windows below use top-left coordinates, where the same bar covers y from
    // 0 to 40.
    s.visibleFrame = {x, 0, width, height - 40};
    s.displayID = id;
    s.maximumFramesPerSecond = fps;
    return s;
}

// A window of another application, in global top-left coordinates.
OtherWindow window(Rect bounds, std::int32_t layer = 0, std::optional<double> alpha = 1.0,
                   std::int32_t pid = 4194642) {
    // The defaults describe a window that counts as covering: layer 0, opaque, on screen and owned
    // by another process. A test then spoils one property at a time.
    OtherWindow w;
    w.info.bounds = bounds;
    w.info.layer = layer;
    w.info.alpha = alpha;
    w.info.ownerPID = pid;
    w.info.isOnScreen = true;
    return w;
}

class EnergyMonitorTest : public ::testing::Test {
protected:
    EnergyMonitorTest() {
        server->setScreens({screen(1, 0), screen(2, 1000)});
        remake();
    }

    void remake() {
        monitor.reset();
        monitor = EnergyMonitor::make(server, conditions, session);
        monitor->onChange = [this] { ++changes; };
        changes = 0;
    }

    double covered(std::uint32_t id) const {
        const auto found = monitor->coverage().find(id);
        // A display that has no entry gives -1, which keeps "not measured" apart from "measured
        // and uncovered", 0.
        return found == monitor->coverage().end() ? -1 : found->second;
    }

    // Time stands still until a test calls advance, so timers fire at known moments and the tests
    // never wait.
    MainLoop loop{MainLoop::ClockKind::manual};
    platform::NotificationCenter center;
    std::shared_ptr<platform::VirtualWindowServer> server =
        platform::VirtualWindowServer::make(loop, center);
    std::shared_ptr<platform::VirtualSystemConditions> conditions =
        std::make_shared<platform::VirtualSystemConditions>();
    // The session gets a plain pointer to the server, so server has to be declared above it and
    // live longer.
    std::shared_ptr<platform::VirtualSession> session =
        std::make_shared<platform::VirtualSession>(server.get());
    std::shared_ptr<EnergyMonitor> monitor;
    int changes = 0;
};

TEST_F(EnergyMonitorTest, SettingsCallOnChangeOnlyWhenTheyChange) {
    // These three are the starting values, so setting them again must stay silent. The next three
    // differ and give one call each.
    monitor->setMode(PerformanceMode::automatic);
    monitor->setPauseOnBattery(false);
    monitor->setPauseInLowPowerMode(false);
    EXPECT_EQ(changes, 0);

    monitor->setMode(PerformanceMode::efficient);
    monitor->setPauseOnBattery(true);
    monitor->setPauseInLowPowerMode(true);
    EXPECT_EQ(changes, 3);
    const auto inputs = monitor->inputs(std::nullopt, false, false);
    EXPECT_EQ(inputs.mode, PerformanceMode::efficient);
    EXPECT_TRUE(inputs.pauseOnBattery);
    EXPECT_TRUE(inputs.pauseInLowPowerMode);
}

TEST_F(EnergyMonitorTest, EveryAnnouncementCallsOnChangeWithoutComparing) {
    struct Case {
        const char* what;
        std::function<void()> announce;
        std::function<bool(const EnergyInputs&)> holds;
    };
    using Thermal = EnergyInputs::Thermal;
    using Memory = EnergyInputs::Memory;
    // The cases run in order on one monitor, and states carry over: the display has to be asleep
    // before "wake" means anything, and the battery stays in use until "mains". "battery again"
    // and "wake while awake" repeat the current state and must call all the same.
    const std::vector<Case> cases = {
        {"battery", [&] { conditions->setPowerSource(platform::PowerSource::battery); },
         [](const auto& in) { return in.onBattery; }},
        {"battery again", [&] { conditions->setPowerSource(platform::PowerSource::battery); },
         [](const auto& in) { return in.onBattery; }},
        {"low power", [&] { conditions->setLowPowerModeEnabled(true); },
         [](const auto& in) { return in.lowPowerMode; }},
        {"serious", [&] { conditions->setThermalState(platform::ThermalState::serious); },
         [](const auto& in) { return in.thermal == Thermal::serious; }},
        {"fair", [&] { conditions->setThermalState(platform::ThermalState::fair); },
         [](const auto& in) { return in.thermal == Thermal::fair; }},
        {"critical", [&] { conditions->setThermalState(platform::ThermalState::critical); },
         [](const auto& in) { return in.thermal == Thermal::critical; }},
        {"memory warning",
         [&] { conditions->setMemoryPressure(platform::MemoryPressure::warning); },
         [](const auto& in) { return in.memory == Memory::warning; }},
        {"memory critical",
         [&] { conditions->setMemoryPressure(platform::MemoryPressure::critical); },
         [](const auto& in) { return in.memory == Memory::critical; }},
        {"sleep", [&] { session->sleepScreens(); },
         [](const auto& in) { return in.displayAsleep; }},
        {"wake", [&] { session->wakeScreens(); }, [](const auto& in) { return !in.displayAsleep; }},
        {"wake while awake", [&] { session->post(SessionEvent::screensDidWake); },
         [](const auto& in) { return !in.displayAsleep; }},
        {"mains", [&] { conditions->setPowerSource(platform::PowerSource::ac); },
         [](const auto& in) { return !in.onBattery; }},
    };
    for (const auto& c : cases) {
        // The count is compared with the one just before, so a case that fails does not upset
        // those after it.
        const int before = changes;
        c.announce();
        EXPECT_EQ(changes, before + 1) << c.what;
        EXPECT_TRUE(c.holds(monitor->inputs(std::nullopt, false, false))) << c.what;
    }
    // Announcements the monitor does not follow.
    session->post(SessionEvent::willSleep);
    session->post(SessionEvent::sessionDidBecomeActive);
    EXPECT_EQ(changes, int(cases.size()));
}

TEST_F(EnergyMonitorTest, StartsFromTheSystemsStateAndNormalMemory) {
    conditions->setPowerSource(platform::PowerSource::battery);
    conditions->setMemoryPressure(platform::MemoryPressure::critical);
    server->setDisplaysAsleep(true);
    session->setScreenLocked(true);
    // The conditions were set while the first monitor was listening; a new one has to find them by
    // asking.
    remake();
    EXPECT_TRUE(monitor->onBattery());
    // Memory is the exception: a new monitor starts at normal although the pressure is already
    // critical, and learns of pressure from later announcements.
    EXPECT_EQ(monitor->memory(), EnergyInputs::Memory::normal);
    const auto inputs = monitor->inputs(std::nullopt, false, false);
    EXPECT_TRUE(inputs.displayAsleep);
    EXPECT_TRUE(inputs.screenLocked);
    EXPECT_EQ(changes, 0);
}

TEST_F(EnergyMonitorTest, LockFollowsTheSessionNotItsAnnouncements) {
    const auto locked = [&] { return monitor->inputs(std::nullopt, false, true).screenLocked; };
    // An announcement the session does not back asks for a new pass but changes nothing.
    session->post(SessionEvent::screenIsLocked);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(locked());
    EXPECT_FALSE(monitor->decision(std::nullopt, false, false).paused);

    // Here the session is really locked and announces it, so there is one call and the decision
    // names locked as its reason.
    session->lock();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(locked());
    EXPECT_EQ(monitor->decision(std::nullopt, false, false).reason, EnergyDecision::Reason::locked);

    // A stray unlock announcement while the session stays locked keeps the scene paused.
    session->post(SessionEvent::screenIsUnlocked);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(locked());

    session->unlock();
    EXPECT_FALSE(locked());
    EXPECT_EQ(changes, 4);
}

TEST_F(EnergyMonitorTest, ScreensGiveTheirRefreshRateAndCoverage) {
    server->setOtherWindows({window({0, 0, 1000, 800})});
    // Turning watching on takes a sample at once, so displays 1 and 2 have coverage before the
    // cases below ask for it.
    monitor->setWatchesWindows(true);
    Screen nameless = screen(1, 0);
    nameless.displayID.reset();
    struct Case {
        const char* what;
        std::optional<Screen> screen;
        int fps;
        double covered;
    };
    // Rates under 60 are raised to 60, as is a missing screen; higher ones pass through. Coverage
    // is looked up by display number, so screen 7 gives 0 although its frame equals that of the
    // covered display 1.
    for (const auto& c : {Case{"no screen", std::nullopt, 60, 0},
                          Case{"120 Hz", screen(1, 0, 1000, 800, 120), 120, 1},
                          Case{"48 Hz", screen(1, 0, 1000, 800, 48), 60, 1},
                          Case{"not measured", screen(7, 0, 1000, 800, 120), 120, 0},
                          Case{"no display number", nameless, 60, 0}}) {
        const auto inputs = monitor->inputs(c.screen, true, false);
        EXPECT_EQ(inputs.displayMaximumFPS, c.fps) << c.what;
        EXPECT_EQ(inputs.covered, c.covered) << c.what;
        EXPECT_TRUE(inputs.interacting) << c.what;
    }
}

TEST_F(EnergyMonitorTest, CountsOnlyVisibleApplicationWindowsOfOthersInsideTheUsableArea) {
    const auto own = server->processIdentifier();
    // Missing entries are not treated alike: a window without alpha still counts, one without a
    // layer or bounds does not.
    auto noAlpha = window({0, 0, 500, 800}, 0, std::nullopt);
    auto noLayer = window({0, 0, 1000, 800});
    noLayer.info.layer.reset();
    auto noBounds = window({0, 0, 1000, 800});
    noBounds.info.bounds.reset();
    struct Case {
        const char* what;
        std::vector<OtherWindow> windows;
        double covered;
    };
    // Coverage is the share of sample points under at least one window, so overlaps are not added
    // up. For the 400-point window, 360 of 760 points is 22.7 rows; row 22 has its sample at 22.5
    // and still counts, giving rows 0 to 22, 23 in all.
    const std::vector<Case> cases = {
        {"left half", {window({0, 0, 500, 800})}, 0.5},
        {"overlapping halves count each point once",
         {window({0, 0, 500, 800}), window({250, 0, 250, 800})},
         0.5},
        {"no alpha entry counts", {noAlpha}, 0.5},
        {"alpha exactly 0.1", {window({0, 0, 1000, 800}, 0, 0.1)}, 0},
        {"floating panel", {window({0, 0, 1000, 800}, 3)}, 0},
        {"this process", {window({0, 0, 1000, 800}, 0, 1.0, own)}, 0},
        {"no layer", {noLayer}, 0},
        {"no bounds", {noBounds}, 0},
        // The menu bar takes the top 40 of 800 points: a window over the top half covers only
        // the usable 360 of 760, 23 of the 48 rows of samples.
        {"partly under the menu bar", {window({0, 0, 1000, 400})}, 23.0 / 48},
        {"only under the menu bar", {window({0, 0, 1000, 40})}, 0},
    };
    monitor->setWatchesWindows(true);
    for (const auto& c : cases) {
        server->setOtherWindows(c.windows);
        monitor->measureCoverage();
        EXPECT_DOUBLE_EQ(covered(1), c.covered) << c.what;
        // Display 2 has no window over it in any case, so coverage leaking from one display to the
        // other would show here.
        EXPECT_EQ(covered(2), 0) << c.what;
    }

    // A display without menu bar or Dock (empty frames) uses its whole bounds.
    Screen bare = screen(2, 1000);
    // The same window height now gives 400 of 800, exactly half, where a menu bar would have made
    // it 23 of 48.
    bare.visibleFrame = {};
    server->setScreens({screen(1, 0), bare});
    server->setOtherWindows({window({1000, 0, 1000, 400})});
    monitor->measureCoverage();
    EXPECT_DOUBLE_EQ(covered(2), 0.5);
}

TEST_F(EnergyMonitorTest, CallsOnChangeOnlyWhenADisplayCrossesAThreshold) {
    // Windows over the left share of display 1's 48 sample columns.
    const auto columns = [&](int count) {
        // The right edge falls between two columns of samples, so exactly count of the 48 are
        // covered.
        server->setOtherWindows({window({0, 0, 1000.0 * count / 48, 800})});
    };
    const auto rows = [&](int rowCount) {
        // All of the display but the bottom rows of samples: (48 - rowCount) / 48 covered.
        server->setOtherWindows({window({0, 0, 1000, 40 + 760.0 * (48 - rowCount) / 48})});
    };
    // Arranged before watching begins, so the first sample is 0.5. That lies below both thresholds
    // and is not worth a call.
    columns(24);
    monitor->setWatchesWindows(true);
    EXPECT_EQ(changes, 0);

    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool calls;
    };
    // The cases place one threshold between 38/48 and 44/48 and another between 47/48 and 1. Moves
    // within a band stay silent, and the fall from 47/48 to 24/48 crosses just the lower one, for
    // a single call.
    const std::vector<Case> cases = {
        {"0.5 to 0.79", [&] { columns(38); }, false}, {"unchanged", [&] { columns(38); }, false},
        {"0.79 to 0.92", [&] { columns(44); }, true}, {"0.92 to 0.94", [&] { columns(45); }, false},
        {"0.94 to 1", [&] { columns(48); }, true},    {"1 to 0.98", [&] { rows(1); }, true},
        {"0.98 to 0.5", [&] { columns(24); }, true},
    };
    for (const auto& c : cases) {
        const int before = changes;
        c.arrange();
        monitor->measureCoverage();
        EXPECT_EQ(changes - before, c.calls ? 1 : 0) << c.what;
    }
    EXPECT_DOUBLE_EQ(covered(1), 0.5);

    // A display that appears mostly covered calls; one that appears barely covered does not, and
    // a display that went away does not count.
    server->setOtherWindows({window({1000, 0, 1000, 800}), window({2000, 0, 300, 800})});
    server->setScreens({screen(2, 1000)});
    int before = changes;
    monitor->measureCoverage();
    EXPECT_EQ(changes, before + 1);
    server->setScreens({screen(2, 1000), screen(3, 2000)});
    before = changes;
    monitor->measureCoverage();
    EXPECT_EQ(changes, before);
    // 300 points are 14.4 columns wide; the sample of column 14 lies at 14.5, just outside, so
    // columns 0 to 13 count.
    EXPECT_DOUBLE_EQ(covered(3), 14.0 / 48);
    // Display 1 lost its entry altogether; its old 0.5 must not linger and be taken for a current
    // value.
    EXPECT_EQ(covered(1), -1);
}

TEST_F(EnergyMonitorTest, AFailingWindowListKeepsTheLastCoverage) {
    server->setOtherWindows({window({0, 0, 1000, 800})});
    monitor->setWatchesWindows(true);
    // From here on the list cannot be read. An empty list would mean coverage 0, so the test tells
    // failure apart from no windows: the 1 stays, and the single call is the one from the first
    // sample.
    server->setWindowListFails(true);
    server->setOtherWindows({});
    monitor->measureCoverage();
    EXPECT_EQ(covered(1), 1);
    EXPECT_EQ(changes, 1);
}

TEST_F(EnergyMonitorTest, SamplesOnlyWhileWatchingOnItsSchedule) {
    // Time passes before watching starts, so the schedule below must count from setWatchesWindows
    // and not from when the monitor was made.
    loop.advance(100);
    server->setOtherWindows({window({0, 0, 1000, 800})});
    monitor->setWatchesWindows(true);
    EXPECT_EQ(covered(1), 1);
    // Setting the same value again must not restart anything: the emptied window list goes unseen
    // until the timer fires.
    monitor->setWatchesWindows(true); // no second sample
    server->setOtherWindows({});
    EXPECT_EQ(covered(1), 1);

    // The 10 s timer, which may fire up to 2 s late.
    loop.advance(9.9);
    EXPECT_EQ(covered(1), 1);
    loop.advance(2.1);
    EXPECT_EQ(covered(1), 0);

    // Each application or space change gets a sample of its own 0.3 s later.
    const double start = loop.now();
    // Changes come at 0 and 0.1 s, so their samples are due at 0.3 and 0.4 s. The clock stops at
    // 0.25, 0.35 and 0.45 s, and the windows change in between so that each sample leaves a
    // different value.
    server->postWorkspaceNotification(platform::WorkspaceNotifications::kDidActivateApplication);
    loop.advance(0.1);
    server->postWorkspaceNotification(platform::WorkspaceNotifications::kActiveSpaceDidChange);
    server->setOtherWindows({window({0, 0, 1000, 800})});
    loop.advance(0.15);
    EXPECT_EQ(covered(1), 0);
    loop.advance(0.1); // the first change's sample
    EXPECT_EQ(covered(1), 1);
    server->setOtherWindows({});
    loop.advance(0.1); // the second change's sample
    EXPECT_EQ(covered(1), 0);
    // All this fits into 0.45 s, far less than the 10 s interval, so the periodic timer cannot
    // have taken these samples.
    EXPECT_LT(loop.now() - start, 0.5);

    // Turning off keeps the last sample and samples no more, whatever happens.
    server->setOtherWindows({window({0, 0, 1000, 800})});
    // This leaves a sample due in 0.3 s when watching is turned off, and the next notification
    // comes after that. Thirty seconds would bring out either one, or a timer left running, as a
    // coverage of 1.
    server->postWorkspaceNotification(platform::WorkspaceNotifications::kDidLaunchApplication);
    monitor->setWatchesWindows(false);
    server->postWorkspaceNotification(platform::WorkspaceNotifications::kDidHideApplication);
    loop.advance(30);
    EXPECT_EQ(covered(1), 0);
    EXPECT_EQ(monitor->inputs(screen(1, 0), false, false).covered, 0);

    // Turning on again samples at once.
    monitor->setWatchesWindows(true);
    EXPECT_EQ(covered(1), 1);
}

TEST_F(EnergyMonitorTest, ADroppedMonitorSamplesNothingMore) {
    monitor->setWatchesWindows(true);
    // A delayed sample is now pending and the periodic timer is running, both of which refer to
    // the monitor.
    server->postWorkspaceNotification(platform::WorkspaceNotifications::kDidTerminateApplication);
    server->setOtherWindows({window({0, 0, 1000, 800})});
    std::weak_ptr<EnergyMonitor> weak = monitor;
    monitor.reset();
    // Expiry at once proves that no timer, observer or pending sample holds a strong reference and
    // keeps the monitor alive.
    EXPECT_TRUE(weak.expired());
    // Passes the 0.3 s delay and the 12 s limit of the timer, so callbacks left behind would run
    // now, without a monitor. The two announcements then try the other sources.
    loop.advance(20);
    conditions->setThermalState(platform::ThermalState::critical);
    session->lock();
    EXPECT_EQ(changes, 0);
}

TEST_F(EnergyMonitorTest, AnOwnerMayDropTheMonitorFromOnChange) {
    // The count comes first because the reset may destroy the monitor together with this very
    // function, and with it the captured this. For the same reason the monitor must cope with its
    // owner letting go while a call to onChange is still running.
    monitor->onChange = [this] {
        ++changes;
        monitor.reset();
    };
    conditions->setLowPowerModeEnabled(true);
    EXPECT_EQ(monitor, nullptr);
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace tessaly
