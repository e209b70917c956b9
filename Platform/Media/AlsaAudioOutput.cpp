#include "Platform/Media/AlsaAudioOutput.hpp"

#include "Platform/Media/MediaError.hpp"

#include <alsa/asoundlib.h>

#include <atomic>
#include <thread>
#include <vector>

namespace tessaly::platform {
namespace {

constexpr int kPeriodFrames = 1024;
constexpr unsigned kLatencyMicroseconds = 80000;

// ALSA writes its own diagnostics to standard error; our errors carry its message instead.
void ignoreLibraryMessages(const char*, int, const char*, int, const char*, ...) {}

void quietLibrary() {
    static const bool quiet = [] {
        snd_lib_error_set_handler(ignoreLibraryMessages);
        return true;
    }();
    (void)quiet;
}

} // namespace

struct AlsaAudioOutput::Impl {
    snd_pcm_t* pcm = nullptr;
    std::atomic<bool> running = false;
    std::thread thread;
};

AlsaAudioOutput::AlsaAudioOutput(std::string device)
    : mDevice(std::move(device)), mImpl(std::make_unique<Impl>()) {}

AlsaAudioOutput::~AlsaAudioOutput() {
    stop();
}

bool AlsaAudioOutput::isAvailable(const std::string& device, std::string* why) {
    quietLibrary();
    snd_pcm_t* pcm = nullptr;
    const int code = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (code < 0) {
        if (why) *why = snd_strerror(code);
        return false;
    }
    snd_pcm_close(pcm);
    return true;
}

void AlsaAudioOutput::start(AudioFormat format, Render render, DeviceLost deviceLost) {
    stop();
    quietLibrary();
    snd_pcm_t* pcm = nullptr;
    if (const int code = snd_pcm_open(&pcm, mDevice.c_str(), SND_PCM_STREAM_PLAYBACK, 0); code < 0)
        throw MediaError(MediaError::Case::audioDeviceFailed, mDevice + ": " + snd_strerror(code));
    if (const int code =
            snd_pcm_set_params(pcm, SND_PCM_FORMAT_FLOAT_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                               static_cast<unsigned>(format.channelCount),
                               static_cast<unsigned>(format.sampleRate), 1, kLatencyMicroseconds);
        code < 0) {
        snd_pcm_close(pcm);
        throw MediaError(MediaError::Case::audioDeviceFailed, mDevice + ": " + snd_strerror(code));
    }
    mImpl->pcm = pcm;
    mImpl->running = true;
    mImpl->thread = std::thread([impl = mImpl.get(), format, render = std::move(render),
                                 deviceLost = std::move(deviceLost)] {
        std::vector<float> period(static_cast<std::size_t>(kPeriodFrames * format.channelCount));
        while (impl->running.load(std::memory_order_acquire)) {
            render(period.data(), kPeriodFrames);
            snd_pcm_sframes_t written = snd_pcm_writei(impl->pcm, period.data(), kPeriodFrames);
            if (written < 0) written = snd_pcm_recover(impl->pcm, static_cast<int>(written), 1);
            if (written < 0) {
                // The device is gone (unplugged, or the sound server went away).
                impl->running = false;
                if (deviceLost) deviceLost();
                return;
            }
        }
    });
}

void AlsaAudioOutput::stop() {
    mImpl->running = false;
    if (mImpl->thread.joinable()) mImpl->thread.join();
    if (mImpl->pcm) {
        snd_pcm_drop(mImpl->pcm);
        snd_pcm_close(mImpl->pcm);
        mImpl->pcm = nullptr;
    }
}

bool AlsaAudioOutput::isStarted() const {
    return mImpl->running;
}

} // namespace tessaly::platform
