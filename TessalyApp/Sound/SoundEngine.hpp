#pragma once

#include "TessalyApp/Sound/AmbientMix.hpp"
#include "TessalyApp/Sound/RecentValues.hpp"
#include "TessalyApp/Sound/SoundLayer.hpp"
#include "TessalyApp/Sound/ThunderPlan.hpp"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace tessaly::platform {
class AudioEngine;
class AudioOutput;
class AudioPlayerNode;
class MainLoop;
class Timer;
struct AudioBuffer;
} // namespace tessaly::platform

namespace tessaly {

// Plays the ambient sound: one looping player per layer and three thunder voices on our audio
// engine. It glides each loop's volume towards its target at 30 ticks a second, decodes a loop
// only while it is wanted, lets go of a loop 30 s after it fell silent, and pauses the audio
// device 3 s after nothing is audible (and after the last thunder's tail). Timers and delayed
// thunder run on the main loop and hold the engine weakly. Main thread only.
class SoundEngine final : public std::enable_shared_from_this<SoundEngine> {
public:
    static constexpr double kGlideStep = 1.0 / 30;
    static constexpr double kGlideTimeConstant = 0.7;
    static constexpr double kSnapDistance = 0.0005;
    static constexpr double kSeamFade = 0.6;
    static constexpr double kStopAfter = 3;
    static constexpr double kThunderTail = 14;
    static constexpr int kVoiceCount = 3;

    // `soundsFolder`: where "<name>.m4a" files are found (the resources' "Sounds" by default).
    [[nodiscard]] static std::shared_ptr<SoundEngine>
    make(std::shared_ptr<platform::AudioOutput> output, platform::MainLoop& loop,
         std::filesystem::path soundsFolder = defaultSoundsFolder());
    SoundEngine(std::shared_ptr<platform::AudioOutput> output, platform::MainLoop& loop,
                std::filesystem::path soundsFolder); // use make()
    ~SoundEngine();

    // The "Sounds" folder of the application's resources (empty when they are missing).
    static std::filesystem::path defaultSoundsFolder();
    // The file of a sound by name, when it exists.
    std::optional<std::filesystem::path> url(std::string_view name) const;

    double masterVolume() const { return mMasterVolume; }
    // A different value restarts the glide, which applies it to every loop.
    void setMasterVolume(double volume);
    double thunderVolume() const { return mThunderVolume; }
    void setThunderVolume(double volume) { mThunderVolume = volume; }

    // All seven layers, or none to silence everything.
    void setTargets(SoundGains targets);
    // Plays the cue after its delay.
    void play(const ThunderCue& cue);

    // What tests and views read.
    bool isAudible() const;
    bool isRunning() const;
    bool isGliding() const { return static_cast<bool>(mTimer); }
    bool hasHousekeeping() const { return static_cast<bool>(mHousekeeping); }
    double current(SoundLayer layer) const;
    std::set<SoundLayer> residentLayers() const;
    const std::map<SoundLayer, double>& silentSince() const { return mSilentSince; }
    const RecentValues<std::shared_ptr<const platform::AudioBuffer>>& thunderCache() const {
        return mThunder;
    }
    const std::shared_ptr<platform::AudioEngine>& audio() const { return mEngine; }
    std::shared_ptr<platform::AudioPlayerNode> player(SoundLayer layer) const;
    const std::vector<std::shared_ptr<platform::AudioPlayerNode>>& voices() const {
        return mVoices;
    }
    double thunderUntil() const { return mThunderUntil; }

    // One glide tick, as the glide timer runs it.
    void tick(double step = kGlideStep);

private:
    void configure();
    void startEngine();
    void startGlide();
    void load(SoundLayer layer);
    void release(SoundLayer layer);
    void scheduleHousekeeping();
    void tidy();
    void playNow(const ThunderCue& cue);
    void configurationChanged();
    bool settled() const;
    double target(SoundLayer layer) const;

    platform::MainLoop& mLoop;
    std::filesystem::path mSoundsFolder;
    double mMasterVolume = 0.6;
    double mThunderVolume = 0.8;
    std::shared_ptr<platform::AudioEngine> mEngine;
    std::map<SoundLayer, std::shared_ptr<platform::AudioPlayerNode>> mPlayers;
    std::map<SoundLayer, std::shared_ptr<const platform::AudioBuffer>> mLoops; // resident layers
    SoundGains mCurrent;
    SoundGains mTarget;
    std::map<SoundLayer, double>
        mSilentSince; // loop-clock seconds at which a resident loop fell silent
    std::vector<std::shared_ptr<platform::AudioPlayerNode>> mVoices;
    unsigned mNextVoice = 0;
    RecentValues<std::shared_ptr<const platform::AudioBuffer>> mThunder{.capacity = 4};
    std::shared_ptr<platform::Timer> mTimer;
    std::shared_ptr<platform::Timer> mHousekeeping;
    double mThunderUntil = -1e300; // the distant past
    bool mConfigured = false;
};

} // namespace tessaly
