#pragma once

#include "Platform/Media/AudioFormat.hpp"

#include <functional>
#include <memory>
#include <string>

namespace tessaly::platform {

// Everything the audio engine needs from a sound device: it pulls interleaved float frames from
// the engine's render callback on a thread of its own. start() and stop() belong to the main
// thread; the callbacks run on the output's audio thread.
class AudioOutput {
public:
    // Fills `frameCount` interleaved frames of the started format. Audio thread.
    using Render = std::function<void(float* interleaved, int frameCount)>;
    // The device went away or failed while playing; the output has stopped pulling. Audio thread.
    using DeviceLost = std::function<void()>;

    virtual ~AudioOutput() = default;
    // Which device this is, for the log.
    virtual std::string name() const = 0;
    // Starts pulling frames. Throws MediaError (audioDeviceFailed) when the device cannot start.
    virtual void start(AudioFormat format, Render render, DeviceLost deviceLost) = 0;
    // Stops pulling; when it returns the render callback is no longer running and will not run
    // again until the next start(). Harmless when stopped.
    virtual void stop() = 0;
    virtual bool isStarted() const = 0;

    // The default device through ALSA, or, where there is none, the null output (said once in the
    // log).
    static std::shared_ptr<AudioOutput> makeDefault();
};

} // namespace tessaly::platform
