/*
 * Adapts the platform accelerometer to the MotionSensor interface, copying each reading's x, y and
 * z into a Vec3 without scaling. One flag, mRunning, decides whether stop() and setRate() reach
 * the device at all.
 */
#include "TessalyEngine/Scenes/MacMotionSensor.hpp"

#include "Platform/Foundation/Verify.hpp"
#include "Platform/System/IioAccelerometer.hpp"

#include <utility>

namespace tessaly {

std::shared_ptr<MacMotionSensor> MacMotionSensor::make(platform::MainLoop& loop,
                                                       const std::filesystem::path& root) {
    auto accelerometer = platform::makeSystemAccelerometer(loop, root);
    if (!accelerometer) return nullptr;
    return std::make_shared<MacMotionSensor>(std::move(accelerometer));
}

MacMotionSensor::MacMotionSensor(std::shared_ptr<platform::Accelerometer> accelerometer)
    : mAccelerometer(std::move(accelerometer)) {
    platform::verify(mAccelerometer != nullptr, "a motion sensor needs an accelerometer");
}

MacMotionSensor::~MacMotionSensor() {
    stop();
}

bool MacMotionSensor::start(double rate, Handler handler) {
    // A restart lets go of the earlier handler before the device is given the new one.
    stop();
    // The device holds the handler only while it runs: stop() drops it with the device's own.
    mRunning = mAccelerometer->start(
        rate, [handler = std::move(handler)](const platform::Acceleration& reading) {
            if (handler) handler(Vec3{reading.x, reading.y, reading.z});
        });
    return mRunning;
}

void MacMotionSensor::stop() {
    if (!mRunning) return;
    // Cleared before the device call, so a stop() reached from within that call returns at once.
    mRunning = false;
    mAccelerometer->stop();
}

void MacMotionSensor::setRate(double rate) {
    if (mRunning) mAccelerometer->setRate(rate);
}

} // namespace tessaly
