#pragma once

// Holds one of the GPU layer's threads at the start of every piece of work it takes (a pipeline
// the shader thread compiles, a buffer the render thread runs), until the test lets it go, and
// records the threads the work started on: a test can then look at the main loop while that work
// is under way, with no timing. Let go and removed when the holder ends.

#include "Platform/Foundation/MainLoop.hpp"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::testing {

class HeldThread {
public:
    using SetHook = void (*)(std::function<void()>);

    // `setHook` installs the thread's test hook (PipelineCompilation::setShaderThreadHook,
    // CommandBuffer::setRenderThreadHook).
    explicit HeldThread(SetHook setHook) : mSetHook(setHook) {
        mSetHook([this] {
            std::unique_lock lock(mMutex);
            mThreads.push_back(std::this_thread::get_id());
            // Wakes a main loop that waits for the work to have started.
            platform::MainLoop::shared().async([] {});
            mChanged.wait(lock, [this] { return mReleased; });
        });
    }
    ~HeldThread() {
        release();
        mSetHook(nullptr);
    }
    HeldThread(const HeldThread&) = delete;
    HeldThread& operator=(const HeldThread&) = delete;

    // The threads work has started on so far (held there until release()).
    std::vector<std::thread::id> threads() {
        std::lock_guard lock(mMutex);
        return mThreads;
    }
    void release() {
        {
            std::lock_guard lock(mMutex);
            mReleased = true;
        }
        mChanged.notify_all();
    }

private:
    SetHook mSetHook;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::thread::id> mThreads;
    bool mReleased = false;
};

} // namespace tessaly::testing
