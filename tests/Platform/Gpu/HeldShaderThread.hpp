#pragma once

// Holds the GPU layer's shader thread at the start of every pipeline it compiles, until the test
// lets it go, and records the threads it compiled on: a test can then look at the main loop while
// a compile is under way, with no timing. Let go and removed when the holder ends.

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Gpu/PipelineCompilation.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tessaly::testing {

class HeldShaderThread {
public:
    HeldShaderThread() {
        platform::PipelineCompilation::setShaderThreadHook([this] {
            std::unique_lock lock(mMutex);
            mThreads.push_back(std::this_thread::get_id());
            // Wakes a main loop that waits for the compile to have started.
            platform::MainLoop::shared().async([] {});
            mChanged.wait(lock, [this] { return mReleased; });
        });
    }
    ~HeldShaderThread() {
        release();
        platform::PipelineCompilation::setShaderThreadHook(nullptr);
    }
    HeldShaderThread(const HeldShaderThread&) = delete;
    HeldShaderThread& operator=(const HeldShaderThread&) = delete;

    // The threads compiles have started on so far (held there until release()).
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
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::thread::id> mThreads;
    bool mReleased = false;
};

} // namespace tessaly::testing
