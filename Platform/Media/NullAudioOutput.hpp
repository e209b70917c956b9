#pragma once

#include "Platform/Media/AudioOutput.hpp"

#include <memory>

namespace tessaly::platform {

// A sound device that plays to nowhere: a thread of its own pulls frames at the real pace of the
// format's sample rate, so everything downstream behaves as with a device.
class NullAudioOutput final : public AudioOutput {
public:
    // `periodFrames`: frames pulled per wake-up.
    explicit NullAudioOutput(int periodFrames = 1024);
    ~NullAudioOutput() override;

    std::string name() const override { return "null"; }
    void start(AudioFormat format, Render render, DeviceLost deviceLost) override;
    void stop() override;
    bool isStarted() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
