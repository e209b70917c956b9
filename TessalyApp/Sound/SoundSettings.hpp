#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyApp/Sound/Station.hpp"

#include <optional>
#include <string>
#include <vector>

namespace tessaly {

// The sound preferences: ambient weather loops, thunder, the chosen music station and the user's
// own stations. Every assignment to `ambientOn`, `thunderOn` or `selectedStation` writes its key
// and sends `changes`, also when the value does not change. Main thread only.
class SoundSettings final : public platform::ObservableObject {
public:
    explicit SoundSettings(platform::UserDefaults defaults);
    static SoundSettings& shared();

    bool ambientOn() const { return mAmbientOn; }
    bool thunderOn() const { return mThunderOn; }
    const std::optional<std::string>& selectedStation() const { return mSelectedStation; }
    const std::vector<Station>& customStations() const { return mCustomStations; }
    bool presetMusic() const { return mPresetMusic; }

    void setAmbientOn(bool value);
    void setThunderOn(bool value);
    void setSelectedStation(std::optional<std::string> value);
    void setCustomStations(std::vector<Station> value) { mCustomStations = std::move(value); }
    void setPresetMusic(bool value) { mPresetMusic = value; }

    platform::Signal changes;

private:
    platform::UserDefaults mDefaults;
    platform::Published<bool> mAmbientOn{*this, false};
    platform::Published<bool> mThunderOn{*this, true};
    platform::Published<std::optional<std::string>> mSelectedStation{*this};
    platform::Published<std::vector<Station>> mCustomStations{*this};
    platform::Published<bool> mPresetMusic{*this, true};
};

} // namespace tessaly
