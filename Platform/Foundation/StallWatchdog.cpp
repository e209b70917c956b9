#include "Platform/Foundation/StallWatchdog.hpp"

#include "Platform/Foundation/Log.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <link.h>
#include <execinfo.h>
#include <semaphore.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tessaly::platform {

namespace {

const Log& log() {
    static const Log instance("quaystone.tessaly", "watchdog");
    return instance;
}

// The watched thread's stack is read by the thread itself, in a handler for this signal, which
// the watcher sends it once a stall is found. Captures are one at a time in the process.
constexpr int kMostFrames = 64;
std::mutex gCaptureMutex;
void* gFrames[kMostFrames];
std::atomic<int> gFrameCount = 0;
sem_t gCaptured;

int stackSignal() { return SIGRTMIN + 6; }

void captureStack(int) {
    const int saved = errno;
    gFrameCount.store(backtrace(gFrames, kMostFrames));
    sem_post(&gCaptured);
    errno = saved;
}

void installHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        sem_init(&gCaptured, 0, 0);
        // The first backtrace loads the unwinder, which a signal handler must not be the one to do.
        void* warm[1];
        backtrace(warm, 1);
        struct sigaction action {};
        action.sa_handler = captureStack;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(stackSignal(), &action, nullptr);
    });
}

// The stack of `thread`, innermost first without the handler's own frame; empty when it could
// not be read within a second.
std::vector<void*> stackOf(pthread_t thread) {
    std::lock_guard lock(gCaptureMutex);
    while (sem_trywait(&gCaptured) == 0) {
    }
    if (pthread_kill(thread, stackSignal()) != 0) return {};
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    int waited = 0;
    while ((waited = sem_timedwait(&gCaptured, &deadline)) == -1 && errno == EINTR) {
    }
    if (waited != 0) return {};
    const int count = gFrameCount.load();
    if (count <= 1) return {};
    return std::vector<void*>(gFrames + 1, gFrames + count);
}

// "function+0x1f (module+0x4a2c)": the module's offset is what addr2line takes where the module
// exports no name for the function. The nearest exported name before an address is the
// function's only when the address lies within that symbol's size: a function the module keeps
// to itself would otherwise show under the name of whatever exported one precedes it.
std::string describe(void* address) {
    Dl_info info{};
    void* entry = nullptr;
    char offset[64];
    if (!dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || info.dli_fname == nullptr) {
        std::snprintf(offset, sizeof offset, "%p", address);
        return offset;
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    if (info.dli_sname != nullptr && info.dli_saddr != nullptr && symbol != nullptr && symbol->st_size > 0 &&
        std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_saddr)) >= symbol->st_size)
        info.dli_sname = nullptr;
    std::string text;
    if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        text = status == 0 && demangled ? demangled : info.dli_sname;
        std::free(demangled);
        std::snprintf(offset, sizeof offset, "+0x%zx ",
                      std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_saddr)));
        text += offset;
    }
    std::string module = info.dli_fname;
    if (const auto slash = module.rfind('/'); slash != std::string::npos) module.erase(0, slash + 1);
    std::snprintf(offset, sizeof offset, "+0x%zx)",
                  std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
    return text + "(" + module + offset;
}

} // namespace

bool StallWatchdog::isWanted() {
#ifndef NDEBUG
    return true;
#else
    return Log::minimumLevel() == LogLevel::debug;
#endif
}

StallWatchdog::StallWatchdog(double limitSeconds) : mLimit(limitSeconds), mWatched(pthread_self()) {
    mHasWatchedClock = pthread_getcpuclockid(mWatched, &mWatchedClock) == 0;
    installHandler();
    mWatcher = std::thread([this] { watch(); });
}

StallWatchdog::~StallWatchdog() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mWatcher.join();
}

double StallWatchdog::cpuSeconds() const {
    timespec time{};
    if (!mHasWatchedClock || clock_gettime(mWatchedClock, &time) != 0) return 0;
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

void StallWatchdog::watch() {
    using Clock = std::chrono::steady_clock;
    // A turn is first seen within a quarter of the limit of its start, and reported once it has
    // been seen going on for the whole limit.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(mLimit / 4));
    std::uint64_t seen = 0;
    Clock::time_point seenAt;
    double cpuAtSeen = 0;
    bool reported = false;
    const auto reportEnd = [&](Clock::time_point now) {
        char line[80];
        std::snprintf(line, sizeof line, "%.*s after %.1f s", int(kStallOverMessage.size()), kStallOverMessage.data(),
                      std::chrono::duration<double>(now - seenAt).count());
        log().error(line);
    };
    std::unique_lock lock(mMutex);
    while (!mWake.wait_for(lock, period, [this] { return mStopping; })) {
        const auto turn = mBusy.load(std::memory_order_relaxed);
        const auto now = Clock::now();
        if (turn != seen && reported) reportEnd(now);
        if (turn != seen) {
            seen = turn;
            seenAt = now;
            cpuAtSeen = turn != 0 ? cpuSeconds() : 0;
            reported = false;
            continue;
        }
        if (turn == 0 || reported) continue;
        const double held = std::chrono::duration<double>(now - seenAt).count();
        if (held < mLimit) continue;
        reported = true;
        lock.unlock();
        report(held, cpuSeconds() - cpuAtSeen);
        lock.lock();
    }
    if (reported && mBusy.load(std::memory_order_relaxed) != seen) reportEnd(Clock::now());
}

void StallWatchdog::report(double seconds, double cpuSeconds) {
    const auto frames = stackOf(mWatched);
    char header[200];
    std::snprintf(header, sizeof header,
                  "%.*s (%s): a turn has run for more than %.1f s and goes on, %.1f s of it on the CPU; the "
                  "stack of its thread:%s",
                  int(kStallMessage.size()), kStallMessage.data(), cpuSeconds < seconds / 2 ? "waiting" : "computing",
                  seconds, cpuSeconds, frames.empty() ? " (could not be read)" : "");
    log().error(header);
    for (std::size_t i = 0; i < frames.size(); ++i) log().error("  #" + std::to_string(i) + " " + describe(frames[i]));
}

} // namespace tessaly::platform
