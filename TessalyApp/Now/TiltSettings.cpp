/*
 * Loads the tilt mode and shake switch from the user defaults once, then keeps memory and store in
 * step through the setters.
 */
#include "TessalyApp/Now/TiltSettings.hpp"

#include <string>

namespace tessaly {

namespace {
constexpr std::string_view kTiltModeKey = "scenes.tilt.mode";
constexpr std::string_view kTiltShakeKey = "scenes.tilt.shake";
} // namespace

TiltSettings::TiltSettings(platform::UserDefaults defaults) : mDefaults(std::move(defaults)) {
    const auto stored = mDefaults.stringForKey(kTiltModeKey);
    // A missing or unrecognised stored mode falls back to table.
    mMode = stored ? tiltModeFromRawValue(*stored).value_or(TiltMode::table) : TiltMode::table;
    mShakeToRoll = mDefaults.boolForKey(kTiltShakeKey);
}

void TiltSettings::setMode(TiltMode mode) {
    // The value and its key are written before the signal, so listeners read the new mode.
    mMode = mode;
    mDefaults.set(kTiltModeKey, std::string(rawValue(mode)));
    changes.send();
}

void TiltSettings::setShakeToRoll(bool shake) {
    mShakeToRoll = shake;
    mDefaults.set(kTiltShakeKey, shake);
    changes.send();
}

} // namespace tessaly
