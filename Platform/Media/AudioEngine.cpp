#include "Platform/Media/AudioEngine.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioMixerCore.hpp"
#include "Platform/Media/AudioOutput.hpp"

namespace tessaly::platform {

std::shared_ptr<AudioEngine> AudioEngine::make(std::shared_ptr<AudioOutput> output, MainLoop& loop,
                                               AudioFormat format) {
    return std::make_shared<AudioEngine>(std::move(output), loop, format);
}

AudioEngine::AudioEngine(std::shared_ptr<AudioOutput> output, MainLoop& loop, AudioFormat format)
    : mOutput(std::move(output)), mLoop(loop), mCore(std::make_shared<AudioMixerCore>(format)) {}

AudioEngine::~AudioEngine() {
    pause();
}

const AudioFormat& AudioEngine::outputFormat() const {
    return mCore->outputFormat();
}

std::shared_ptr<AudioPlayerNode> AudioEngine::attachPlayer(AudioFormat format) {
    auto player = std::make_shared<AudioPlayerNode>(mCore, mCore->addPlayer(), format);
    mPlayers.push_back(player);
    return player;
}

void AudioEngine::start() {
    if (mRunning) return;
    mCore->setAudioThreadActive(true);
    std::weak_ptr<AudioEngine> weak = weak_from_this();
    try {
        mOutput->start(
            mCore->outputFormat(),
            [core = mCore](float* frames, int count) { core->render(frames, count); },
            [weak, loop = mLoop.handle()] {
                loop.async([weak] {
                    if (auto self = weak.lock()) self->deviceLost();
                });
            });
    } catch (...) {
        mCore->setAudioThreadActive(false);
        throw;
    }
    mRunning = true;
}

void AudioEngine::pause() {
    if (!mRunning) return;
    mOutput->stop();
    mCore->setAudioThreadActive(false);
    mRunning = false;
}

void AudioEngine::deviceLost() {
    if (!mRunning) return;
    pause();
    if (mConfigurationChange) mConfigurationChange();
}

float AudioEngine::mainMixerVolume() const {
    return mCore->mainVolume();
}
void AudioEngine::setMainMixerVolume(float volume) {
    mCore->setMainVolume(volume);
}

} // namespace tessaly::platform
