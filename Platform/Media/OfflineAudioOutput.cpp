/*
 * Keeps the callbacks given to start() and runs them on the caller's thread, from pull() and
 * loseDevice().
 */
#include "Platform/Media/OfflineAudioOutput.hpp"

namespace tessaly::platform {

void OfflineAudioOutput::start(AudioFormat format, Render render, DeviceLost deviceLost) {
    mFormat = format;
    mRender = std::move(render);
    mDeviceLost = std::move(deviceLost);
    mStarted = true;
    ++mStartCount;
}

void OfflineAudioOutput::stop() {
    mStarted = false;
    mRender = nullptr;
}

std::vector<float> OfflineAudioOutput::pull(int frameCount) {
    if (!mStarted || frameCount <= 0) return {};
    std::vector<float> frames(static_cast<std::size_t>(frameCount * mFormat.channelCount));
    mRender(frames.data(), frameCount);
    return frames;
}

void OfflineAudioOutput::loseDevice() {
    if (!mStarted) return;
    // The copy lets the callback call start() again, which replaces mDeviceLost, without
    // destroying the function that is running.
    auto lost = mDeviceLost;
    stop();
    if (lost) lost();
}

} // namespace tessaly::platform
