#pragma once

#include "Platform/Media/AudioFormat.hpp"
#include "Platform/Media/AudioPlayerNode.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace tessaly::platform {

class AudioMixerCore;
class AudioOutput;
class MainLoop;

// Our audio graph: players attached to one main mixer that feeds an output device. The engine
// runs while the output pulls frames; pausing stops the device but keeps the players and what
// they hold, so start() resumes where they were. When the device goes away while running the
// engine stops and the configuration-change handler runs on the main loop.
// Main thread only.
class AudioEngine : public std::enable_shared_from_this<AudioEngine> {
public:
    [[nodiscard]] static std::shared_ptr<AudioEngine> make(std::shared_ptr<AudioOutput> output,
                                                           MainLoop& loop, AudioFormat format = {});
    AudioEngine(std::shared_ptr<AudioOutput> output, MainLoop& loop,
                AudioFormat format); // use make()
    ~AudioEngine();

    const AudioFormat& outputFormat() const;
    const std::shared_ptr<AudioOutput>& output() const { return mOutput; }
    const std::vector<std::shared_ptr<AudioPlayerNode>>& players() const { return mPlayers; }

    // Attaches a player and connects it to the main mixer in `format`.
    std::shared_ptr<AudioPlayerNode> attachPlayer(AudioFormat format);

    // Starts the output. Throws MediaError (audioDeviceFailed); the engine then stays stopped.
    void start();
    void pause();
    bool isRunning() const { return mRunning; }

    float mainMixerVolume() const;
    void setMainMixerVolume(float volume);

    // Runs on the main loop after the device went away while running (the engine has stopped).
    void setConfigurationChangeHandler(std::function<void()> handler) {
        mConfigurationChange = std::move(handler);
    }

private:
    void deviceLost();

    std::shared_ptr<AudioOutput> mOutput;
    MainLoop& mLoop;
    std::shared_ptr<AudioMixerCore> mCore;
    std::vector<std::shared_ptr<AudioPlayerNode>> mPlayers;
    std::function<void()> mConfigurationChange;
    bool mRunning = false;
};

} // namespace tessaly::platform
