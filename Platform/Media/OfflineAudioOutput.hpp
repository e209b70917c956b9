#pragma once

#include "Platform/Media/AudioOutput.hpp"

#include <vector>

namespace tessaly::platform {

// A sound device driven by hand, for tests: nothing renders until pull() asks for frames, on the
// calling thread.
class OfflineAudioOutput final : public AudioOutput {
public:
    std::string name() const override { return "offline"; }
    void start(AudioFormat format, Render render, DeviceLost deviceLost) override;
    void stop() override;
    bool isStarted() const override { return mStarted; }

    const AudioFormat& format() const { return mFormat; }
    // Renders `frameCount` interleaved frames; while stopped, none (an empty result).
    std::vector<float> pull(int frameCount);
    // Acts as a device that went away: stops and reports it.
    void loseDevice();
    int startCount() const { return mStartCount; }

private:
    AudioFormat mFormat;
    Render mRender;
    DeviceLost mDeviceLost;
    bool mStarted = false;
    int mStartCount = 0;
};

} // namespace tessaly::platform
