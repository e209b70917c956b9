#pragma once

#include "Platform/Media/AudioBuffer.hpp"

#include <optional>
#include <vector>

namespace tessaly {

// Turns a recording into a buffer that loops without a click: the tail is crossfaded into the
// head along a sine and cosine (constant power) and then cut off, so the last sample runs on
// into the first.
namespace LoopSeam {

// One channel. The fade is limited to a quarter of the samples; under one frame nothing changes.
// The result is `fade` samples shorter than the input.
std::vector<float> loop(const std::vector<float>& samples, long long fadeFrames);

// Every channel with the same fade of `fadeSeconds` (truncated to frames). No result for a
// buffer without channels.
std::optional<platform::AudioBuffer> seamlessLoop(const platform::AudioBuffer& buffer,
                                                  double fadeSeconds);

} // namespace LoopSeam

} // namespace tessaly
