/*
 * Checks how accelerometer readings are found, converted to standard gravity and delivered at a
 * rate. The device tests write small sysfs files into a fixture tree and point the sensor at its
 * root, so no hardware is needed. Time comes from a manual loop: readings arrive only while
 * advance() runs, which makes the expected counts exact. The scripted sensor at the end follows
 * the same start, setRate and stop calls, but plays queued readings and records what it was asked.
 */
#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/System/IioAccelerometer.hpp"
#include "Platform/System/ScriptedAccelerometer.hpp"
#include "tests/Platform/System/FixtureTree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tessaly::platform {
namespace {

using testing::FixtureTree;

TEST(Accelerometer, IntervalFromRate) {
    struct Case {
        double rate;
        std::int64_t microseconds;
    };
    // The interval is a million divided by the rate, cut to whole microseconds: 30 gives 33333.
    // Rates below 1 count as 1, so 0.5 gives 1000000 and not 2000000. NaN has to end there too,
    // though it compares false with any number.
    for (const auto c : {Case{30, 33333}, Case{4, 250000}, Case{1, 1000000}, Case{0.5, 1000000},
                         Case{-3, 1000000}, Case{std::numeric_limits<double>::quiet_NaN(), 1000000},
                         Case{1000, 1000}})
        EXPECT_EQ(Accelerometer::intervalMicroseconds(c.rate), c.microseconds) << "rate " << c.rate;
}

// An accelerometer whose raw counts are thousandths of standard gravity.
void writeAccelerometer(const FixtureTree& tree, const std::string& device, int x, int y, int z) {
    const std::string folder = "sys/bus/iio/devices/" + device + "/";
    tree.write(folder + "name", "accel_3d\n");
    tree.write(folder + "in_accel_x_raw", std::to_string(x) + "\n");
    tree.write(folder + "in_accel_y_raw", std::to_string(y) + "\n");
    tree.write(folder + "in_accel_z_raw", std::to_string(z) + "\n");
    // Scaled counts are in m/s², and a reading is in units of gravity: 1000 × 0.00980665 =
    // 9.80665, which reads as 1.
    tree.write(folder + "in_accel_scale", "0.00980665\n");
}

void expectReading(const std::optional<Acceleration>& reading, Acceleration expected) {
    // Guards the dereferences below, but a fatal failure leaves only this helper; the calling test
    // goes on.
    ASSERT_TRUE(reading);
    EXPECT_NEAR(reading->x, expected.x, 1e-9);
    EXPECT_NEAR(reading->y, expected.y, 1e-9);
    EXPECT_NEAR(reading->z, expected.z, 1e-9);
}

TEST(IioAccelerometer, FindsTheLowestNumberedAccelerometer) {
    MainLoop loop(MainLoop::ClockKind::manual);
    FixtureTree tree;
    EXPECT_EQ(makeSystemAccelerometer(loop, tree.root()), nullptr);

    tree.write("sys/bus/iio/devices/iio:device0/in_illuminance_raw", "300\n");
    writeAccelerometer(tree, "iio:device10", 0, 0, 0);
    EXPECT_EQ(IioAccelerometer::find(loop, tree.root())->device().filename(), "iio:device10");
    // Numbers are compared, not text: as strings "iio:device10" would sort before "iio:device2".
    writeAccelerometer(tree, "iio:device2", 0, 0, -1000);
    const auto sensor = IioAccelerometer::find(loop, tree.root());
    ASSERT_TRUE(sensor);
    EXPECT_EQ(sensor->device().filename(), "iio:device2");
    expectReading(sensor->read(), {0, 0, -1});

    // Names whose number does not fit an int, or is no number, are skipped.
    writeAccelerometer(tree, "iio:device99999999999", 0, 0, 0);
    // Were the leading 1 accepted as the number, this device would win over device2.
    writeAccelerometer(tree, "iio:device1x", 0, 0, 0);
    EXPECT_EQ(IioAccelerometer::find(loop, tree.root())->device().filename(), "iio:device2");
}

TEST(IioAccelerometer, AppliesOffsetsScalesAndTheMountMatrix) {
    MainLoop loop(MainLoop::ClockKind::manual);
    FixtureTree tree;
    writeAccelerometer(tree, "iio:device0", 500, 250, -1000);
    const std::string folder = "sys/bus/iio/devices/iio:device0/";
    tree.write(folder + "in_accel_y_scale", "0.0196133\n"); // the y channel counts twice as much
    tree.write(folder + "in_accel_z_offset", "-500\n");
    // Sensor x is the machine's -y, sensor y the machine's x.
    tree.write(folder + "in_accel_mount_matrix", "0, 1, 0; -1, 0, 0; 0, 0, 1\n");
    IioAccelerometer sensor(loop, tree.root() / folder);
    // Before mounting, x is 500 counts = 0.5, y is 250 at the doubled scale = 0.5, and z is (-1000
    // - 500) counts = -1.5, the offset being added before scaling. The matrix rows then give x =
    // sensor y = 0.5 and y = -(sensor x) = -0.5.
    expectReading(sensor.read(), {0.5, -0.5, -1.5});

    tree.write(folder + "in_accel_mount_matrix", "1, 0; 0, 1\n"); // unreadable: identity
    IioAccelerometer unrotated(loop, tree.root() / folder);
    expectReading(unrotated.read(), {0.5, 0.5, -1.5});
}

TEST(IioAccelerometer, DeliversAtTheAskedRateUntilStopped) {
    MainLoop loop(MainLoop::ClockKind::manual);
    FixtureTree tree;
    writeAccelerometer(tree, "iio:device0", 0, -1000, 0);
    const auto sensor = IioAccelerometer::find(loop, tree.root());
    ASSERT_TRUE(sensor);
    std::vector<Acceleration> readings;
    const auto handler = [&](const Acceleration& reading) { readings.push_back(reading); };

    sensor->setRate(30); // stopped: ignored
    loop.advance(1);
    EXPECT_TRUE(readings.empty());

    ASSERT_TRUE(sensor->start(30, handler));
    loop.advance(0.1);
    // Ticks fall at 33333, 66666 and 99999 microseconds, so the third just fits into 0.1 s.
    EXPECT_EQ(readings.size(), 3u);
    expectReading(readings.back(), {0, -1, 0});

    sensor->setRate(4);
    // At rate 4 the interval is 0.25 s: 0.24 s brings nothing, and 0.26 s in all brings one
    // reading.
    loop.advance(0.24);
    EXPECT_EQ(readings.size(), 3u);
    loop.advance(0.02);
    EXPECT_EQ(readings.size(), 4u);

    // With one axis missing there is no reading at all, rather than one with a zero in it, and a
    // new start is refused.
    tree.remove("sys/bus/iio/devices/iio:device0/in_accel_z_raw"); // the device went away
    loop.advance(1);
    EXPECT_EQ(readings.size(), 4u);
    EXPECT_FALSE(sensor->start(30, handler));
    EXPECT_FALSE(sensor->isRunning());

    writeAccelerometer(tree, "iio:device0", 0, 0, -1000);
    // The same object can start again once the files are back. Stopping before the first 0.25 s
    // has passed leaves the count at 4.
    ASSERT_TRUE(sensor->start(4, handler));
    sensor->stop();
    loop.advance(1);
    EXPECT_EQ(readings.size(), 4u);
}

TEST(ScriptedAccelerometer, PlaysQueuedReadingsAtTheRateAndRecordsWhatWasAsked) {
    MainLoop loop(MainLoop::ClockKind::manual);
    ScriptedAccelerometer sensor(loop);
    std::vector<Acceleration> readings;
    const auto handler = [&](const Acceleration& reading) { readings.push_back(reading); };
    sensor.enqueue({{0, 0, -1}, {0.5, 0, -0.8}, {1, 0, 0}});

    EXPECT_FALSE(sensor.deliver({0, 0, -1})) << "nothing is delivered while stopped";
    sensor.setRefusesStart(true);
    EXPECT_FALSE(sensor.start(30, handler));
    sensor.setRefusesStart(false);
    ASSERT_TRUE(sensor.start(4, handler));
    loop.advance(0.25);
    EXPECT_EQ(readings, (std::vector<Acceleration>{{0, 0, -1}}));
    sensor.setRate(30);
    loop.advance(0.1);
    // Three ticks fit into 0.1 s at rate 30, but only two readings were left in the queue; a tick
    // with an empty queue delivers nothing.
    EXPECT_EQ(readings.size(), 3u);
    EXPECT_EQ(sensor.queuedCount(), 0u);
    EXPECT_TRUE(sensor.deliver({0, 1, 0}));
    EXPECT_EQ(readings.back(), (Acceleration{0, 1, 0}));

    sensor.stop();
    sensor.setRate(4);
    EXPECT_EQ(sensor.rate(), 30);
    // The refused start is recorded as well, in the rates and in the start count. So is the rate
    // set after stop(), although rate() keeps 30.
    EXPECT_EQ(sensor.requestedRates(), (std::vector<double>{30, 4, 30, 4}));
    EXPECT_EQ(sensor.startCount(), 2);
    EXPECT_EQ(sensor.stopCount(), 1);
}

} // namespace
} // namespace tessaly::platform
