#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

class MainLoop;

// Work scheduled for later on the main loop. Copies share one piece of work; dropping every copy
// does NOT cancel it (the loop keeps what it has to run). Cancel from the main thread only.
class ScheduledWork {
public:
    ScheduledWork() = default;
    void cancel();
    bool isCancelled() const;
    // True once the work has run, or was cancelled: nothing more will happen.
    bool isFinished() const;
    explicit operator bool() const { return mState != nullptr; }

private:
    friend class MainLoop;
    struct State;
    explicit ScheduledWork(std::shared_ptr<State> state) : mState(std::move(state)) {}
    std::shared_ptr<State> mState;
};

// A timer on the main loop. Repeating timers fire every `interval` seconds from when they were
// scheduled; a late firing does not shift the schedule, and missed firings are coalesced into one.
// `tolerance` lets the loop fire up to that much late to batch wake-ups (never early).
// The loop keeps a scheduled timer alive until it is invalidated (or has fired, if it does not
// repeat). Main thread only.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
    virtual double interval() const = 0;
    virtual double tolerance() const = 0;
    virtual void setTolerance(double seconds) = 0;
    // The next time it will fire, on the loop's clock.
    virtual double fireDate() const = 0;
    // Moves the next firing to `time` (the repeat interval then continues from there).
    virtual void setFireDate(double time) = 0;
    // Runs the callback now; a non-repeating timer is then invalidated.
    virtual void fire() = 0;
};

// One tick of a display link.
struct DisplayLinkFrame {
    double timestamp = 0;        // when this frame was due, on the loop's clock
    double targetTimestamp = 0;  // when the frame after it is due (timestamp + duration)
    double duration = 0;         // seconds per frame at the current rate
    bool operator==(const DisplayLinkFrame&) const = default;
};

// Calls back once per frame of a display at its refresh rate (or a lower preferred rate) while it
// is not paused. Created paused = false; a paused link costs nothing and fires nothing.
// Main thread only.
class DisplayLink {
public:
    virtual ~DisplayLink() = default;
    virtual bool isPaused() const = 0;
    virtual void setPaused(bool paused) = 0;
    // Frames per second; 0 means the display's maximum rate. Clamped to (0, maximum].
    virtual double preferredFramesPerSecond() const = 0;
    virtual void setPreferredFramesPerSecond(double framesPerSecond) = 0;
    virtual double maximumFramesPerSecond() const = 0;
    virtual void setMaximumFramesPerSecond(double framesPerSecond) = 0;
    // Stops it for good; the callback is never called again and is released.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

// Posts to a main loop that may end before the work that holds this handle does: work posted
// after the loop has ended is dropped, never run, so a thread or a queue that outlives the loop
// (a download, a decoder, a queue made static) cannot touch freed memory when it finishes.
// Copyable; any thread.
class MainLoopHandle {
public:
    MainLoopHandle() = default;
    // Runs `work` on the loop at its next turn. False, with `work` dropped on the calling thread,
    // when the loop has ended (or the handle is empty).
    bool async(std::function<void()> work) const;
    // Whether the loop still runs. A true answer may be out of date by the time it is read.
    bool isAlive() const;

private:
    friend class MainLoop;
    explicit MainLoopHandle(std::weak_ptr<void> core) : mCore(std::move(core)) {}
    std::weak_ptr<void> mCore;
};

// The main thread's run loop. Everything in tessaly runs on it unless a queue is named.
//
// The clock is either real (monotonic seconds since the loop was made) or manual: then time
// stands still until a test calls advance(seconds), which fires everything that falls due, in
// order of due time (ties in order of scheduling), with now() reading each firing's due time while
// it runs. Work that is scheduled while advancing and falls due within the advanced span fires in
// the same call.
//
// Thread safety: async() may be called from any thread; everything else belongs to the thread
// that runs the loop (the main thread).
class MainLoop {
public:
    enum class ClockKind { real, manual };

    explicit MainLoop(ClockKind clock = ClockKind::real);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The process's main loop, made on first use (real clock). Tests may replace it for their
    // length with a manual one through ManualMainLoopScope.
    static MainLoop& shared();
    // Whether the calling thread is the main thread: the process's first thread, the one that
    // runs the process's main loop. Any thread.
    static bool isMainThread();

    ClockKind clockKind() const;
    // Seconds on the loop's monotonic clock.
    double now() const;
    // The calendar time: seconds since 1970-01-01 00:00 UTC. Real clock: the system's time.
    // Manual clock: the date set by setDate() (default 2025-01-01 00:00 UTC) plus the manual
    // time advanced since.
    double date() const;
    void setDate(double secondsSince1970); // manual clock only

    // Runs `work` on the main loop at its next turn. Any thread, while the loop exists: work
    // that may outlive the loop posts through handle() instead.
    void async(std::function<void()> work);
    // A handle that posts to this loop while it lives and drops the work once it has ended.
    MainLoopHandle handle() const;
    // Runs `work` after `seconds` (a negative or zero delay means the next turn).
    ScheduledWork after(double seconds, std::function<void()> work);
    std::shared_ptr<Timer> scheduleTimer(double interval, bool repeats,
                                         std::function<void(Timer&)> callback,
                                         double tolerance = 0);
    std::shared_ptr<DisplayLink> makeDisplayLink(double maximumFramesPerSecond,
                                                 std::function<void(const DisplayLinkFrame&)> callback);

    // Manual clock only: moves time forward, firing everything due on the way.
    void advance(double seconds);
    // Runs everything due now (async work included) without moving a manual clock. Returns how
    // many callbacks ran.
    int runPending();
    // Turns the loop (for a real clock, or for work posted from other threads under a manual clock)
    // until `done` is true or `realSeconds` of wall time pass. Returns `done()`.
    bool runUntil(const std::function<bool()>& done, double realSeconds = 5.0);

    // Real clock: runs until stop(). runFor() spins the loop for that long and returns.
    void run();
    void runFor(double seconds);
    void stop();
    // Whether stop() has been asked for and run() has not returned yet: loops nested in run()
    // (an open menu's) end early then, so the application can end.
    bool isStopRequested() const;

    // From now on, logs a turn of this loop that runs longer than `limitSeconds`, once, with the
    // stack of the thread running the loop (see StallWatchdog). Waiting for work, in run() or in
    // a loop nested in a turn, is no part of a turn. The thread that runs the loop.
    void watchStalls(double limitSeconds);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

// For the length of a test: MainLoop::shared() is a fresh manual loop.
class ManualMainLoopScope {
public:
    ManualMainLoopScope();
    ~ManualMainLoopScope();
    ManualMainLoopScope(const ManualMainLoopScope&) = delete;
    ManualMainLoopScope& operator=(const ManualMainLoopScope&) = delete;
    MainLoop& loop() { return *mLoop; }

private:
    std::unique_ptr<MainLoop> mLoop;
    MainLoop* mPrevious = nullptr;
};

// Calls body(0) ... body(iterations - 1) in parallel on at most min(8, hardware threads) workers
// (the calling thread is one of them) and returns when all are done. Exceptions thrown by the
// body are rethrown (the first one) after all iterations finish.
void concurrentPerform(int iterations, const std::function<void(int index)>& body,
                       int maximumWorkers = 8);

} // namespace tessaly::platform
