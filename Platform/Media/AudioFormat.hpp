#pragma once

namespace tessaly::platform {

// The shape of PCM audio: frames per second and channels. Samples are always 32-bit float.
struct AudioFormat {
    double sampleRate = 48000;
    int channelCount = 2;
    bool operator==(const AudioFormat&) const = default;
};

} // namespace tessaly::platform
