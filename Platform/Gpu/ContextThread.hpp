#pragma once

// Private to the GPU layer: a thread with a GL context of its own, sharing the process's objects,
// that runs GL work handed to it in order. The context has two: one waits for committed work to
// finish and reads its frames back (Context::completionThread), one compiles and links shader
// programs (Context::shaderThread).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaly::platform::gl {

class Context;

class ContextThread {
public:
    // A thread named `name` with a second context sharing `context`'s objects; null when no
    // second context can be had. The thread waits for work until stop() (the object itself is
    // kept for the process's life, so pointers to it stay good). GL thread.
    static ContextThread* start(Context& context, const char* name);

    // Runs `work` on the thread, with its context current, after all work added before. Any
    // thread. Once stopped, `work` is dropped on the calling thread.
    void add(std::function<void()> work);
    // Ends the thread before the process tears the driver down: the work not begun is dropped
    // on the calling thread (`dropQueued`) or done first, the work under way (a compile, a wait
    // for the GPU) is waited for, and the thread lets its context go, which is then destroyed.
    // Nothing of the driver runs on the thread afterwards. GL thread; later calls do nothing.
    void stop(bool dropQueued);
    // Returns once every piece of work added so far has run. Any thread but this one.
    void waitUntilIdle();
    bool isCurrentThread() const { return std::this_thread::get_id() == mThread.get_id(); }

    ContextThread(void* display, void* context, const char* name);
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

private:
    // Makes the context current on the thread, then runs work until stop().
    void run();

    void* mDisplay;
    void* mContext;
    const char* mName;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::function<void()>> mWork;
    bool mBusy = false;
    // Set once the thread knows whether its context is current; without it no work is taken.
    bool mStarted = false;
    bool mUsable = false;
    bool mStopping = false;
    std::thread mThread;
};

} // namespace tessaly::platform::gl
