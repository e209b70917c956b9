#pragma once

#include "Platform/Media/AudioFormat.hpp"

#include <cstddef>
#include <vector>

namespace tessaly::platform {

// De-interleaved 32-bit float PCM: one sample array per channel, all of the same length.
struct AudioBuffer {
    AudioFormat format;
    std::vector<std::vector<float>> channels;

    std::size_t frameLength() const { return channels.empty() ? 0 : channels.front().size(); }
    double duration() const {
        return format.sampleRate > 0 ? frameLength() / format.sampleRate : 0;
    }
    bool operator==(const AudioBuffer&) const = default;
};

} // namespace tessaly::platform
