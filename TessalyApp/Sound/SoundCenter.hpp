#pragma once

#include "Platform/Observation/Published.hpp"
#include "TessalyApp/Sound/Station.hpp"

#include <functional>
#include <optional>

namespace tessaly {

class SoundSettings;
struct WeatherPreset;

// Plays music stations. The sound engine provides the real player; the centre only needs
// these two operations and tells the player's owner what plays.
class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;
    // Stops whatever plays, then starts the station.
    virtual void play(const Station& station) = 0;
    // Harmless when nothing plays.
    virtual void stop() = 0;
};

// The application's sound hub: the sound settings, the music player and the station that plays.
// Main thread only.
class SoundCenter final {
public:
    SoundCenter(SoundSettings& sound, MusicPlayer& music);

    SoundSettings& sound() const { return mSound; }
    MusicPlayer& music() const { return mMusic; }
    const std::optional<Station>& playing() const { return mPlaying; }
    // The player reports what plays now.
    void setPlaying(std::optional<Station> station) { mPlaying = std::move(station); }

    // Starts the preset's station (when music is wanted and the station exists; one that plays
    // already goes on) or stops the music.
    void apply(const WeatherPreset& preset, bool music);

private:
    SoundSettings& mSound;
    MusicPlayer& mMusic;
    platform::Published<std::optional<Station>> mPlaying;
};

} // namespace tessaly
