/*
 * Runs render on a thread of its own and drops the samples. start() launches the thread, which
 * loops while the shared atomic flag is set; stop() clears the flag and joins. Render must not
 * call stop() or start(), since a thread cannot join itself.
 */
#include "Platform/Media/NullAudioOutput.hpp"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace tessaly::platform {

struct NullAudioOutput::Impl {
    int periodFrames = 1024;
    std::atomic<bool> running = false;
    std::thread thread;
};

NullAudioOutput::NullAudioOutput(int periodFrames) : mImpl(std::make_unique<Impl>()) {
    mImpl->periodFrames = periodFrames > 0 ? periodFrames : 1024;
}

NullAudioOutput::~NullAudioOutput() {
    // Joining here keeps the raw Impl pointer held by the thread valid until its loop has ended.
    stop();
}

void NullAudioOutput::start(AudioFormat format, Render render, DeviceLost) {
    stop();
    mImpl->running = true;
    mImpl->thread = std::thread([impl = mImpl.get(), format, render = std::move(render)] {
        // The audio thread keeps the device's pace on the steady clock: one period per period's
        // length, however long rendering took.
        const int frames = impl->periodFrames;
        std::vector<float> scratch(static_cast<std::size_t>(frames * format.channelCount));
        const auto period = std::chrono::duration<double>(frames / format.sampleRate);
        auto due = std::chrono::steady_clock::now();
        while (impl->running.load(std::memory_order_acquire)) {
            render(scratch.data(), frames);
            // Stepping from the previous due time, not from now, keeps delays from adding up:
            // after a late period the sleep returns at once.
            due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::this_thread::sleep_until(due);
        }
    });
}

void NullAudioOutput::stop() {
    mImpl->running = false;
    if (mImpl->thread.joinable()) mImpl->thread.join();
}

bool NullAudioOutput::isStarted() const {
    return mImpl->running;
}

} // namespace tessaly::platform
