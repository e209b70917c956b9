#pragma once

#include "Platform/Media/AudioBuffer.hpp"
#include "Platform/Media/AudioFormat.hpp"

#include <atomic>
#include <memory>

namespace tessaly::platform {

// The mixer shared by the main thread and the audio thread: players with their scheduled buffers,
// volumes and pans, summed into the output. Nothing on the audio thread takes a lock or frees
// memory: the main thread hands over commands through a single-producer ring, volumes and pans
// are atomics, and buffers the audio thread lets go of come back through a second ring and are
// freed on the main thread (collectGarbage).
//
// While no audio thread runs (setAudioThreadActive(false)) commands apply at once on the main
// thread. Used by AudioEngine and AudioPlayerNode only.
class AudioMixerCore {
public:
    static constexpr int kMaximumPlayers = 64;

    explicit AudioMixerCore(AudioFormat outputFormat);
    ~AudioMixerCore();
    AudioMixerCore(const AudioMixerCore&) = delete;
    AudioMixerCore& operator=(const AudioMixerCore&) = delete;

    const AudioFormat& outputFormat() const { return mOutputFormat; }

    // Main thread.
    int addPlayer();
    void schedule(int player, std::shared_ptr<const AudioBuffer> buffer, bool loops);
    void play(int player);
    void stop(int player);
    void setVolume(int player, float volume);
    void setPan(int player, float pan);
    float volume(int player) const;
    float pan(int player) const;
    void setMainVolume(float volume) { mMainVolume.store(volume, std::memory_order_relaxed); }
    float mainVolume() const { return mMainVolume.load(std::memory_order_relaxed); }
    // Set before an audio thread starts and after it has stopped.
    void setAudioThreadActive(bool active);
    void collectGarbage();

    // Audio thread (or the main thread while none is active).
    void render(float* interleaved, int frameCount);

private:
    struct Impl;
    AudioFormat mOutputFormat;
    std::atomic<float> mMainVolume = 1.0f;
    std::unique_ptr<Impl> mImpl;
};

} // namespace tessaly::platform
