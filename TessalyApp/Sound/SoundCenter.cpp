#include "TessalyApp/Sound/SoundCenter.hpp"

#include "TessalyApp/Settings/WeatherPreset.hpp"
#include "TessalyApp/Sound/SoundSettings.hpp"

namespace tessaly {

SoundCenter::SoundCenter(SoundSettings& sound, MusicPlayer& music) : mSound(sound), mMusic(music) {}

void SoundCenter::apply(const WeatherPreset& preset, bool music) {
    if (music && preset.sound.station) {
        const auto& id = *preset.sound.station;
        std::optional<Station> found;
        for (const auto& station : Station::builtIn())
            if (!found && station.id == id) found = station;
        for (const auto& station : mSound.customStations())
            if (!found && station.id == id) found = station;
        if (found) {
            if (mPlaying.get() && mPlaying.get()->id == id) return;
            mSound.setSelectedStation(id);
            mMusic.play(*found);
            return;
        }
    }
    if (mPlaying.get()) mMusic.stop();
}

} // namespace tessaly
