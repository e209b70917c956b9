#pragma once

#include "Platform/System/Accelerometer.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace tessaly::platform {

class MainLoop;
class Timer;

// A Linux industrial-I/O accelerometer ("sys/bus/iio/devices/iio:deviceN" with the channels
// in_accel_x_raw, _y_raw and _z_raw), read on the main loop at the asked rate. Each reading is
// (raw + offset) × scale in m/s², turned by the device's mount matrix into the machine's frame
// and divided by standard gravity. Missing scales count as 1, missing offsets as 0, a missing or
// unreadable mount matrix as the identity.
//
// A tick whose channels cannot be read (the device went away) delivers nothing. Main thread
// only; the loop must outlive the sensor.
class IioAccelerometer final : public Accelerometer {
public:
    // The first accelerometer under `root` ("/" on a real machine, a fixture tree in tests), or
    // null when there is none.
    [[nodiscard]] static std::shared_ptr<IioAccelerometer> find(
        MainLoop& loop, const std::filesystem::path& root = "/");

    IioAccelerometer(MainLoop& loop, std::filesystem::path device);
    ~IioAccelerometer() override;
    IioAccelerometer(const IioAccelerometer&) = delete;
    IioAccelerometer& operator=(const IioAccelerometer&) = delete;

    const std::filesystem::path& device() const { return mDevice; }
    bool isRunning() const { return mTimer != nullptr; }

    bool start(double rate, Handler handler) override;
    void stop() override;
    void setRate(double rate) override;

    // One reading taken now; no value when a channel cannot be read.
    std::optional<Acceleration> read() const;

private:
    struct Calibration {
        std::array<double, 3> scale{1, 1, 1};
        std::array<double, 3> offset{0, 0, 0};
        std::array<double, 9> mountMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
    };
    static Calibration readCalibration(const std::filesystem::path& device);
    void schedule(double rate);

    MainLoop& mLoop;
    std::filesystem::path mDevice;
    Calibration mCalibration;
    Handler mHandler;
    std::shared_ptr<Timer> mTimer;
};

// The machine's accelerometer: the Linux one under `root` when there is one, else none.
std::shared_ptr<Accelerometer> makeSystemAccelerometer(MainLoop& loop,
                                                       const std::filesystem::path& root = "/");

} // namespace tessaly::platform
