#pragma once

#include "Platform/Media/AudioOutput.hpp"

#include <memory>
#include <string>

namespace tessaly::platform {

// A sound device through ALSA ("default" reaches PipeWire or PulseAudio on a desktop through
// their ALSA plug-ins). A thread of its own renders a period at a time and writes it to the
// device, which sets the pace.
class AlsaAudioOutput final : public AudioOutput {
public:
    explicit AlsaAudioOutput(std::string device = "default");
    ~AlsaAudioOutput() override;

    // Whether the device can be opened for playback now.
    static bool isAvailable(const std::string& device, std::string* why = nullptr);

    std::string name() const override { return "ALSA " + mDevice; }
    void start(AudioFormat format, Render render, DeviceLost deviceLost) override;
    void stop() override;
    bool isStarted() const override;

private:
    struct Impl;
    std::string mDevice;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
