#pragma once

#include "Platform/Foundation/UserDefaults.hpp"
#include "Platform/Observation/ObservableObject.hpp"
#include "Platform/Observation/Published.hpp"
#include "Platform/Observation/Signal.hpp"
#include "TessalyEngine/Scenes/TiltMode.hpp"

#include <memory>

namespace tessaly {

// How scenes take gravity from the machine: the tilt mode, whether a shake rolls the scene, and
// (not stored) whether there is a motion sensor at all. Every assignment of a stored value (also
// of the current one) writes its key and sends `changes` once, synchronously; `hasSensor` only
// publishes. Main thread only.
class TiltSettings final : public platform::ObservableObject {
public:
    explicit TiltSettings(platform::UserDefaults defaults);

    bool hasSensor() const { return mHasSensor; }
    TiltMode mode() const { return mMode; }
    bool shakeToRoll() const { return mShakeToRoll; }
    void setHasSensor(bool has) { mHasSensor = has; }
    void setMode(TiltMode mode);
    void setShakeToRoll(bool shake);

    platform::Signal changes;

private:
    platform::UserDefaults mDefaults;
    platform::Published<bool> mHasSensor{*this, false};
    platform::Published<TiltMode> mMode{*this, TiltMode::table};
    platform::Published<bool> mShakeToRoll{*this, false};
};

} // namespace tessaly
