#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyApp/SettingsModels/Station.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly {

// The sound preferences: the ambient weather sound, thunder, the four volumes, whether presets
// start music, the chosen station and the user's own stations. Every assignment, also of an
// equal value, stores its "sound." key and then sends `changes`; volumes are clamped to 0…1 (a
// non-finite value counts as 0) and an out-of-range volume is stored once, clamped.
// Main thread only; `changes` is delivered synchronously.
class SoundSettings final : public platform::ObservableObject {
public:
    static constexpr std::string_view kAmbientOn = "sound.ambientOn";
    static constexpr std::string_view kThunderOn = "sound.thunderOn";
    static constexpr std::string_view kVolume = "sound.volume";
    static constexpr std::string_view kRainVolume = "sound.rainVolume";
    static constexpr std::string_view kWindVolume = "sound.windVolume";
    static constexpr std::string_view kThunderVolume = "sound.thunderVolume";
    static constexpr std::string_view kPresetMusic = "sound.presetMusic";
    static constexpr std::string_view kSelectedStation = "sound.selectedStation";
    static constexpr std::string_view kCustomStations = "sound.customStations";

    // Reads every key; writes nothing and sends nothing.
    explicit SoundSettings(platform::UserDefaults defaults);

    bool ambientOn() const { return mAmbientOn; }
    bool thunderOn() const { return mThunderOn; }
    double volume() const { return mVolume; }
    double rainVolume() const { return mRainVolume; }
    double windVolume() const { return mWindVolume; }
    double thunderVolume() const { return mThunderVolume; }
    bool presetMusic() const { return mPresetMusic; }
    const std::optional<std::string>& selectedStation() const { return mSelectedStation; }
    const std::vector<Station>& customStations() const { return mCustomStations; }

    void setAmbientOn(bool value);
    void setThunderOn(bool value);
    void setVolume(double value);
    void setRainVolume(double value);
    void setWindVolume(double value);
    void setThunderVolume(double value);
    void setPresetMusic(bool value);
    void setSelectedStation(std::optional<std::string> value);
    void setCustomStations(std::vector<Station> value);

    // The selected station, searched in the built-in stations first, then the user's.
    std::optional<Station> station() const;
    // Adds (or replaces, moving it to the end) the station of a pasted link; none when the link
    // names no station, and then nothing changes.
    std::optional<Station> addStation(std::string_view link, std::string_view title);
    void removeStation(std::string_view id);

    const platform::UserDefaults& defaults() const { return mDefaults; }

    platform::Signal changes;

private:
    void setBoolean(platform::Published<bool>& property, std::string_view key, bool value);
    void clampAndSave(platform::Published<double>& property, std::string_view key, double value);

    platform::UserDefaults mDefaults;
    platform::Published<bool> mAmbientOn{*this, false};
    platform::Published<bool> mThunderOn{*this, true};
    platform::Published<double> mVolume{*this, 0.6};
    platform::Published<double> mRainVolume{*this, 0.8};
    platform::Published<double> mWindVolume{*this, 0.6};
    platform::Published<double> mThunderVolume{*this, 0.8};
    platform::Published<bool> mPresetMusic{*this, true};
    platform::Published<std::optional<std::string>> mSelectedStation{*this};
    platform::Published<std::vector<Station>> mCustomStations{*this};
};

} // namespace tessaly
