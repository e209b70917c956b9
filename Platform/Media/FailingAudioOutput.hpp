#pragma once

#include "Platform/Media/AudioOutput.hpp"

namespace tessaly::platform {

// A sound device that never starts: every start() throws, as a device that is busy or missing.
class FailingAudioOutput final : public AudioOutput {
public:
    std::string name() const override { return "failing"; }
    void start(AudioFormat format, Render render, DeviceLost deviceLost) override;
    void stop() override {}
    bool isStarted() const override { return false; }
    int attempts() const { return mAttempts; }

private:
    int mAttempts = 0;
};

} // namespace tessaly::platform
