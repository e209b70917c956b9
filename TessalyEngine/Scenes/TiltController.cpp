/*
 * Turns mode changes and sensor readings into gravity and shake callbacks. The setters ignore
 * unchanged values, then let update() start or stop the sensor or adjustRate() change its speed.
 * Readings come back through receive(), which runs the filter and passes new gravity to send().
 */
#include "TessalyEngine/Scenes/TiltController.hpp"


namespace tessaly {

Vec3 TiltController::gravity(TiltMode mode) {
    switch (mode) {
    case TiltMode::fall:
        // 55 times the unit vector along (0, -2.3, -1): mostly down the screen, partly into it.
        return {0, -50.438853093927925, -21.92993612779475};
    case TiltMode::table:
    case TiltMode::followMac: return {0, 0, -strength};
    }
    return {0, 0, -strength};
}

TiltController::TiltController(std::shared_ptr<MotionSensor> sensor, Clock clock)
    : mSensor(std::move(sensor)), mClock(std::move(clock)) {}

TiltController::~TiltController() {
    if (mSensor) mSensor->stop();
}

void TiltController::setMode(TiltMode mode) {
    if (mode == mMode) return;
    mMode = mode;
    // followMac keeps the current gravity until a reading gives a new one.
    if (mode != TiltMode::followMac) send(gravity(mode));
    // update() renews the filter only when it starts the sensor. If shake detection already keeps
    // it running, this reset is what drops the old mode's state.
    mFilter = TiltFilter{};
    update();
}

void TiltController::setShakeToRoll(bool on) {
    if (on == mShakeToRoll) return;
    mShakeToRoll = on;
    update();
}

void TiltController::setActive(bool active) {
    if (active == mIsActive) return;
    mIsActive = active;
    update();
}

void TiltController::setSceneIsMoving(bool moving) {
    if (moving == mSceneIsMoving) return;
    mSceneIsMoving = moving;
    adjustRate();
}

bool TiltController::wantsReading() const {
    return mIsActive && mSensor && (mMode == TiltMode::followMac || mShakeToRoll);
}

double TiltController::wantedRate() const {
    if (mSceneIsMoving) return activeRate;
    return mClock() < mBoostUntil ? activeRate : restingRate;
}

void TiltController::adjustRate() {
    // While stopped there is nothing to adjust; update() picks the rate at the next start.
    if (!mIsReading) return;
    const double wanted = wantedRate();
    if (wanted == mRate) return;
    mRate = wanted;
    mSensor->setRate(wanted);
}

void TiltController::update() {
    const bool wanted = wantsReading();
    if (wanted && !mIsReading) {
        mFilter = TiltFilter{};
        mRate = wantedRate();
        // The weak pointer is empty unless a shared_ptr owns the controller, and readings would
        // then be dropped.
        mIsReading = mSensor->start(mRate, [weak = weak_from_this()](const Vec3& reading) {
            if (auto self = weak.lock()) self->receive(reading);
        });
    } else if (!wanted && mIsReading) {
        mSensor->stop();
        mIsReading = false;
    }
}

void TiltController::shutDown() {
    setActive(false);
    // setActive() returns early when already inactive, so the stop is repeated here.
    if (mSensor) mSensor->stop();
    mIsReading = false;
}

void TiltController::receive(const Vec3& reading) {
    const TiltFilter::Step step = mFilter.feed(reading, mClock());
    // A jolt raises the rate for two seconds, so that the following knocks are sampled closely
    // enough. Later readings extend the boost or let it lapse through adjustRate().
    if (mFilter.lastWasJolt) mBoostUntil = mClock() + 2;
    adjustRate();
    if (mMode == TiltMode::followMac && step.down) send(*step.down * strength);
    if (step.shake && mShakeToRoll && onShake) onShake();
}

void TiltController::send(const Vec3& gravity) {
    if (gravity == mGravity) return;
    // Stored before the callback, so a handler that asks for gravity() sees the new value.
    mGravity = gravity;
    if (onGravity) onGravity(gravity);
}

} // namespace tessaly
