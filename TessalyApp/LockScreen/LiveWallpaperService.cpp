/*
 * Drives one attempt after another to get the plug-in shown, with the published status as its
 * state machine. apply decides between handing back, keeping what already runs, and start; start
 * asks for registration, elects or restarts the agent, and sets the verify passes and the deadline
 * going. The attempt then ends in statusChanged, when a live report arrives, or at the deadline.
 * Once shown, a repeating timer watches the reporting process. Steps that fire late look at the
 * status first, so a status change is enough to make them harmless.
 */
#include "TessalyApp/LockScreen/LiveWallpaperService.hpp"

#include "Platform/Foundation/ProgramAnswer.hpp"
#include "Platform/System/SystemWallpaperHost.hpp"

#include <signal.h>

#include <cerrno>

namespace tessaly {

using Status = LiveWallpaperStatus;

LiveWallpaperService::LiveWallpaperService(Collaborators collaborators, platform::MainLoop& loop,
                                           platform::DistributedNotificationCenter& notifications)
    : mCollaborators(std::move(collaborators)), mLoop(&loop), mNotifications(&notifications) {}

// The route is read through a reference to the settings, so they must outlive the service. The
// tool sequence is shared by all registration calls of this service, which keeps them one at a
// time across attempts.
std::shared_ptr<LiveWallpaperService>
LiveWallpaperService::makeStandard(platform::MainLoop& loop,
                                   platform::DistributedNotificationCenter& notifications,
                                   std::shared_ptr<SystemWallpaperElector> elector,
                                   LockScreenSettings& settings) {
    const auto host = platform::SystemWallpaperHost::standard();
    // The registry tool's calls, one at a time, each within its time limit.
    auto tools = std::make_shared<platform::ProgramAnswer::CallSequence>(loop, kRegistryToolSeconds);
    return std::make_shared<LiveWallpaperService>(
        Collaborators{
            .elector = elector,
            .folder = LockScreenExchange::folder(),
            .ensureRegistered =
                [host, tools](std::function<void(WallpaperExtensionRegistration::State)> done) {
                    WallpaperExtensionRegistration::ensureRegistered(
                        *tools, host, SystemWallpaperElector::defaultProvider(), std::move(done));
                },
            .restartAgent = [elector] { elector->restartAgent(); },
            .isPlugInProcess =
                [name = host.plugInFileName](std::int32_t pid) { return runsProgram(pid, name); },
            .route = [&settings] { return settings.wallpaperRoute(); }},
        loop, notifications);
}

bool LiveWallpaperService::runsProgram(std::int32_t pid, std::string_view programName) {
    // kill gives 0 and negative ids a meaning of their own (process groups), so they must not
    // reach it.
    if (pid < 1) return false;
    // Signal 0 sends nothing and only tests that the process exists; EPERM means it does, but
    // belongs to another user.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    std::error_code error;
    const auto program =
        std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && program.filename() == programName;
}

void LiveWallpaperService::setStatus(Status status) {
    mStatus = status;
    // The reporter timer lives only while the plug-in counts as shown. A change between showing
    // and otherCopy keeps it running.
    if (status != Status::showing && status != Status::otherCopy && mReporterCheck) {
        mReporterCheck->invalidate();
        mReporterCheck.reset();
    }
}

bool LiveWallpaperService::isLive(const LockScreenExchange::Status& report, double since) const {
    // One second of slack is allowed: for an attempt begun at 100, a report acquired at 99.2
    // counts and one at 98.5 does not. Without a process check no report counts.
    return report.acquired >= since - 1 && report.pid >= 1 && mCollaborators.isPlugInProcess &&
           mCollaborators.isPlugInProcess(report.pid);
}

void LiveWallpaperService::after(double seconds, std::function<void(LiveWallpaperService&)> work,
                                 platform::ScheduledWork* keep) {
    auto scheduled = mLoop->after(
        seconds, [weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    if (keep) *keep = std::move(scheduled);
}

void LiveWallpaperService::observe() {
    // One registration serves all later attempts; the token stays empty after a failure, which
    // lets the next call try again.
    if (mObservation) return;
    try {
        mObservation = mNotifications->addObserver(
            std::string(LockScreenExchange::statusNotification),
            [weak = weak_from_this()](const std::string&) {
                if (auto self = weak.lock()) self->statusChanged();
            });
    } catch (const platform::DistributedNotificationError&) {
        // No reports can be heard: a start then ends at its deadline, and the next apply tries
        // to observe again.
    }
}

void LiveWallpaperService::apply(bool wanted, bool switchOn, bool mirrorStoodDown) {
    if (!wanted) {
        mDeadline.cancel();
        mDelayedStart.cancel();
        if (mCollaborators.elector->needsRestore()) mCollaborators.elector->restore(3);
        const bool system = mCollaborators.route &&
                            mCollaborators.route() == LockScreenRules::WallpaperRoute::system;
        // needsWallpaper is told apart from off only when the setting is on and the route is the
        // system one.
        setStatus(switchOn && system ? Status::needsWallpaper : Status::off);
        return;
    }
    observe();
    const auto& elector = *mCollaborators.elector;
    // The plug-in is already the elected choice, so at most the agent needs a restart.
    if (elector.isElected() && !elector.journal().empty()) {
        const auto status = this->status();
        // apply may be called repeatedly; an attempt under way or already successful must not be
        // started over.
        if (status == Status::showing || status == Status::otherCopy || status == Status::starting)
            return;
        // The plug-in may have reported before this object took notice, so a report of any age is
        // accepted here (since is 0) as long as its process still runs. That avoids restarting a
        // wallpaper that already shows.
        const auto report = LockScreenExchange::readStatus(mCollaborators.folder);
        if (report && isLive(*report, 0) && report->problem.empty()) {
            setStatus(mOtherCopy ? Status::otherCopy : Status::showing);
            watchReporter(report->pid);
            return;
        }
        start(true);
        return;
    }
    if (!mirrorStoodDown) {
        start(false);
        return;
    }
    // The status changes at once, though the election waits kDelayedStart seconds after the mirror
    // was put back.
    setStatus(Status::starting);
    after(
        kDelayedStart, [](LiveWallpaperService& self) { self.start(false); }, &mDelayedStart);
}

void LiveWallpaperService::start(bool kickOnly) {
    // A delayed start still pending would otherwise begin a second attempt on top of this one.
    mDelayedStart.cancel();
    // The judgement may come during this call or much later, so the attempt goes on without it and
    // registrationJudged corrects the status afterwards.
    if (mCollaborators.ensureRegistered)
        mCollaborators.ensureRegistered([weak = weak_from_this()](WallpaperExtensionRegistration::State state) {
            if (const auto self = weak.lock())
                self->registrationJudged(state == WallpaperExtensionRegistration::State::otherCopies);
        });
    else
        mOtherCopy = false;
    // Taken before the election and restart, so that reports caused by them count while those left
    // from earlier attempts are refused.
    mElectedAt = mLoop->date();
    setStatus(Status::starting);
    if (kickOnly) {
        if (mCollaborators.restartAgent) mCollaborators.restartAgent();
    } else {
        // When the store already names the plug-in, electing changes nothing and the agent would
        // not be restarted; restart it so that a fresh acquisition (and report) follows.
        const bool wasElected = mCollaborators.elector->isElected();
        if (!mCollaborators.elector->elect(mLoop->date())) {
            setStatus(Status::failed);
            return;
        }
        if (wasElected && mCollaborators.restartAgent) mCollaborators.restartAgent();
    }
    verify(2);
    mDeadline.cancel();
    after(
        kDeadline,
        [](LiveWallpaperService& self) {
            // Only an attempt still waiting fails here; one that has been shown meanwhile is left
            // alone.
            if (self.status() == Status::starting) self.setStatus(Status::failed);
        },
        &mDeadline);
}

// Looks again whether the election held, and repeats it if not. From verify(2) that means looks at
// 2.5, 5 and 7.5 seconds, with a new election at the first two at most. The chain ends as soon as
// a look finds the plug-in elected or the status no longer starting.
void LiveWallpaperService::verify(int attemptsLeft) {
    after(kVerifyDelay, [attemptsLeft](LiveWallpaperService& self) {
        if (self.status() != Status::starting || self.mCollaborators.elector->isElected() ||
            attemptsLeft <= 0)
            return;
        if (self.mCollaborators.elector->elect(self.mLoop->date()))
            self.verify(attemptsLeft - 1);
        else
            self.setStatus(Status::failed);
    });
}

void LiveWallpaperService::statusChanged() {
    const auto status = this->status();
    const bool shown = status == Status::showing || status == Status::otherCopy;
    // failed is let through on purpose: a good report that comes after the deadline still turns
    // the status to showing. In off and needsWallpaper reports are ignored.
    if (status != Status::starting && status != Status::failed && !shown) return;
    const auto report = LockScreenExchange::readStatus(mCollaborators.folder);
    if (!report || !isLive(*report, mElectedAt)) return;
    // Checked before the shown case, so a plug-in that already shows can still report a problem
    // and fail.
    if (!report->problem.empty()) {
        mDeadline.cancel();
        setStatus(Status::failed);
        return;
    }
    if (shown) return;
    mDeadline.cancel();
    setStatus(mOtherCopy ? Status::otherCopy : Status::showing);
    watchReporter(report->pid);
}

void LiveWallpaperService::watchReporter(std::int32_t pid) {
    if (mReporterCheck) mReporterCheck->invalidate();
    // A process that dies sends no report, so its id is checked every kReporterCheckInterval
    // seconds.
    mReporterCheck = mLoop->scheduleTimer(
        kReporterCheckInterval, true, [weak = weak_from_this(), pid](platform::Timer&) {
            auto self = weak.lock();
            if (!self) return;
            const auto status = self->status();
            if (status != Status::showing && status != Status::otherCopy) return;
            if (!self->mCollaborators.isPlugInProcess || !self->mCollaborators.isPlugInProcess(pid))
                self->setStatus(Status::failed);
        });
}

void LiveWallpaperService::registrationJudged(bool otherCopy) {
    // While the status is starting only the flag is stored; statusChanged then picks showing or
    // otherCopy from it.
    mOtherCopy = otherCopy;
    // A report that came first was shown by the judgement before this one.
    if (status() == Status::showing && otherCopy) setStatus(Status::otherCopy);
    else if (status() == Status::otherCopy && !otherCopy) setStatus(Status::showing);
}

void LiveWallpaperService::handBack() {
    mDeadline.cancel();
    mDelayedStart.cancel();
    mCollaborators.elector->restore(3);
    setStatus(Status::off);
}

bool LiveWallpaperService::handBackNow(double pause, const std::function<void(double)>& wait) {
    mDeadline.cancel();
    mDelayedStart.cancel();
    // Nothing to hand back counts as handed back, also where there is no store to read.
    const auto& elector = mCollaborators.elector;
    // The status becomes off even when restoring fails; only the result tells the caller.
    const bool restored = !elector->needsRestore() || elector->restoreNow(3, pause, wait);
    setStatus(Status::off);
    return restored;
}

} // namespace tessaly
