/*
 * Mixes the players' buffers into one interleaved float block, converting sample rates on the way.
 * Main-thread calls become commands, which are applied at once or queued for render() to drain
 * before it mixes, so a voice is touched by one thread at a time. Volumes and pans bypass that
 * queue as atomics, so a new volume may be heard before a buffer scheduled ahead of it. Buffers a
 * voice drops travel back through the second ring until collectGarbage() lets go of them.
 */
#include "Platform/Media/AudioMixerCore.hpp"

#include "Platform/Foundation/Verify.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace tessaly::platform {
namespace {

// A fixed ring for one producer thread and one consumer thread.
template <class T, std::size_t Capacity> class SpscRing {
public:
    // One slot stays empty so that equal indices can only mean an empty ring: a capacity of 1024
    // holds 1023 values. The slot is written before the release store of the tail, which pairs
    // with the acquire load in pop(), so the consumer never sees a half-written value. On a full
    // ring the value is not moved from.
    bool push(T&& value) {
        const auto tail = mTail.load(std::memory_order_relaxed);
        const auto next = (tail + 1) % Capacity;
        if (next == mHead.load(std::memory_order_acquire)) return false;
        mSlots[tail] = std::move(value);
        mTail.store(next, std::memory_order_release);
        return true;
    }
    bool pop(T& value) {
        const auto head = mHead.load(std::memory_order_relaxed);
        if (head == mTail.load(std::memory_order_acquire)) return false;
        // Moving out leaves the slot's shared pointer null, so the ring does not keep a taken
        // buffer alive until the slot is used again.
        value = std::move(mSlots[head]);
        mHead.store((head + 1) % Capacity, std::memory_order_release);
        return true;
    }

private:
    std::array<T, Capacity> mSlots{};
    std::atomic<std::size_t> mHead = 0;
    std::atomic<std::size_t> mTail = 0;
};

// The buffer and the loop flag count only for schedule; play and stop leave them at their
// defaults.
struct Command {
    enum class Kind { schedule, play, stop } kind = Kind::play;
    int player = 0;
    std::shared_ptr<const AudioBuffer> buffer;
    bool loops = false;
};

// What the audio thread owns of one player.
struct Voice {
    std::shared_ptr<const AudioBuffer> buffer;
    double position = 0; // in the buffer's frames
    bool loops = false;
    // Independent of the buffer: a player told to play with nothing scheduled starts sounding as
    // soon as a buffer arrives.
    bool playing = false;
};

// Written on the main thread and read once per player in each render. Relaxed order is enough
// because no other data depends on these values.
struct Parameters {
    std::atomic<float> volume = 1.0f;
    std::atomic<float> pan = 0.0f;
};

// Balance: the far side fades out as the pan moves towards the other side; the near side stays.
std::pair<float, float> panGains(float pan) {
    // A pan that is not finite counts as centre, the rest is clamped to −1 … 1. A pan of 0.25
    // gives gains of 0.75 left and 1 right; −1 gives 1 and 0.
    pan = std::fmax(-1.0f, std::fmin(1.0f, std::isfinite(pan) ? pan : 0.0f));
    return {pan > 0 ? 1.0f - pan : 1.0f, pan < 0 ? 1.0f + pan : 1.0f};
}

} // namespace

struct AudioMixerCore::Impl {
    std::array<Parameters, kMaximumPlayers> parameters;
    std::array<Voice, kMaximumPlayers> voices;
    std::atomic<int> playerCount = 0;
    // A plain bool because only main-thread calls read or write it; render() does not look at it.
    bool audioThreadActive = false;
    SpscRing<Command, 1024> commands;
    SpscRing<std::shared_ptr<const AudioBuffer>, 1024> garbage;

    // Audio side: lets go of a buffer without freeing it here.
    void release(std::shared_ptr<const AudioBuffer>& buffer) {
        if (!buffer) return;
        // With the ring full (the main thread has not collected for a long time) the buffer is
        // freed here: a rare glitch rather than a leak.
        if (!garbage.push(std::move(buffer))) buffer.reset();
        buffer.reset();
    }

    // Runs on whichever thread owns the voices at the time: from render(), or from the main thread
    // while no audio thread is active. The player index is used unchecked.
    void apply(Command& command) {
        auto& voice = voices[static_cast<std::size_t>(command.player)];
        switch (command.kind) {
        case Command::Kind::schedule:
            // The old buffer must leave through release() before the assignment below, which could
            // otherwise drop its last reference and free it on the audio thread.
            release(voice.buffer);
            voice.buffer = std::move(command.buffer);
            // The playing flag is left alone, so a buffer scheduled on a playing voice is heard
            // from its first frame straight away.
            voice.position = 0;
            voice.loops = command.loops;
            break;
        case Command::Kind::play:
            voice.playing = true;
            break;
        case Command::Kind::stop:
            voice.playing = false;
            release(voice.buffer);
            voice.position = 0;
            break;
        }
    }

    void send(Command command) {
        if (!audioThreadActive) {
            apply(command);
            return;
        }
        // Up to 1023 commands can wait between two renders; one more fails this check.
        verify(commands.push(std::move(command)), "the audio command ring is full");
    }
};

AudioMixerCore::AudioMixerCore(AudioFormat outputFormat)
    : mOutputFormat(outputFormat), mImpl(std::make_unique<Impl>()) {}

AudioMixerCore::~AudioMixerCore() = default;

// Indices are handed out in order and a player is never removed, so an index stays valid for the
// mixer's life.
int AudioMixerCore::addPlayer() {
    const int index = mImpl->playerCount.load(std::memory_order_relaxed);
    verify(index < kMaximumPlayers, "too many audio players");
    mImpl->parameters[static_cast<std::size_t>(index)].volume = 1.0f;
    mImpl->parameters[static_cast<std::size_t>(index)].pan = 0.0f;
    // Stored last, with release order: a render that sees the new count also sees the defaults set
    // above.
    mImpl->playerCount.store(index + 1, std::memory_order_release);
    return index;
}

void AudioMixerCore::schedule(int player, std::shared_ptr<const AudioBuffer> buffer, bool loops) {
    // Collecting first makes room in the garbage ring. The buffer replaced by this call comes back
    // at a later collection.
    collectGarbage();
    mImpl->send({.kind = Command::Kind::schedule,
                 .player = player,
                 .buffer = std::move(buffer),
                 .loops = loops});
}

void AudioMixerCore::play(int player) {
    mImpl->send({.kind = Command::Kind::play, .player = player});
}

void AudioMixerCore::stop(int player) {
    mImpl->send({.kind = Command::Kind::stop, .player = player});
    // Without an audio thread the stop has already been applied, so this lets go of the dropped
    // buffer at once; otherwise it may only come back at a later call.
    collectGarbage();
}

void AudioMixerCore::setVolume(int player, float volume) {
    mImpl->parameters[static_cast<std::size_t>(player)].volume.store(volume,
                                                                     std::memory_order_relaxed);
}

void AudioMixerCore::setPan(int player, float pan) {
    mImpl->parameters[static_cast<std::size_t>(player)].pan.store(pan, std::memory_order_relaxed);
}

float AudioMixerCore::volume(int player) const {
    return mImpl->parameters[static_cast<std::size_t>(player)].volume.load(
        std::memory_order_relaxed);
}

float AudioMixerCore::pan(int player) const {
    return mImpl->parameters[static_cast<std::size_t>(player)].pan.load(std::memory_order_relaxed);
}

void AudioMixerCore::setAudioThreadActive(bool active) {
    if (!active) {
        // The audio thread has stopped: what it had not taken yet applies now.
        Command command;
        // The main thread stands in as the ring's consumer, which is allowed only once the audio
        // thread is gone. Commands left in the ring would be overtaken by later ones applied
        // directly.
        while (mImpl->commands.pop(command))
            mImpl->apply(command);
    }
    mImpl->audioThreadActive = active;
    collectGarbage();
}

void AudioMixerCore::collectGarbage() {
    std::shared_ptr<const AudioBuffer> buffer;
    // Only the mixer's reference goes; the samples live on while someone else holds the buffer.
    while (mImpl->garbage.pop(buffer))
        buffer.reset();
}

void AudioMixerCore::render(float* interleaved, int frameCount) {
    auto& impl = *mImpl;
    Command command;
    while (impl.commands.pop(command))
        impl.apply(command);

    const int outputChannels = mOutputFormat.channelCount;
    // Players add to the block, so it must start at silence. Channels past the second stay at
    // zero.
    std::fill(interleaved, interleaved + static_cast<std::ptrdiff_t>(frameCount) * outputChannels,
              0.0f);
    const float main = mMainVolume.load(std::memory_order_relaxed);
    const int players = impl.playerCount.load(std::memory_order_acquire);
    for (int index = 0; index < players; ++index) {
        auto& voice = impl.voices[static_cast<std::size_t>(index)];
        if (!voice.playing || !voice.buffer) continue;
        const auto& buffer = *voice.buffer;
        const auto length = buffer.frameLength();
        if (length == 0 || buffer.channels.empty()) continue;
        const auto& parameters = impl.parameters[static_cast<std::size_t>(index)];
        const float volume = parameters.volume.load(std::memory_order_relaxed) * main;
        const auto [leftGain, rightGain] = panGains(parameters.pan.load(std::memory_order_relaxed));
        const auto& left = buffer.channels[0];
        const auto& right = buffer.channels.size() > 1 ? buffer.channels[1] : buffer.channels[0];
        // Source frames per output frame: 44100 Hz into 48000 Hz gives 0.91875, so 480 output
        // frames use up 441 source frames.
        const double step = buffer.format.sampleRate / mOutputFormat.sampleRate;
        bool finished = false;
        if (volume == 0.0f) {
            // A silent player only moves on: the ambient loops spend most of their life at 0.
            voice.position += step * frameCount;
            if (voice.position >= static_cast<double>(length)) {
                if (voice.loops)
                    voice.position = std::fmod(voice.position, static_cast<double>(length));
                else
                    finished = true;
            }
        }
        // Testing the volume here keeps a silent player, already advanced above, from moving
        // twice.
        for (int frame = 0; frame < frameCount && !finished && volume != 0.0f; ++frame) {
            const auto at = static_cast<std::size_t>(voice.position);
            const auto fraction = static_cast<float>(voice.position - static_cast<double>(at));
            // The position is below the length whenever this line is reached, so `at` is a valid
            // index. In a buffer of 100 frames, frame 99 blends towards frame 0 when looping,
            // which joins the seam, and towards itself when played once.
            const std::size_t next = at + 1 < length ? at + 1 : (voice.loops ? 0 : at);
            // Linear interpolation: position 10.25 takes frame 10 plus a quarter of the step to
            // frame 11.
            const float l = left[at] + (left[next] - left[at]) * fraction;
            const float r = right[at] + (right[next] - right[at]) * fraction;
            float* out = interleaved + static_cast<std::ptrdiff_t>(frame) * outputChannels;
            if (outputChannels == 1) {
                // Averaging the two sides keeps a centred mono buffer at its own level: half of l
                // + l is l.
                out[0] += 0.5f * (l * leftGain + r * rightGain) * volume;
            } else {
                out[0] += l * leftGain * volume;
                out[1] += r * rightGain * volume;
            }
            voice.position += step;
            if (voice.position >= static_cast<double>(length)) {
                if (voice.loops) {
                    // The remainder is kept rather than reset to 0, so the loop does not drift:
                    // 100.4 in 100 frames goes on at 0.4.
                    voice.position = std::fmod(voice.position, static_cast<double>(length));
                } else {
                    finished = true;
                }
            }
        }
        // A one-shot buffer that has played out is let go; the player stays "playing" and silent
        // until it is stopped or given another buffer.
        if (finished) {
            impl.release(voice.buffer);
            voice.position = 0;
        }
    }
}

} // namespace tessaly::platform
