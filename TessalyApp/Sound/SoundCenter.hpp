#pragma once

#include "Platform/Observation/Cancellable.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Sound/MusicPlayer.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"
#include "TessalyEngine/Effects/StrikeEvent.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::platform {
class MainLoop;
}

namespace tessaly {

class SoundEngine;
class SoundSettings;
class WeatherSettings;
struct WeatherPreset;

// The application's sound hub. It follows the weather settings and the sound settings and
// re-mixes the ambient loops after every change (on the main loop), answers lightning strikes
// with thunder, mirrors the station the music player plays, and sums up what is heard.
// Main thread only.
class SoundCenter final : public platform::ObservableObject, public std::enable_shared_from_this<SoundCenter> {
public:
    [[nodiscard]] static std::shared_ptr<SoundCenter> make(SoundSettings& sound, std::shared_ptr<MusicPlayer> music,
                                                           std::shared_ptr<SoundEngine> engine, platform::MainLoop& loop);
    SoundCenter(SoundSettings& sound, std::shared_ptr<MusicPlayer> music, std::shared_ptr<SoundEngine> engine,
                platform::MainLoop& loop); // use make()

    SoundSettings& sound() const { return mSound; }
    MusicPlayer& music() const { return *mMusic; }
    const std::shared_ptr<SoundEngine>& engine() const { return mEngine; }
    const std::optional<Station>& playing() const { return mPlaying; }

    // Follows these weather settings from now on and mixes once. The settings must outlive the
    // attachment: their owner detaches before letting them go.
    void attach(WeatherSettings& weather);
    // Forgets the weather settings; later updates do nothing.
    void detach();
    void strike(const StrikeEvent& strike);
    // "Off", "Silent", or the weather word and the wind word joined by " · ".
    std::string summary() const;

    // A preset's station: with `music` and a station the preset names that exists, plays it
    // (unless it already plays) and selects it; otherwise stops the music when a station plays.
    void apply(const WeatherPreset& preset, bool music);

private:
    void update();

    SoundSettings& mSound;
    std::shared_ptr<MusicPlayer> mMusic;
    platform::Published<std::optional<Station>> mPlaying{*this};
    std::shared_ptr<SoundEngine> mEngine;
    platform::MainLoop& mLoop;
    WeatherSettings* mWeather = nullptr;
    std::vector<platform::Cancellable> mSubscriptions;
};

} // namespace tessaly
