/*
 * Gives the main thread a handle on one mixer player, forwarding each call to the shared core
 * under a fixed index. Buffers are checked here because the mixer reads them without checking
 * their shape.
 */
#include "Platform/Media/AudioPlayerNode.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/Media/AudioMixerCore.hpp"

namespace tessaly::platform {

AudioPlayerNode::AudioPlayerNode(std::shared_ptr<AudioMixerCore> core, int index,
                                 AudioFormat format)
    : mCore(std::move(core)), mIndex(index), mFormat(format) {}

void AudioPlayerNode::scheduleBuffer(std::shared_ptr<const AudioBuffer> buffer, Schedule schedule) {
    verify(buffer && buffer->format == mFormat &&
               static_cast<int>(buffer->channels.size()) == mFormat.channelCount,
           "a player plays buffers of its own format");
    // The mixer takes one length for the whole buffer, so a shorter channel would be read past its
    // end.
    for (const auto& channel : buffer->channels)
        verify(channel.size() == buffer->frameLength(), "a buffer's channels have one length");
    mCore->schedule(mIndex, std::move(buffer), schedule == Schedule::loops);
}

void AudioPlayerNode::play() {
    // The node keeps its own flag because the voice's belongs to the audio thread while one runs.
    mPlaying = true;
    mCore->play(mIndex);
}

void AudioPlayerNode::stop() {
    mPlaying = false;
    mCore->stop(mIndex);
}

float AudioPlayerNode::volume() const {
    return mCore->volume(mIndex);
}
void AudioPlayerNode::setVolume(float volume) {
    mCore->setVolume(mIndex, volume);
}
float AudioPlayerNode::pan() const {
    return mCore->pan(mIndex);
}
void AudioPlayerNode::setPan(float pan) {
    mCore->setPan(mIndex, pan);
}

} // namespace tessaly::platform
