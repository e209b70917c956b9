/*
 * Turns target gains into sound, moving between gliding, waiting and paused. New targets or a
 * thunder cue start the audio engine and the glide timer; tick() moves the volumes until they all
 * match their targets, then hands over to a one-shot housekeeping timer, whose tidy() frees silent
 * loops or pauses the device. At most one of the two timers exists at a time. The glide runs only
 * while the audio engine does, so startEngine() has to come before startGlide().
 */
#include "TessalyApp/Sound/SoundEngine.hpp"

#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioEngine.hpp"
#include "Platform/Media/AudioFile.hpp"
#include "Platform/Media/AudioOutput.hpp"
#include "Platform/Media/AudioPlayerNode.hpp"
#include "Platform/Media/MediaError.hpp"
#include "TessalyApp/AppResources.hpp"
#include "TessalyApp/Sound/LoopSeam.hpp"
#include "TessalyApp/Sound/SoundResidency.hpp"

#include <algorithm>
#include <cmath>

namespace tessaly {
namespace {

const platform::Log& soundLog() {
    static const platform::Log log("quaystone.tessaly", "sound");
    return log;
}

std::optional<platform::AudioBuffer> readWhole(const std::filesystem::path& file) {
    try {
        return platform::AudioFile::read(file);
    } catch (const platform::MediaError&) {
        // An unreadable sound is left out; the rest plays on.
        return std::nullopt;
    }
}

} // namespace

std::shared_ptr<SoundEngine> SoundEngine::make(std::shared_ptr<platform::AudioOutput> output,
                                               platform::MainLoop& loop,
                                               std::filesystem::path soundsFolder) {
    auto engine = std::make_shared<SoundEngine>(std::move(output), loop, std::move(soundsFolder));
    std::weak_ptr<SoundEngine> weak = engine;
    // Set here and not in the constructor, because a weak reference exists only once a shared_ptr
    // owns the engine.
    engine->mEngine->setConfigurationChangeHandler([weak] {
        if (auto self = weak.lock()) self->configurationChanged();
    });
    return engine;
}

SoundEngine::SoundEngine(std::shared_ptr<platform::AudioOutput> output, platform::MainLoop& loop,
                         std::filesystem::path soundsFolder)
    : mLoop(loop), mSoundsFolder(std::move(soundsFolder)),
      mEngine(platform::AudioEngine::make(std::move(output), loop)) {}

SoundEngine::~SoundEngine() {
    if (mTimer) mTimer->invalidate();
    if (mHousekeeping) mHousekeeping->invalidate();
    // audio() shares ownership of the audio engine, which may therefore outlive this object; it
    // must lose the handler and be paused explicitly.
    mEngine->setConfigurationChangeHandler(nullptr);
    mEngine->pause();
}

std::filesystem::path SoundEngine::defaultSoundsFolder() {
    try {
        return AppResources::folder() / "Sounds";
    } catch (const AppResourcesError&) {
        // Without resources there are no sounds: every layer stays without a player.
        return {};
    }
}

std::optional<std::filesystem::path> SoundEngine::url(std::string_view name) const {
    // Joined to an empty folder, the name would become a relative path and be looked up in the
    // working directory.
    if (mSoundsFolder.empty()) return std::nullopt;
    auto file = mSoundsFolder / (std::string(name) + ".m4a");
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

void SoundEngine::setMasterVolume(double volume) {
    if (volume == mMasterVolume) return;
    mMasterVolume = volume;
    // Loop volumes are written only by tick(), so a glide is needed even when no target moved.
    // While the device is paused this does nothing, and the next glide picks up the new volume.
    startGlide();
}

double SoundEngine::target(SoundLayer layer) const {
    const auto found = mTarget.find(layer);
    return found == mTarget.end() ? 0 : found->second;
}

double SoundEngine::current(SoundLayer layer) const {
    const auto found = mCurrent.find(layer);
    return found == mCurrent.end() ? 0 : found->second;
}

std::set<SoundLayer> SoundEngine::residentLayers() const {
    std::set<SoundLayer> layers;
    for (const auto& [layer, buffer] : mLoops)
        layers.insert(layer);
    return layers;
}

std::shared_ptr<platform::AudioPlayerNode> SoundEngine::player(SoundLayer layer) const {
    const auto found = mPlayers.find(layer);
    return found == mPlayers.end() ? nullptr : found->second;
}

bool SoundEngine::isRunning() const {
    return mEngine->isRunning();
}

bool SoundEngine::isAudible() const {
    // Judged by the targets and not the current volumes: loops that are still fading out no longer
    // count.
    return !SoundResidency::wanted(mTarget).empty() || mLoop.now() < mThunderUntil;
}

void SoundEngine::configure() {
    if (mConfigured) return;
    // Set before the work, so a sound that fails here is not tried again later.
    mConfigured = true;
    for (const auto layer : allSoundLayers) {
        const auto file = url(rawValue(layer));
        if (!file) continue;
        try {
            // Only the format is read here; the samples wait for load(). A player keeps its own
            // file's format, and starts at volume 0 so that nothing is heard before the first
            // tick.
            auto player = mEngine->attachPlayer(platform::AudioFile::processingFormat(*file));
            player->setVolume(0);
            mPlayers[layer] = std::move(player);
        } catch (const platform::MediaError&) {
            // This loop stays without a player.
        }
    }
    std::optional<platform::AudioFormat> thunderFormat;
    if (const auto file = url("thunder-forked-1")) {
        try {
            thunderFormat = platform::AudioFile::processingFormat(*file);
        } catch (const platform::MediaError&) {
            // Fall back on a loop's format below.
        }
    }
    if (!thunderFormat && !mPlayers.empty())
        thunderFormat = mPlayers.begin()->second->outputFormat();
    // All voices share one format, taken from a thunder file, else from the first loop player,
    // else from the engine's output. playNow() skips a recording in any other format.
    for (int i = 0; i < kVoiceCount; ++i)
        mVoices.push_back(mEngine->attachPlayer(thunderFormat.value_or(mEngine->outputFormat())));
}

void SoundEngine::startEngine() {
    if (mEngine->isRunning()) return;
    try {
        mEngine->start();
    } catch (const platform::MediaError& error) {
        soundLog().error(std::string("tessaly sound: could not start audio (") + error.what() +
                         ")");
        return;
    }
    for (const auto& [layer, player] : mPlayers) {
        const auto loop = mLoops.find(layer);
        // A loop loaded while the engine was stopped has not been scheduled yet. One that is
        // already playing must not be queued a second time.
        if (player->isPlaying() || loop == mLoops.end()) continue;
        player->scheduleBuffer(loop->second, platform::AudioPlayerNode::Schedule::loops);
        player->play();
    }
}

void SoundEngine::setTargets(SoundGains targets) {
    mTarget = std::move(targets);
    const auto wanted = SoundResidency::wanted(mTarget);
    if (isAudible()) {
        configure();
        startEngine();
        startGlide();
        for (const auto layer : wanted)
            load(layer);
    }
    // A layer that is wanted again loses its silence mark, so its release time counts afresh the
    // next time it falls silent.
    for (const auto layer : wanted)
        mSilentSince.erase(layer);
    // Needed when everything was just turned off: the block above is skipped, but the loops still
    // have to fade out. After that block it does nothing, as the timer already exists.
    startGlide();
}

void SoundEngine::load(SoundLayer layer) {
    if (mLoops.contains(layer)) return;
    const auto player = this->player(layer);
    if (!player) return;
    const auto file = url(rawValue(layer));
    if (!file) return;
    const auto recording = readWhole(*file);
    if (!recording) return;
    auto seamed = LoopSeam::seamlessLoop(*recording, kSeamFade);
    // The player was attached with the file's format, and a buffer in another one is not scheduled
    // on it.
    if (!seamed || seamed->format != player->outputFormat()) return;
    auto buffer = std::make_shared<const platform::AudioBuffer>(std::move(*seamed));
    mLoops[layer] = buffer;
    if (mEngine->isRunning()) {
        player->scheduleBuffer(buffer, platform::AudioPlayerNode::Schedule::loops);
        player->play();
    }
}

void SoundEngine::startGlide() {
    if (mTimer || !mEngine->isRunning()) return;
    // A deadline planned before this glide may no longer hold; the tick that settles plans a new
    // one.
    if (mHousekeeping) {
        mHousekeeping->invalidate();
        mHousekeeping.reset();
    }
    std::weak_ptr<SoundEngine> weak = weak_from_this();
    mTimer = mLoop.scheduleTimer(kGlideStep, true, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->tick();
    });
}

void SoundEngine::tick(double step) {
    // The share of the remaining distance covered in one step, which makes the glide independent
    // of the tick length. With a step of 1/30 s it is about 0.047, so a rise from 0 to 1 passes
    // 0.047, then 0.091, and snaps to 1 after about 160 ticks, or 5.3 s.
    const double k = 1 - std::exp(-step / kGlideTimeConstant);
    const double now = mLoop.now();
    for (const auto layer : allSoundLayers) {
        const double t = target(layer);
        double c = current(layer);
        c += k * (t - c);
        // The exponential approach only creeps towards its target. Without the snap the exact
        // comparisons in settled() and in the silence test below could not be relied on, and the
        // timer would run on.
        if (std::fabs(t - c) < kSnapDistance) c = t;
        mCurrent[layer] = c;
        if (const auto player = this->player(layer))
            player->setVolume(static_cast<float>(c * mMasterVolume));
        if (mLoops.contains(layer) && c == 0 && t <= SoundResidency::kWantedThreshold &&
            !mSilentSince.contains(layer))
            mSilentSince[layer] = now;
    }
    if (settled()) {
        if (mTimer) {
            mTimer->invalidate();
            mTimer.reset();
        }
        scheduleHousekeeping();
    }
}

bool SoundEngine::settled() const {
    for (const auto layer : allSoundLayers)
        if (current(layer) != target(layer)) return false;
    return true;
}

void SoundEngine::scheduleHousekeeping() {
    if (mHousekeeping) {
        mHousekeeping->invalidate();
        mHousekeeping.reset();
    }
    const double now = mLoop.now();
    std::optional<double> deadline;
    // Both deadlines are in seconds from now, and the earlier one wins. With now at 100 and
    // thunder until 110 the stop comes in 13 s; without thunder the distant past gives way to the
    // plain 3 s.
    if (SoundResidency::wanted(mTarget).empty())
        deadline = std::max(mThunderUntil + kStopAfter - now, kStopAfter);
    if (const auto release = SoundResidency::nextRelease(mSilentSince, mTarget, now))
        deadline = deadline ? std::min(*deadline, *release) : *release;
    if (!deadline) return;
    std::weak_ptr<SoundEngine> weak = weak_from_this();
    mHousekeeping = mLoop.scheduleTimer(
        std::max(*deadline, 0.1), false,
        [weak](platform::Timer&) {
            if (auto self = weak.lock()) {
                // Cleared before tidy(), which may set a new timer or, after pausing, leave none.
                self->mHousekeeping.reset();
                self->tidy();
            }
        },
        1.0);
}

void SoundEngine::tidy() {
    // A glide is under way, and its last tick schedules housekeeping again.
    if (mTimer) return;
    if (isAudible()) {
        for (const auto layer : SoundResidency::releasable(mSilentSince, mTarget, mLoop.now()))
            release(layer);
        scheduleHousekeeping();
        return;
    }
    for (const auto& [layer, player] : mPlayers)
        player->stop();
    for (const auto& voice : mVoices)
        voice->stop();
    mEngine->pause();
    // residentLayers() returns a copy, so release() can erase from mLoops during the walk. Every
    // loop goes here, however short its silence, and setTargets() loads it again when it is
    // wanted.
    for (const auto layer : residentLayers())
        release(layer);
    mThunder.removeAll();
}

void SoundEngine::release(SoundLayer layer) {
    if (const auto player = this->player(layer)) player->stop();
    mLoops.erase(layer);
    mSilentSince.erase(layer);
    // A layer that comes back later fades in from silence instead of starting at its old volume.
    mCurrent[layer] = 0;
}

void SoundEngine::play(const ThunderCue& cue) {
    std::weak_ptr<SoundEngine> weak = weak_from_this();
    mLoop.after(cue.delay, [weak, cue] {
        if (auto self = weak.lock()) self->playNow(cue);
    });
    // At 100 s a cue with a delay of 2 s keeps the engine audible until 116 s. The maximum
    // preserves a longer tail from an earlier cue. The device starts right away, ahead of the
    // delayed playback.
    mThunderUntil = std::max(mThunderUntil, mLoop.now() + cue.delay + kThunderTail);
    configure();
    startEngine();
    startGlide();
}

void SoundEngine::playNow(const ThunderCue& cue) {
    // Volumes are read when the thunder sounds, not when it was ordered. Written this way, the
    // test also turns away NaN.
    if (!(mMasterVolume > 0) || !(mThunderVolume > 0)) return;
    const auto sample = mThunder.value(
        cue.file, [&]() -> std::optional<std::shared_ptr<const platform::AudioBuffer>> {
            const auto file = url(cue.file);
            if (!file) return std::nullopt;
            auto buffer = readWhole(*file);
            if (!buffer) return std::nullopt;
            return std::make_shared<const platform::AudioBuffer>(std::move(*buffer));
        });
    if (!sample) return;
    // The device may have failed to start or been paused since the cue was ordered, so this tries
    // again.
    configure();
    startEngine();
    startGlide();
    if (!mEngine->isRunning() || mVoices.empty() ||
        (*sample)->format != mVoices.front()->outputFormat())
        return;
    // Three thunders can overlap; a fourth cuts off the oldest.
    const auto& voice = mVoices[mNextVoice++ % mVoices.size()];
    voice->stop();
    // Fixed for this thunder: gain 0.5 with volumes 0.8 and 0.6 gives 0.24, and later volume
    // changes do not reach it.
    voice->setVolume(static_cast<float>(cue.gain * mThunderVolume * mMasterVolume));
    voice->setPan(static_cast<float>(cue.pan));
    voice->scheduleBuffer(*sample);
    voice->play();
}

void SoundEngine::configurationChanged() {
    if (!isAudible()) return;
    // startEngine() skips players that still count as playing, so they are stopped first to have
    // their loops scheduled again.
    for (const auto& [layer, player] : mPlayers)
        player->stop();
    startEngine();
}

} // namespace tessaly
