#pragma once

#include "TessalyEngine/Scenes/MotionSensor.hpp"

#include <filesystem>
#include <memory>

namespace tessaly {

namespace platform {
class Accelerometer;
class MainLoop;
} // namespace platform

// The machine's built-in motion sensor as scenes see it: the platform accelerometer's readings,
// in units of the Earth's gravity, handed on unfiltered as Vec3s. Nothing runs until start();
// stop() (and destruction) switch the device off again. Main thread only; readings arrive on the
// main loop.
class MacMotionSensor final : public MotionSensor {
public:
    // The sensor of the machine's accelerometer under `root` ("/" on a real machine), or null when
    // the machine has none.
    [[nodiscard]] static std::shared_ptr<MacMotionSensor>
    make(platform::MainLoop& loop, const std::filesystem::path& root = "/");

    // Over a given accelerometer, which must not be null.
    explicit MacMotionSensor(std::shared_ptr<platform::Accelerometer> accelerometer);
    ~MacMotionSensor() override;
    MacMotionSensor(const MacMotionSensor&) = delete;
    MacMotionSensor& operator=(const MacMotionSensor&) = delete;

    // Stops a running sensor first, so calling it twice switches the device off and on again.
    // False (and stopped) when the device refuses to start.
    bool start(double rate, Handler handler) override;
    void stop() override;
    void setRate(double rate) override;

    bool isRunning() const { return mRunning; }

private:
    std::shared_ptr<platform::Accelerometer> mAccelerometer;
    bool mRunning = false;
};

} // namespace tessaly
