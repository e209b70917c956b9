#pragma once

// Private to the GPU layer: a thread with a GL context of its own, sharing the process's objects,
// that waits for committed work to finish and reads its frames back.
//
// On a CPU rasteriser the thread that issues a frame's draws does their vertex work and binning
// itself, and reading a frame back through the process's context first waits for everything
// queued there. Waited for and read here instead, a frame's readback no longer keeps the GL thread
// from recording the next frame while the rasteriser's threads shade this one. The GL thread
// holds back the next frame's submission until the reads queued here are done (waitUntilIdle):
// submitted first, the next frame would be shaded before this thread's read got its turn.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly::platform::gl {

class Context;

class CompletionThread {
public:
    // A thread with a second context sharing `context`'s objects; null when no second context
    // can be had. The thread waits for work until the process ends. GL thread.
    static CompletionThread* start(Context& context);

    // Runs `work` on the thread, with its context current, after all work added before. Any
    // thread.
    void add(std::function<void()> work);
    // Returns once every piece of work added so far has run. Any thread but this one.
    void waitUntilIdle();
    bool isCurrentThread() const { return std::this_thread::get_id() == mThread.get_id(); }

    CompletionThread(void* display, void* context);
    CompletionThread(const CompletionThread&) = delete;
    CompletionThread& operator=(const CompletionThread&) = delete;

private:
    // Makes the context current on the thread, then runs work until the process ends.
    void run();

    void* mDisplay;
    void* mContext;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mWork;
    bool mBusy = false;
    // Set once the thread knows whether its context is current; without it no work is taken.
    bool mStarted = false;
    bool mUsable = false;
    std::thread mThread;
};

} // namespace tessaly::platform::gl
