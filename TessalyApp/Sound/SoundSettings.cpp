/*
 * Keeps three sound preferences in memory and in the user defaults. The constructor loads them
 * once, and each setter here updates the field, then the stored key, then sends the signal, so a
 * receiver finds the new value in both places.
 */
#include "TessalyApp/Sound/SoundSettings.hpp"

namespace tessaly {

namespace {
constexpr std::string_view kAmbientOn = "sound.ambientOn";
constexpr std::string_view kThunderOn = "sound.thunderOn";
constexpr std::string_view kSelectedStation = "sound.selectedStation";
} // namespace

// A key that is absent or holds another type leaves the field at its initial value: ambient off,
// thunder on, no station. Loading writes nothing back and does not send the signal.
SoundSettings::SoundSettings(platform::UserDefaults defaults) : mDefaults(std::move(defaults)) {
    if (const auto value = mDefaults.object(kAmbientOn); value && value->boolean()) mAmbientOn = *value->boolean();
    if (const auto value = mDefaults.object(kThunderOn); value && value->boolean()) mThunderOn = *value->boolean();
    if (const auto value = mDefaults.object(kSelectedStation); value && value->string())
        mSelectedStation = std::optional<std::string>(*value->string());
}

SoundSettings& SoundSettings::shared() {
    static SoundSettings settings(platform::UserDefaults::standard());
    return settings;
}

void SoundSettings::setAmbientOn(bool value) {
    mAmbientOn = value;
    mDefaults.set(kAmbientOn, value);
    changes.send();
}

void SoundSettings::setThunderOn(bool value) {
    mThunderOn = value;
    mDefaults.set(kThunderOn, value);
    changes.send();
}

// No value removes the key, so the next load finds no selection.
void SoundSettings::setSelectedStation(std::optional<std::string> value) {
    mSelectedStation = value;
    if (value) mDefaults.set(kSelectedStation, *value);
    else mDefaults.removeObject(kSelectedStation);
    changes.send();
}

} // namespace tessaly
