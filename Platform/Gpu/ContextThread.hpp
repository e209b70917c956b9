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
    // second context can be had. The thread waits for work until the process ends. GL thread.
    static ContextThread* start(Context& context, const char* name);

    // Runs `work` on the thread, with its context current, after all work added before. Any
    // thread.
    void add(std::function<void()> work);
    // Returns once every piece of work added so far has run. Any thread but this one.
    void waitUntilIdle();
    bool isCurrentThread() const { return std::this_thread::get_id() == mThread.get_id(); }

    ContextThread(void* display, void* context, const char* name);
    ContextThread(const ContextThread&) = delete;
    ContextThread& operator=(const ContextThread&) = delete;

private:
    // Makes the context current on the thread, then runs work until the process ends.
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
    std::thread mThread;
};

} // namespace tessaly::platform::gl
