#pragma once

#include "Platform/Media/AudioBuffer.hpp"
#include "Platform/Media/AudioFormat.hpp"

#include <memory>

namespace tessaly::platform {

class AudioMixerCore;

// One player of an audio engine, connected to its main mixer in a format of its own (mono or
// stereo, at any sample rate: the mixer converts the rate). It holds one scheduled buffer,
// played once or looped from its start, at a volume and a stereo pan (−1 left … 1 right).
// Made by AudioEngine::attachPlayer. Main thread only.
class AudioPlayerNode {
public:
    enum class Schedule { once, loops };

    AudioPlayerNode(std::shared_ptr<AudioMixerCore> core, int index, AudioFormat format);

    // The format it was connected with; a buffer it plays must be in this format.
    const AudioFormat& outputFormat() const { return mFormat; }
    // Replaces whatever was scheduled; plays once the player plays.
    void scheduleBuffer(std::shared_ptr<const AudioBuffer> buffer,
                        Schedule schedule = Schedule::once);
    void play();
    // Stops at once and drops the scheduled buffer.
    void stop();
    // True from play() until stop(), also after a one-shot buffer has played out.
    bool isPlaying() const { return mPlaying; }

    float volume() const;
    void setVolume(float volume);
    float pan() const;
    void setPan(float pan);

private:
    std::shared_ptr<AudioMixerCore> mCore;
    int mIndex = 0;
    AudioFormat mFormat;
    bool mPlaying = false;
};

} // namespace tessaly::platform
