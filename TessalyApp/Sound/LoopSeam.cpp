/*
 * Makes recordings loopable by blending each channel's tail into its head; `seamlessLoop` applies
 * `loop` to the channels in turn.
 */
#include "TessalyApp/Sound/LoopSeam.hpp"

#include <cmath>
#include <numbers>

namespace tessaly {

std::vector<float> LoopSeam::loop(const std::vector<float>& samples, long long fadeFrames) {
    const auto n = static_cast<long long>(samples.size());
    // For 1000 samples and a requested fade of 400, the fade is 250 and the result has 750
    // samples.
    const long long fade = std::min(fadeFrames, n / 4);
    if (fade < 1) return samples;
    std::vector<float> result(samples.begin(), samples.end() - fade);
    for (long long i = 0; i < fade; ++i) {
        const float angle = (static_cast<float>(i) + 0.5f) / static_cast<float>(fade) *
                            std::numbers::pi_v<float> / 2;
        // At `i` = 0 the tail dominates: sample `n - fade` directly follows the last one kept,
        // which hides the jump back to the start.
        result[static_cast<std::size_t>(i)] =
            samples[static_cast<std::size_t>(i)] * std::sin(angle) +
            samples[static_cast<std::size_t>(n - fade + i)] * std::cos(angle);
    }
    return result;
}

std::optional<platform::AudioBuffer> LoopSeam::seamlessLoop(const platform::AudioBuffer& buffer,
                                                            double fadeSeconds) {
    if (buffer.channels.empty() || buffer.format.channelCount <= 0) return std::nullopt;
    const auto fade = static_cast<long long>(fadeSeconds * buffer.format.sampleRate);
    platform::AudioBuffer result{.format = buffer.format};
    for (const auto& channel : buffer.channels)
        result.channels.push_back(loop(channel, fade));
    return result;
}

} // namespace tessaly
