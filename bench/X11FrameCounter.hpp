#pragma once

// What the on-screen benchmarks measure from outside a program: the frames that reach an X
// window (counted with the DAMAGE extension on a connection of the benchmark's own), and the CPU
// time of several processes over a span (see ProcessMeasures.hpp for one process's).

#include "bench/ProcessMeasures.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tessaly::bench {

// CPU seconds of several processes over a span, as a share of one core.
class CpuMeter {
public:
    explicit CpuMeter(std::vector<pid_t> processes) : mProcesses(std::move(processes)) { restart(); }
    void restart() {
        mBefore.clear();
        for (const pid_t pid : mProcesses) mBefore.push_back(cpuSeconds(pid));
        mWallBefore = wallClock();
    }
    // Percent of one core for each process since the start.
    std::vector<double> percents() const {
        const double wall = std::max(1e-6, wallClock() - mWallBefore);
        std::vector<double> shares;
        for (std::size_t i = 0; i < mProcesses.size(); ++i)
            shares.push_back(100 * (cpuSeconds(mProcesses[i]) - mBefore[i]) / wall);
        return shares;
    }

private:
    std::vector<pid_t> mProcesses;
    std::vector<double> mBefore;
    double mWallBefore = 0;
};

// Counts the frames drawn into one X window, from a thread and a connection of its own: every
// damage report is taken and cleared at once, and reports closer together than `joinSeconds`
// count as one frame (a frame may reach the window in several requests). It also keeps the time
// of the last damage, for "from a click to drawn".
class DamageCounter {
public:
    DamageCounter(const std::string& display, double joinSeconds = 0.004) : mJoin(joinSeconds) {
        mDisplay = XOpenDisplay(display.c_str());
        int error = 0;
        if (mDisplay && !XDamageQueryExtension(mDisplay, &mEventBase, &error)) {
            XCloseDisplay(mDisplay);
            mDisplay = nullptr;
        }
        if (mDisplay) mThread = std::thread([this] { run(); });
    }
    ~DamageCounter() {
        mStop = true;
        if (mThread.joinable()) mThread.join();
        if (mDisplay) XCloseDisplay(mDisplay);
    }
    DamageCounter(const DamageCounter&) = delete;
    DamageCounter& operator=(const DamageCounter&) = delete;

    bool isRunning() const { return mDisplay != nullptr; }

    // Starts counting the frames of `window` (from zero), dropping the one counted before. The
    // damage is taken anew even for the same id: a window of a program started again may get
    // the id its window had before (the X server gives a new client the id range of one gone),
    // and the damage watching the gone window reports nothing.
    void watch(unsigned long window) {
        const std::lock_guard lock(mMutex);
        mWatch = window;
        ++mWatchGeneration;
        mFrames = 0;
        mPixels = 0;
        mLastDamage = 0;
    }
    std::uint64_t frames() const {
        const std::lock_guard lock(mMutex);
        return mFrames;
    }
    // Pixels reported damaged (the sum of the rectangles' areas) since watch().
    std::uint64_t pixels() const {
        const std::lock_guard lock(mMutex);
        return mPixels;
    }
    // The wall clock (wallClock()) of the last damage; 0 before any.
    double lastDamage() const {
        const std::lock_guard lock(mMutex);
        return mLastDamage;
    }

    // The first top-level window (a child of the root, at any depth below it for reparenting
    // window managers) whose WM_CLASS contains `name`; 0 when none does.
    static unsigned long findWindowByClass(Display* display, const std::string& name) {
        std::function<unsigned long(::Window)> search = [&](::Window parent) -> unsigned long {
            ::Window root = 0, up = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
            unsigned long found = 0;
            for (unsigned i = 0; i < count && !found; ++i) {
                XClassHint hint{};
                if (XGetClassHint(display, children[i], &hint)) {
                    const std::string both = std::string(hint.res_name ? hint.res_name : "") + " " +
                                             (hint.res_class ? hint.res_class : "");
                    if (hint.res_name) XFree(hint.res_name);
                    if (hint.res_class) XFree(hint.res_class);
                    if (both.find(name) != std::string::npos) found = children[i];
                }
                if (!found) found = search(children[i]);
            }
            if (children) XFree(children);
            return found;
        };
        return search(DefaultRootWindow(display));
    }

private:
    void run() {
        unsigned long watched = 0;
        std::uint64_t generation = 0;
        Damage damage = 0;
        double lastEvent = 0;
        while (!mStop) {
            unsigned long wanted = 0;
            std::uint64_t wantedGeneration = 0;
            {
                const std::lock_guard lock(mMutex);
                wanted = mWatch;
                wantedGeneration = mWatchGeneration;
            }
            if (wanted != watched || wantedGeneration != generation) {
                if (damage) XDamageDestroy(mDisplay, damage);
                damage = wanted ? XDamageCreate(mDisplay, wanted, XDamageReportRawRectangles) : 0;
                watched = wanted;
                generation = wantedGeneration;
                XSync(mDisplay, False);
            }
            pollfd pfd{ConnectionNumber(mDisplay), POLLIN, 0};
            if (!XPending(mDisplay)) poll(&pfd, 1, 20);
            while (XPending(mDisplay)) {
                XEvent event;
                XNextEvent(mDisplay, &event);
                if (event.type != mEventBase + XDamageNotify) continue;
                const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (notify.drawable != watched) continue;
                const double now = wallClock();
                const std::lock_guard lock(mMutex);
                if (now - lastEvent > mJoin) ++mFrames;
                mPixels += std::uint64_t(notify.area.width) * std::uint64_t(notify.area.height);
                lastEvent = now;
                mLastDamage = now;
            }
        }
        if (damage) XDamageDestroy(mDisplay, damage);
    }

    Display* mDisplay = nullptr;
    int mEventBase = 0;
    double mJoin;
    std::thread mThread;
    std::atomic<bool> mStop = false;
    mutable std::mutex mMutex;
    unsigned long mWatch = 0;
    std::uint64_t mWatchGeneration = 0;
    std::uint64_t mFrames = 0;
    std::uint64_t mPixels = 0;
    double mLastDamage = 0;
};

} // namespace tessaly::bench
