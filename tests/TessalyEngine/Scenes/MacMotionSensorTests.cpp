/*
 * Drives a motion sensor with a scripted accelerometer and, in the last test, with sensor files
 * written to a temporary directory. The main loop's clock is manual, so a reading arrives only
 * when a test advances the loop or hands one over through deliver(). The collect handler appends
 * each reading to a vector. The fixture shares the device with the sensor, so a test can see there
 * which starts and rates the sensor passed on.
 */
#include "TessalyEngine/Scenes/MacMotionSensor.hpp"

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/ScriptedAccelerometer.hpp"
#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

namespace tessaly {
namespace {

using platform::MainLoop;
using platform::ScriptedAccelerometer;

class MacMotionSensorTest : public ::testing::Test {
protected:
    MainLoop loop{MainLoop::ClockKind::manual};
    // Order matters: the device is built from the loop above and the sensor from the device.
    std::shared_ptr<ScriptedAccelerometer> device = std::make_shared<ScriptedAccelerometer>(loop);
    MacMotionSensor sensor{device};
    std::vector<Vec3> readings;
    MotionSensor::Handler collect = [this](const Vec3& reading) { readings.push_back(reading); };
};

TEST_F(MacMotionSensorTest, DeliversReadingsAtTheAskedRateUntilStopped) {
    device->enqueue({{0, 0, -1}, {0.5, -0.25, -0.75}, {1, 1, 1}});
    ASSERT_TRUE(sensor.start(30, collect));
    EXPECT_TRUE(sensor.isRunning());
    // Two periods at 30 readings a second, so the third queued reading must not arrive.
    loop.advance(2.0 / 30);
    EXPECT_EQ(readings, (std::vector<Vec3>{{0, 0, -1}, {0.5, -0.25, -0.75}}));

    sensor.setRate(4);
    EXPECT_EQ(device->rate(), 4);
    sensor.stop();
    EXPECT_FALSE(device->isRunning());
    loop.advance(1);
    EXPECT_EQ(readings.size(), 2u);
    EXPECT_FALSE(device->deliver({9, 9, 9}));
}

TEST_F(MacMotionSensorTest, StartingAgainRestartsTheDeviceWithTheNewHandler) {
    // Fails the test if it is ever called, so the reading delivered below proves that the second
    // start() replaced it.
    ASSERT_TRUE(sensor.start(30, [](const Vec3&) { FAIL() << "the first handler was kept"; }));
    ASSERT_TRUE(sensor.start(4, collect));
    EXPECT_EQ(device->startCount(), 2);
    EXPECT_EQ(device->rate(), 4);
    device->deliver({0, -1, 0});
    EXPECT_EQ(readings, (std::vector<Vec3>{{0, -1, 0}}));
}

TEST_F(MacMotionSensorTest, IgnoresRatesWhileStoppedAndReportsARefusedStart) {
    sensor.setRate(30);
    EXPECT_TRUE(device->requestedRates().empty());

    device->setRefusesStart(true);
    EXPECT_FALSE(sensor.start(30, collect));
    EXPECT_FALSE(sensor.isRunning());
    sensor.setRate(4);
    // The refused start() still asked the device for 30; the 4 set afterwards is not passed on,
    // because the sensor is not running.
    EXPECT_EQ(device->requestedRates(), (std::vector<double>{30}));
}

TEST_F(MacMotionSensorTest, DroppingTheSensorSwitchesTheDeviceOff) {
    auto owned = std::make_shared<MacMotionSensor>(device);
    ASSERT_TRUE(owned->start(30, collect));
    owned.reset();
    EXPECT_FALSE(device->isRunning());
}

TEST(MacMotionSensor, IsMadeOnlyForAMachineWithAnAccelerometer) {
    MainLoop loop{MainLoop::ClockKind::manual};
    testing::TemporaryDirectory root;
    EXPECT_EQ(MacMotionSensor::make(loop, root.path()), nullptr);

    // An industrial-I/O accelerometer lying flat: -1 g on z.
    const auto device = root / "sys/bus/iio/devices/iio:device0";
    std::filesystem::create_directories(device);
    for (const auto& [name, value] : {std::pair{"in_accel_x_raw", "0"},
                                      {"in_accel_y_raw", "0"},
                                      {"in_accel_z_raw", "-1000"},
                                      {"in_accel_scale", "0.0098066"}})
        std::ofstream(device / name) << value << "\n";
    const auto sensor = MacMotionSensor::make(loop, root.path());
    ASSERT_NE(sensor, nullptr);

    std::vector<Vec3> readings;
    ASSERT_TRUE(sensor->start(30, [&](const Vec3& reading) { readings.push_back(reading); }));
    // 1.5 periods at 30 readings a second, so exactly one reading is due.
    loop.advance(0.05);
    ASSERT_EQ(readings.size(), 1u);
    // Raw value times scale is -1000 * 0.0098066 = -9.8066 m/s², which divided by standard
    // gravity, 9.80665, is about -0.999995 g.
    EXPECT_NEAR(readings[0].z, -1, 1e-4);
    EXPECT_EQ(readings[0].x, 0);
}

} // namespace
} // namespace tessaly
