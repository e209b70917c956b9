#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <thread>

#include <pthread.h>
#include <time.h>

namespace tessaly::platform {

// Watches the turns of one thread's loop from a thread of its own, and logs a turn that runs
// longer than a limit, once per such stall, with the stack of the thread running it, and then
// how long it lasted: what held the main thread shows in the log on machines where nobody can
// attach a debugger.
//
// The watched thread says when it starts work (busy) and when it waits for work (idle), which
// costs it one relaxed atomic store each; the watcher looks a few times per limit, and reads the
// stack through a signal sent to the watched thread only once a stall is found. Made, and told
// busy and idle, on the watched thread.
class StallWatchdog {
public:
    // What every stall's first log line starts with, then " (waiting)" when the thread spent
    // less than half the stall on the CPU (blocked, as in a wait that never ends) or
    // " (computing)" otherwise (slow work, which a loaded machine makes slower still).
    static constexpr std::string_view kStallMessage = "main loop stalled";
    static constexpr std::string_view kWaitingStallMessage = "main loop stalled (waiting)";
    // The line logged once a reported stall is over: this, then " after <seconds> s".
    static constexpr std::string_view kStallOverMessage = "main loop stall over";

    // Whether the process's main loop is to be watched: in a debug build, or with the log's
    // minimum level at debug (TESSALY_LOG_LEVEL=debug).
    static bool isWanted();

    // Watches the calling thread; a turn longer than `limitSeconds` is a stall.
    explicit StallWatchdog(double limitSeconds);
    ~StallWatchdog();
    StallWatchdog(const StallWatchdog&) = delete;
    StallWatchdog& operator=(const StallWatchdog&) = delete;

    // Work begins: a turn, or the rest of one after a loop nested in it.
    void busy() { mBusy.store(++mTurns, std::memory_order_relaxed); }
    // The thread waits for work.
    void idle() { mBusy.store(0, std::memory_order_relaxed); }

private:
    void watch();
    void report(double seconds, double cpuSeconds);
    double cpuSeconds() const; // the watched thread's CPU time

    const double mLimit;
    const pthread_t mWatched;
    clockid_t mWatchedClock{};
    bool mHasWatchedClock = false;
    std::uint64_t mTurns = 0;           // the watched thread's own count of busy()
    std::atomic<std::uint64_t> mBusy = 0; // the turn under way, 0 while idle
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mWatcher;
};

} // namespace tessaly::platform
