/*
 * Connects the settings, the music player and the sound engine. Changes in either group of
 * settings arrive through the main loop and lead to update(), which works out the whole mix afresh
 * from the current values instead of tracking what changed. Music reports the other way: the
 * player's onChange copies its station into mPlaying, which apply() consults. The callbacks hold
 * the centre weakly, so it has to be owned by a shared_ptr before they are set up.
 */
#include "TessalyApp/Sound/SoundCenter.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Media/AudioOutput.hpp"
#include "Platform/System/XdgUrlOpener.hpp"
#include "TessalyApp/L.hpp"
#include "TessalyApp/SettingsModels/WeatherPreset.hpp"
#include "TessalyApp/SettingsModels/WeatherSettings.hpp"
#include "TessalyApp/Sound/AmbientMix.hpp"
#include "TessalyApp/Sound/SoundEngine.hpp"
#include "TessalyApp/SettingsModels/SoundSettings.hpp"
#include "TessalyApp/Sound/SpotifyRemote.hpp"
#include "TessalyApp/Sound/ThunderPlan.hpp"

#include <cmath>

namespace tessaly {

std::shared_ptr<SoundCenter> SoundCenter::make(SoundSettings& sound, std::shared_ptr<MusicPlayer> music,
                                               std::shared_ptr<SoundEngine> engine, platform::MainLoop& loop) {
    auto centre = std::make_shared<SoundCenter>(sound, std::move(music), std::move(engine), loop);
    std::weak_ptr<SoundCenter> weak = centre;
    // The centre owns the player and the player owns this closure, so a strong reference here
    // would keep both alive for good. It replaces any handler the player had before.
    centre->mMusic->onChange = [weak] {
        if (auto self = weak.lock()) self->mPlaying = self->mMusic->playing();
    };
    return centre;
}

SoundCenter::SoundCenter(SoundSettings& sound, std::shared_ptr<MusicPlayer> music, std::shared_ptr<SoundEngine> engine,
                         platform::MainLoop& loop)
    : mSound(sound), mMusic(std::move(music)), mEngine(std::move(engine)), mLoop(loop) {}

void SoundCenter::attach(WeatherSettings& weather) {
    mWeather = &weather;
    std::weak_ptr<SoundCenter> weak = weak_from_this();
    const auto onChange = [weak] {
        if (auto self = weak.lock()) self->update();
    };
    // Drops an earlier attachment first, so attaching again does not mix twice for one change.
    mSubscriptions.clear();
    mSubscriptions.push_back(weather.changes.publisher().receiveOn(mLoop).sink(onChange));
    mSubscriptions.push_back(mSound.changes.publisher().receiveOn(mLoop).sink(onChange));
    update();
}

void SoundCenter::detach() {
    // With no weather, update() returns at once. The engine keeps its last targets, so detaching
    // alone does not silence the loops.
    mWeather = nullptr;
    mSubscriptions.clear();
}

void SoundCenter::update() {
    if (!mWeather) return;
    const auto& weather = *mWeather;
    mEngine->setMasterVolume(mSound.volume());
    mEngine->setThunderVolume(mSound.thunderVolume());
    // Amounts pass through float, so a positive value too small for a float, such as 1e-50, counts
    // as no rain or snow at all. Drops on the glass are heard only while it rains.
    const WeatherSound heard{
        .rain = weather.rainOn() ? static_cast<double>(static_cast<float>(weather.rainAmount())) : 0.0,
        .rainKind = weather.rainKind(),
        .snow = weather.snowOn() ? static_cast<double>(static_cast<float>(weather.snowAmount())) : 0.0,
        .wind = weather.wind(),
        .glassDrops = weather.glassDropsOn() && weather.rainOn(),
    };
    mEngine->setTargets(mSound.ambientOn() ? AmbientMix::gains(heard, mSound.rainVolume(), mSound.windVolume())
                                           : SoundGains{});
}

void SoundCenter::strike(const StrikeEvent& strike) {
    if (!mSound.ambientOn() || !mSound.thunderOn()) return;
    if (const auto cue = ThunderPlan::cue(strike)) mEngine->play(*cue);
}

std::string SoundCenter::summary() const {
    if (!mSound.ambientOn()) return "Off";
    if (!mWeather) return "Silent";
    const auto& weather = *mWeather;
    std::string word;
    if (weather.rainOn() && static_cast<float>(weather.rainAmount()) > 0) word = rainTitle(weather.rainKind());
    else if (weather.snowOn() && weather.snowAmount() > 0) word = L("Snow");
    else return "Silent";
    // Only the strength counts, not the direction: -0.2 reads as a breeze. The limits belong to
    // the stronger word, so 0.03 is already a breeze and 0.45 a gale.
    const double wind = std::fabs(weather.wind());
    const auto windWord = wind < 0.03 ? L("Calm") : wind < 0.45 ? L("Breeze") : L("Gale");
    return word + " · " + windWord;
}

void SoundCenter::apply(const WeatherPreset& preset, bool music) {
    if (music && preset.sound.station) {
        const auto& id = *preset.sound.station;
        // Built-in stations are searched first and the first match is kept, so a custom station
        // with the same id never replaces one of them.
        std::optional<Station> found;
        for (const auto& station : Station::builtIn())
            if (!found && station.id == id) found = station;
        for (const auto& station : mSound.customStations())
            if (!found && station.id == id) found = station;
        if (found) {
            if (mPlaying.get() && mPlaying.get()->id == id) return;
            mSound.setSelectedStation(id);
            mMusic->play(*found);
            return;
        }
    }
    // Reached when music is not wanted, the preset names no station, or its id is unknown.
    if (mPlaying.get()) mMusic->stop();
}

} // namespace tessaly
