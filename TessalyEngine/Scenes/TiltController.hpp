#pragma once

#include "TessalyEngine/Scenes/MotionSensor.hpp"
#include "TessalyEngine/Scenes/TiltFilter.hpp"
#include "TessalyEngine/Scenes/TiltMode.hpp"
#include "TessalyEngine/Scenes/Vec3.hpp"

#include <functional>
#include <limits>
#include <memory>

namespace tessaly {

// Decides the gravity that scenes feel and when the machine was shaken. In `table` and `fall`
// gravity is fixed; in `followMac` it follows the motion sensor, cleaned by a TiltFilter. The
// sensor is read only while needed: fast while the scene moves or just after a jolt, slowly
// otherwise.
//
// Hold it in a std::shared_ptr: the sensor's handler holds the controller weakly, so readings
// that arrive after it is gone do nothing. Main thread only.
class TiltController final : public std::enable_shared_from_this<TiltController> {
public:
    using Clock = std::function<double()>;

    static constexpr double strength = 55;   // length of every gravity vector sent to scenes
    static constexpr double activeRate = 30; // readings per second while moving or boosted
    static constexpr double restingRate = 4; // readings per second otherwise

    // The fixed gravity of a mode (followMac starts from the table's).
    static Vec3 gravity(TiltMode mode);

    // `clock` gives seconds on a monotonic clock (the host main loop's). Nothing starts here.
    TiltController(std::shared_ptr<MotionSensor> sensor, Clock clock);
    ~TiltController();
    TiltController(const TiltController&) = delete;
    TiltController& operator=(const TiltController&) = delete;

    TiltMode mode() const { return mMode; }
    // A different mode sends its fixed gravity (when that differs), starts a fresh filter and
    // runs update().
    void setMode(TiltMode mode);
    bool shakeToRoll() const { return mShakeToRoll; }
    void setShakeToRoll(bool on);
    bool isActive() const { return mIsActive; }
    void setActive(bool active);
    bool sceneIsMoving() const { return mSceneIsMoving; }
    void setSceneIsMoving(bool moving);

    // The rate last asked of the sensor, readings per second.
    double rate() const { return mRate; }
    // The gravity last sent.
    Vec3 gravity() const { return mGravity; }
    // The last start of the sensor succeeded and it has not been stopped since.
    bool isReading() const { return mIsReading; }
    bool hasSensor() const { return mSensor != nullptr; }

    // Starts or stops reading as the state demands: reading is wanted while active, with a
    // sensor, and in followMac or with shakeToRoll on. A sensor that refused to start is tried
    // again by the next update() while still wanted.
    void update();
    // Deactivates, then stops the sensor whether or not it was reading. For termination.
    void shutDown();

    std::function<void(const Vec3& gravity)> onGravity;
    std::function<void()> onShake;

private:
    bool wantsReading() const;
    double wantedRate() const;
    void adjustRate();
    void receive(const Vec3& reading);
    void send(const Vec3& gravity);

    TiltMode mMode = TiltMode::table;
    bool mShakeToRoll = false;
    bool mIsActive = false;
    bool mSceneIsMoving = false;
    double mRate = restingRate;
    double mBoostUntil = -std::numeric_limits<double>::infinity();
    Vec3 mGravity{0, 0, -strength};
    std::shared_ptr<MotionSensor> mSensor;
    TiltFilter mFilter;
    bool mIsReading = false;
    Clock mClock;
};

} // namespace tessaly
