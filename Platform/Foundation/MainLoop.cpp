#include "Platform/Foundation/MainLoop.hpp"

#include "Platform/Foundation/StallWatchdog.hpp"
#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace tessaly::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// 2025-01-01 00:00 UTC: where a manual clock's calendar starts unless a test sets another date.
constexpr double kDefaultManualDate = 1735689600.0;
// A repeating timer needs some interval, or it would fire forever within one instant.
constexpr double kMinimumRepeatInterval = 0.0001;

double secondsBetween(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// A point on the steady clock `seconds` from now, kept within a day so the arithmetic cannot
// overflow; a longer wait simply wakes once a day and looks again.
SteadyClock::time_point steadyAfter(double seconds) {
    const double bounded = std::clamp(seconds, 0.0, 86400.0);
    return SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(
                                    std::chrono::duration<double>(bounded));
}

// The smallest k >= `atLeast` with origin + k * period > now: the first slot of a periodic
// schedule that lies in the future, skipping (coalescing) the ones that were missed.
long long nextSlot(double origin, double period, long long atLeast, double now) {
    long long slot = atLeast;
    if (origin + static_cast<double>(slot) * period <= now)
        slot = static_cast<long long>(std::floor((now - origin) / period)) + 1;
    while (origin + static_cast<double>(slot) * period <= now) ++slot;
    return std::max(slot, atLeast);
}

// What one piece of scheduled work shares with the handles to it.
struct WorkState {
    std::function<void()> work;
    bool cancelled = false;
    bool finished = false;
};

} // namespace

struct ScheduledWork::State : WorkState {};

void ScheduledWork::cancel() {
    if (!mState || mState->finished) return;
    mState->cancelled = true;
    mState->finished = true;
    mState->work = nullptr; // let go of what the work captured right away
}

bool ScheduledWork::isCancelled() const { return mState && mState->cancelled; }

bool ScheduledWork::isFinished() const { return mState && mState->finished; }

namespace {

class Core;

// Anything the loop fires at a due time. The schedule holds entries by shared_ptr, which is what
// keeps a scheduled timer or an unpaused display link alive.
class Entry : public std::enable_shared_from_this<Entry> {
public:
    virtual ~Entry() = default;
    virtual void fire(Core& core, double dueTime) = 0;
    virtual double slack() const { return 0; }

    struct Key {
        double due = 0;
        unsigned long long sequence = 0;
        auto operator<=>(const Key&) const = default;
    };
    Key key;
    bool scheduled = false;
};

// The schedule and the clock. Shared, so timers and display links that outlive their loop can
// tell it is gone.
class Core {
public:
    explicit Core(MainLoop::ClockKind clock) : clockKind(clock), start(SteadyClock::now()) {}

    double now() const {
        if (clockKind == MainLoop::ClockKind::manual) return manualNow;
        return secondsBetween(start, SteadyClock::now());
    }

    void schedule(const std::shared_ptr<Entry>& entry, double due) {
        unschedule(*entry);
        entry->key = {due, nextSequence++};
        entry->scheduled = true;
        entries.emplace(entry->key, entry);
    }

    void unschedule(Entry& entry) {
        if (!entry.scheduled) return;
        entries.erase(entry.key);
        entry.scheduled = false;
    }

    // Any thread. The wake-up is sent under the lock: once the loop has taken the work it may
    // run to its end and the process exit, destroying this core, while a poster that notified
    // after letting the lock go would still be inside the notification.
    void post(std::function<void()> work) {
        std::unique_lock lock(inboxMutex);
        if (closed) {
            // The loop has ended: the work is let go outside the lock, on the posting thread.
            lock.unlock();
            work = nullptr;
            return;
        }
        inbox.push_back(std::move(work));
        wake.notify_all();
    }

    // Called as the loop ends, on its thread: what is scheduled or posted is let go there, and
    // whatever a handle posts from now on is dropped.
    void close() {
        std::vector<std::function<void()>> posted;
        {
            std::lock_guard lock(inboxMutex);
            closed = true;
            posted.swap(inbox);
        }
        posted.clear();
        auto scheduled = std::move(entries);
        entries.clear();
        scheduled.clear();
    }

    void notify() {
        std::lock_guard lock(inboxMutex);
        wake.notify_all();
    }

    // Moves work posted from any thread into the schedule, due now, in the order it was posted.
    void takeInbox();

    // Fires the earliest entry due at or before `limit` if there is one. Entries scheduled from
    // `sequenceLimit` on are left for a later turn.
    bool fireNext(double limit, unsigned long long sequenceLimit) {
        takeInbox();
        if (entries.empty()) return false;
        auto first = entries.begin();
        if (first->first.due > limit) return false;
        if (first->first.sequence >= sequenceLimit) {
            // The earliest is new this turn; an older one that is due may still follow it.
            first = std::find_if(entries.begin(), entries.end(), [&](const auto& item) {
                return item.first.due <= limit && item.first.sequence < sequenceLimit;
            });
            if (first == entries.end()) return false;
        }
        auto entry = first->second;
        const double due = first->first.due;
        entries.erase(first);
        entry->scheduled = false;
        if (clockKind == MainLoop::ClockKind::manual) manualNow = std::max(manualNow, due);
        entry->fire(*this, due);
        return true;
    }

    // When the loop next has to wake, on its own clock: the earliest due time plus the slack the
    // entry allows, so tolerant timers can be batched with others.
    double nextWake() const {
        double wake = std::numeric_limits<double>::infinity();
        for (const auto& [key, entry] : entries) wake = std::min(wake, key.due + entry->slack());
        return wake;
    }

    const MainLoop::ClockKind clockKind;
    const SteadyClock::time_point start;
    double manualNow = 0;
    double manualDateBase = kDefaultManualDate;
    double manualDateSetAt = 0;
    unsigned long long nextSequence = 0;
    std::map<Entry::Key, std::shared_ptr<Entry>> entries;

    std::mutex inboxMutex;
    std::condition_variable wake;
    std::vector<std::function<void()>> inbox;
    bool closed = false; // under inboxMutex
    std::atomic<bool> stopRequested = false;
};

class WorkEntry final : public Entry {
public:
    explicit WorkEntry(std::shared_ptr<WorkState> state) : mState(std::move(state)) {}

    void fire(Core&, double) override {
        if (mState->finished) return;
        auto work = std::move(mState->work);
        mState->work = nullptr;
        mState->finished = true;
        if (work) work();
    }

private:
    std::shared_ptr<WorkState> mState;
};

void Core::takeInbox() {
    std::vector<std::function<void()>> taken;
    {
        std::lock_guard lock(inboxMutex);
        if (inbox.empty()) return;
        taken.swap(inbox);
    }
    const double due = now();
    for (auto& work : taken) {
        auto state = std::make_shared<WorkState>();
        state->work = std::move(work);
        schedule(std::make_shared<WorkEntry>(std::move(state)), due);
    }
}

class TimerImpl final : public Entry, public Timer {
public:
    TimerImpl(std::weak_ptr<Core> core, double interval, bool repeats,
              std::function<void(Timer&)> callback, double tolerance)
        : mCore(std::move(core)), mInterval(interval), mRepeats(repeats),
          mCallback(std::move(callback)), mTolerance(std::max(0.0, tolerance)) {}

    void start(double now) {
        mOrigin = now;
        mSlot = 1;
        reschedule();
    }

    void invalidate() override {
        if (!mValid) return;
        mValid = false;
        if (auto core = mCore.lock()) core->unschedule(*this);
        mCallback = nullptr;
    }
    bool isValid() const override { return mValid; }
    double interval() const override { return mInterval; }
    double tolerance() const override { return mTolerance; }
    void setTolerance(double seconds) override {
        mTolerance = std::max(0.0, seconds);
        if (auto core = mCore.lock()) core->notify();
    }
    double slack() const override { return mTolerance; }

    double fireDate() const override { return mOrigin + static_cast<double>(mSlot) * period(); }

    void setFireDate(double time) override {
        if (!mValid) return;
        mOrigin = time;
        mSlot = 0;
        reschedule();
    }

    void fire() override {
        if (!mValid) return;
        runCallback();
    }

    void fire(Core& core, double dueTime) override {
        if (!mValid) return;
        if (mRepeats) {
            mSlot = nextSlot(mOrigin, period(), mSlot + 1, std::max(dueTime, core.now()));
            reschedule();
        }
        runCallback();
    }

private:
    double period() const { return mRepeats ? std::max(mInterval, kMinimumRepeatInterval) : mInterval; }

    void reschedule() {
        auto core = mCore.lock();
        if (!core || !mValid) return;
        core->schedule(shared_from_this(), fireDate());
        core->notify();
    }

    void runCallback() {
        // Keep this timer and its callback alive through the call: the callback may invalidate
        // the timer or drop the last reference to it.
        auto keepAlive = shared_from_this();
        auto callback = mCallback;
        if (callback) callback(*this);
        if (!mRepeats) invalidate();
    }

    std::weak_ptr<Core> mCore;
    double mInterval;
    bool mRepeats;
    std::function<void(Timer&)> mCallback;
    double mTolerance;
    bool mValid = true;
    double mOrigin = 0;
    long long mSlot = 1;
};

class DisplayLinkImpl final : public Entry, public DisplayLink {
public:
    DisplayLinkImpl(std::weak_ptr<Core> core, double maximumFramesPerSecond,
                    std::function<void(const DisplayLinkFrame&)> callback)
        : mCore(std::move(core)), mMaximum(maximumFramesPerSecond), mCallback(std::move(callback)) {}

    void start() { restart(); }

    bool isPaused() const override { return mPaused; }
    void setPaused(bool paused) override {
        if (paused == mPaused) return;
        mPaused = paused;
        if (paused) {
            if (auto core = mCore.lock()) core->unschedule(*this);
        } else {
            restart();
        }
    }

    double preferredFramesPerSecond() const override { return mPreferred; }
    void setPreferredFramesPerSecond(double framesPerSecond) override {
        const double before = rate();
        mPreferred = std::max(0.0, framesPerSecond);
        if (rate() != before) restart();
    }
    double maximumFramesPerSecond() const override { return mMaximum; }
    void setMaximumFramesPerSecond(double framesPerSecond) override {
        verify(framesPerSecond > 0, "a display refreshes at a positive rate");
        const double before = rate();
        mMaximum = framesPerSecond;
        if (rate() != before) restart();
    }

    void invalidate() override {
        if (!mValid) return;
        mValid = false;
        if (auto core = mCore.lock()) core->unschedule(*this);
        mCallback = nullptr;
    }
    bool isValid() const override { return mValid; }

    void fire(Core& core, double) override {
        if (!mValid || mPaused) return;
        // A loop that woke late shows the latest frame that is due and skips the missed ones.
        const double duration = 1.0 / rate();
        const long long current = nextSlot(mOrigin, duration, mSlot + 1, core.now()) - 1;
        const double timestamp = mOrigin + static_cast<double>(current) * duration;
        mSlot = current + 1;
        core.schedule(shared_from_this(), mOrigin + static_cast<double>(mSlot) * duration);
        auto keepAlive = shared_from_this();
        auto callback = mCallback;
        if (callback) callback(DisplayLinkFrame{timestamp, timestamp + duration, duration});
    }

private:
    // Frames per second now: the preferred rate clamped to (0, maximum], or the maximum.
    double rate() const { return mPreferred > 0 ? std::min(mPreferred, mMaximum) : mMaximum; }

    // Frames start one frame after now, on a fresh grid of the current rate.
    void restart() {
        auto core = mCore.lock();
        if (!core || !mValid || mPaused) return;
        mOrigin = core->now();
        mSlot = 1;
        core->schedule(shared_from_this(), mOrigin + 1.0 / rate());
        core->notify();
    }

    std::weak_ptr<Core> mCore;
    double mMaximum;
    double mPreferred = 0;
    std::function<void(const DisplayLinkFrame&)> mCallback;
    bool mPaused = false;
    bool mValid = true;
    double mOrigin = 0;
    long long mSlot = 1;
};

std::atomic<MainLoop*> gSharedOverride = nullptr;

} // namespace

struct MainLoop::Impl {
    std::shared_ptr<Core> core;
    std::unique_ptr<StallWatchdog> watchdog;
    int turnDepth = 0; // turns under way: more than one inside a loop nested in a turn

    // Tells the watchdog, if any, that a turn begins and, when it ends, that the thread waits
    // or goes back to the turn that the loop of this one was nested in.
    struct TurnScope {
        explicit TurnScope(Impl& impl) : impl(impl) {
            ++impl.turnDepth;
            if (impl.watchdog) impl.watchdog->busy();
        }
        ~TurnScope() {
            if (--impl.turnDepth > 0) impl.resumeOuterTurn();
            else if (impl.watchdog) impl.watchdog->idle();
        }
        Impl& impl;
    };
    void resumeOuterTurn() {
        if (watchdog && turnDepth > 0) watchdog->busy();
    }

    // One turn: fires everything due now. Real clock: only what was scheduled before the turn
    // began, so work that keeps rescheduling itself cannot starve the rest. Manual clock: until
    // nothing is due, since time does not move by itself.
    int runTurn() {
        const TurnScope turn(*this);
        core->takeInbox();
        const double limit = core->now();
        const auto sequenceLimit = core->clockKind == ClockKind::manual
                                       ? std::numeric_limits<unsigned long long>::max()
                                       : core->nextSequence;
        int count = 0;
        while (core->fireNext(limit, sequenceLimit)) ++count;
        return count;
    }

    // Sleeps until the next entry is due, work is posted, stop() is called or `until` passes.
    void waitForWork(SteadyClock::time_point until) {
        std::unique_lock lock(core->inboxMutex);
        if (!core->inbox.empty() || core->stopRequested) return;
        if (core->clockKind == ClockKind::real)
            until = std::min(until, steadyAfter(core->nextWake() - core->now()));
        if (watchdog) watchdog->idle();
        core->wake.wait_until(lock, until,
                              [&] { return !core->inbox.empty() || core->stopRequested.load(); });
        resumeOuterTurn();
    }
};

MainLoop::MainLoop(ClockKind clock) : mImpl(std::make_unique<Impl>()) {
    mImpl->core = std::make_shared<Core>(clock);
}

MainLoop::~MainLoop() { mImpl->core->close(); }

bool MainLoopHandle::async(std::function<void()> work) const {
    const auto core = std::static_pointer_cast<Core>(mCore.lock());
    if (!core) return false;
    std::unique_lock lock(core->inboxMutex);
    if (core->closed) return false;
    core->inbox.push_back(std::move(work));
    core->wake.notify_all();
    return true;
}

bool MainLoopHandle::isAlive() const {
    const auto core = std::static_pointer_cast<Core>(mCore.lock());
    if (!core) return false;
    std::lock_guard lock(core->inboxMutex);
    return !core->closed;
}

MainLoopHandle MainLoop::handle() const { return MainLoopHandle(mImpl->core); }

MainLoop& MainLoop::shared() {
    if (auto* loop = gSharedOverride.load()) return *loop;
    // Never destroyed: threads that are never joined (the GPU's completion and shader threads,
    // queues kept for the whole process) may still post to it while the process exits, after
    // main has returned and the static objects go. What they post then is never run.
    static auto* sharedLoop = new MainLoop(ClockKind::real);
    return *sharedLoop;
}

bool MainLoop::isMainThread() {
    // The process's first thread has the process's id as its thread id; asked once per thread.
    thread_local const bool isMain = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid();
    return isMain;
}

MainLoop::ClockKind MainLoop::clockKind() const { return mImpl->core->clockKind; }

double MainLoop::now() const { return mImpl->core->now(); }

double MainLoop::date() const {
    const auto& core = *mImpl->core;
    if (core.clockKind == ClockKind::real) {
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    return core.manualDateBase + (core.manualNow - core.manualDateSetAt);
}

void MainLoop::setDate(double secondsSince1970) {
    auto& core = *mImpl->core;
    verify(core.clockKind == ClockKind::manual, "only a manual clock's date can be set");
    core.manualDateBase = secondsSince1970;
    core.manualDateSetAt = core.manualNow;
}

void MainLoop::async(std::function<void()> work) { mImpl->core->post(std::move(work)); }

ScheduledWork MainLoop::after(double seconds, std::function<void()> work) {
    auto& core = *mImpl->core;
    auto state = std::make_shared<ScheduledWork::State>();
    state->work = std::move(work);
    core.takeInbox(); // work posted before this call stays ahead of it when both are due now
    core.schedule(std::make_shared<WorkEntry>(state), core.now() + std::max(0.0, seconds));
    core.notify();
    return ScheduledWork(std::move(state));
}

std::shared_ptr<Timer> MainLoop::scheduleTimer(double interval, bool repeats,
                                               std::function<void(Timer&)> callback,
                                               double tolerance) {
    auto timer = std::make_shared<TimerImpl>(mImpl->core, std::max(0.0, interval), repeats,
                                             std::move(callback), tolerance);
    mImpl->core->takeInbox();
    timer->start(now());
    return timer;
}

std::shared_ptr<DisplayLink> MainLoop::makeDisplayLink(
    double maximumFramesPerSecond, std::function<void(const DisplayLinkFrame&)> callback) {
    verify(maximumFramesPerSecond > 0, "a display refreshes at a positive rate");
    auto link = std::make_shared<DisplayLinkImpl>(mImpl->core, maximumFramesPerSecond,
                                                  std::move(callback));
    mImpl->core->takeInbox();
    link->start();
    return link;
}

void MainLoop::advance(double seconds) {
    auto& core = *mImpl->core;
    verify(core.clockKind == ClockKind::manual, "advance() needs a manual clock");
    verify(seconds >= 0, "time only moves forward");
    const double target = core.manualNow + seconds;
    while (core.fireNext(target, std::numeric_limits<unsigned long long>::max())) {
    }
    core.manualNow = std::max(core.manualNow, target);
}

int MainLoop::runPending() { return mImpl->runTurn(); }

bool MainLoop::runUntil(const std::function<bool()>& done, double realSeconds) {
    const auto deadline = steadyAfter(realSeconds);
    while (true) {
        if (done()) return true;
        mImpl->runTurn();
        if (done()) return true;
        if (SteadyClock::now() >= deadline) return false;
        mImpl->waitForWork(deadline);
    }
}

void MainLoop::run() {
    auto& core = *mImpl->core;
    core.stopRequested = false;
    while (!core.stopRequested) {
        mImpl->runTurn();
        if (core.stopRequested) break;
        mImpl->waitForWork(steadyAfter(86400));
    }
    core.stopRequested = false;
}

void MainLoop::runFor(double seconds) {
    auto& core = *mImpl->core;
    core.stopRequested = false;
    runUntil([&] { return core.stopRequested.load(); }, seconds);
    core.stopRequested = false;
}

bool MainLoop::isStopRequested() const { return mImpl->core->stopRequested.load(); }

void MainLoop::watchStalls(double limitSeconds) {
    mImpl->watchdog = std::make_unique<StallWatchdog>(limitSeconds);
    if (mImpl->turnDepth > 0) mImpl->watchdog->busy();
}

void MainLoop::stop() {
    mImpl->core->stopRequested = true;
    mImpl->core->notify();
}

ManualMainLoopScope::ManualMainLoopScope()
    : mLoop(std::make_unique<MainLoop>(MainLoop::ClockKind::manual)),
      mPrevious(gSharedOverride.exchange(mLoop.get())) {}

ManualMainLoopScope::~ManualMainLoopScope() { gSharedOverride = mPrevious; }

void concurrentPerform(int iterations, const std::function<void(int index)>& body,
                       int maximumWorkers) {
    if (iterations <= 0) return;
    const int hardware = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
    const int workers = std::max(1, std::min({maximumWorkers, 8, hardware, iterations}));

    std::atomic<int> nextIndex = 0;
    std::mutex failureMutex;
    std::exception_ptr firstFailure;
    auto work = [&] {
        for (int index = nextIndex++; index < iterations; index = nextIndex++) {
            try {
                body(index);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!firstFailure) firstFailure = std::current_exception();
            }
        }
    };

    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(workers - 1));
    for (int i = 1; i < workers; ++i) helpers.emplace_back(work);
    work();
    for (auto& helper : helpers) helper.join();
    if (firstFailure) std::rethrow_exception(firstFailure);
}

} // namespace tessaly::platform
