#pragma once

#include "Platform/Foundation/DistributedNotificationCenter.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/LockScreen/LockScreenSettings.hpp"
#include "TessalyApp/LockScreen/SystemWallpaperElector.hpp"
#include "TessalyApp/LockScreen/WallpaperExtensionRegistration.hpp"
#include "TessalyWallpaperShared/LockScreenExchange.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace tessaly {

// The outcome of the system route, as the lock-screen page shows it.
enum class LiveWallpaperStatus {
    off,            // the system route is not in use
    needsWallpaper, // wanted, but there is nothing the plug-in can show
    starting,       // elected or kicked; no acceptable report yet
    showing,        // the plug-in reported in without a problem
    failed,         // the election failed, the plug-in reported a problem, went away, or was late
    otherCopy,      // like showing, but another copy of the plug-in is registered
};

// Runs the system route: gets the plug-in registered and elected as the system wallpaper, has the
// agent restarted, waits for the plug-in's report in the exchange folder and publishes the
// outcome. When the route is no longer wanted it hands the wallpaper choice back.
//
// A report counts only when its process is still the plug-in (checked by its executable, not by
// the id alone). Main thread only; every delayed step runs on the main loop and holds the service
// weakly.
class LiveWallpaperService final : public platform::ObservableObject,
                                   public std::enable_shared_from_this<LiveWallpaperService> {
public:
    struct Collaborators {
        std::shared_ptr<SystemWallpaperElector> elector;
        std::filesystem::path folder;
        // Gets the plug-in registered and hands the judgement to its argument, on the loop (at
        // once or later: the registry tool is never waited for).
        std::function<void(std::function<void(WallpaperExtensionRegistration::State)>)> ensureRegistered;
        // Ends the wallpaper agent (rate-limited by the owner) without electing.
        std::function<void()> restartAgent;
        // Whether a process id belongs to a running plug-in.
        std::function<bool(std::int32_t pid)> isPlugInProcess;
        std::function<LockScreenRules::WallpaperRoute()> route;
    };

    static constexpr double kDelayedStart = 1.5;
    static constexpr double kVerifyDelay = 2.5;
    static constexpr double kDeadline = 35;
    static constexpr double kReporterCheckInterval = 5;
    // How long one call to the plug-in registry tool may take.
    static constexpr double kRegistryToolSeconds = 10;

    // Waits run on `loop`; the plug-in's reports are heard on `notifications`.
    LiveWallpaperService(Collaborators collaborators, platform::MainLoop& loop,
                         platform::DistributedNotificationCenter& notifications);
    // The application's service over its elector and lock-screen settings.
    static std::shared_ptr<LiveWallpaperService>
    makeStandard(platform::MainLoop& loop, platform::DistributedNotificationCenter& notifications,
                 std::shared_ptr<SystemWallpaperElector> elector, LockScreenSettings& settings);

    // Whether a process with this id runs the program named `programName` (read through /proc).
    static bool runsProgram(std::int32_t pid, std::string_view programName);

    LiveWallpaperStatus status() const { return mStatus; }
    const platform::Published<LiveWallpaperStatus>& statusProperty() const { return mStatus; }
    void setStatus(LiveWallpaperStatus status);

    // wanted: the system route should show the wallpaper now; switchOn: the live-wallpaper
    // setting; mirrorStoodDown: the desktop-picture mirror was put back in this same decision.
    void apply(bool wanted, bool switchOn, bool mirrorStoodDown);
    // One attempt to get the plug-in shown; kickOnly only restarts the agent.
    void start(bool kickOnly);
    // At quit and uninstall: cancels the pending steps, hands the choice back, status off.
    void handBack();
    // The hand-back at quit: the same, with the look-again passes run before returning, each
    // after wait(pause), since nothing scheduled runs in a process that is ending. False when
    // the system's wallpaper store could not be read or written.
    bool handBackNow(double pause, const std::function<void(double)>& wait);

    const std::shared_ptr<SystemWallpaperElector>& elector() const {
        return mCollaborators.elector;
    }
    const platform::ScheduledWork& deadline() const { return mDeadline; }
    // Called for each status notification (on the main loop).
    void statusChanged();

private:
    bool isLive(const LockScreenExchange::Status& report, double since) const;
    void observe();
    void verify(int attemptsLeft);
    void watchReporter(std::int32_t pid);
    // The registry's judgement came: another copy is registered, or not.
    void registrationJudged(bool otherCopy);
    void after(double seconds, std::function<void(LiveWallpaperService&)> work,
               platform::ScheduledWork* keep = nullptr);

    Collaborators mCollaborators;
    platform::MainLoop* mLoop;
    platform::DistributedNotificationCenter* mNotifications;
    platform::Published<LiveWallpaperStatus> mStatus{*this, LiveWallpaperStatus::off};
    double mElectedAt = 0;
    platform::ScheduledWork mDeadline;
    platform::ScheduledWork mDelayedStart;
    platform::DistributedNotificationCenter::ObserverToken mObservation;
    std::shared_ptr<platform::Timer> mReporterCheck;
    bool mOtherCopy = false;
};

} // namespace tessaly
