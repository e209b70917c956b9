/*
 * Reads a Linux IIO accelerometer through its sysfs text files and hands readings, in multiples of
 * standard gravity, to a handler on a main-loop timer. find() picks the device directory, the
 * constructor reads its calibration once, and read() applies that to fresh raw values. start()
 * stores the handler before schedule() arms the repeating timer; stop() drops both, while
 * setRate() replaces only the timer. The timer's callback holds a bare pointer to the sensor, so
 * the destructor has to stop it.
 */
#include "Platform/System/IioAccelerometer.hpp"

#include "Platform/Foundation/MainLoop.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace tessaly::platform {
namespace {

namespace fs = std::filesystem;

constexpr double kStandardGravity = 9.80665;
constexpr std::array<const char*, 3> kAxes = {"x", "y", "z"};

// None for a file that cannot be opened or is empty; a blank first line gives an empty string,
// which parseDouble() then refuses.
std::optional<std::string> readLine(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::optional<double> parseDouble(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "0.5x" stops at the x and is refused, not read as 0.5.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> readDouble(const fs::path& path) {
    const auto line = readLine(path);
    if (!line) return std::nullopt;
    return parseDouble(*line);
}

// The per-axis attribute ("in_accel_x_scale") or else the shared one ("in_accel_scale").
double readAxisAttribute(const fs::path& device, const char* axis, const char* attribute,
                         double fallback) {
    // A per-axis file that exists but does not parse also falls through to the shared one.
    if (const auto value = readDouble(device / ("in_accel_" + std::string(axis) + "_" + attribute)))
        return *value;
    return readDouble(device / ("in_accel_" + std::string(attribute))).value_or(fallback);
}

// "x1, y1, z1; x2, y2, z2; x3, y3, z3", nine numbers in rows.
std::optional<std::array<double, 9>> parseMountMatrix(const std::string& text) {
    std::array<double, 9> matrix{};
    std::size_t index = 0;
    std::string item;
    std::istringstream stream(text);
    while (std::getline(stream, item, ';')) {
        std::istringstream row(item);
        std::string number;
        while (std::getline(row, number, ',')) {
            const auto value = parseDouble(number);
            // Checked before the store, so a tenth number ends the parse without writing past the
            // array; too few are caught after the loop.
            if (!value || index == matrix.size()) return std::nullopt;
            matrix[index++] = *value;
        }
    }
    if (index != matrix.size()) return std::nullopt;
    return matrix;
}

bool hasAccelerationChannels(const fs::path& device) {
    return std::all_of(kAxes.begin(), kAxes.end(), [&](const char* axis) {
        return fs::exists(device / ("in_accel_" + std::string(axis) + "_raw"));
    });
}

} // namespace

std::shared_ptr<IioAccelerometer> IioAccelerometer::find(MainLoop& loop, const fs::path& root) {
    // iio:device2 before iio:device10: by number, not by text. A name whose number is not a
    // whole number that fits an int is no device of ours and is skipped.
    const auto number = [](const fs::path& path) -> std::optional<int> {
        const std::string name = path.filename().string();
        // The prefix is 10 characters long, so a name of exactly that size carries no number.
        if (name.rfind("iio:device", 0) != 0 || name.size() == 10) return std::nullopt;
        int value = 0;
        const char* begin = name.data() + 10;
        const char* end = name.data() + name.size();
        const auto [stop, failure] = std::from_chars(begin, end, value);
        if (failure != std::errc() || stop != end) return std::nullopt;
        return value;
    };
    std::vector<std::pair<int, fs::path>> devices;
    std::error_code error;
    // With the error code, a missing directory ends the loop without throwing, and find() returns
    // null. The path is relative because joining an absolute one would discard root.
    for (fs::directory_iterator it(root / "sys/bus/iio/devices", error), end; !error && it != end;
         it.increment(error)) {
        const auto index = number(it->path());
        if (index && hasAccelerationChannels(it->path())) devices.emplace_back(*index, it->path());
    }
    if (devices.empty()) return nullptr;
    // Pairs compare by number first, so the lowest-numbered device wins.
    std::sort(devices.begin(), devices.end());
    return std::make_shared<IioAccelerometer>(loop, devices.front().second);
}

IioAccelerometer::IioAccelerometer(MainLoop& loop, fs::path device)
    : mLoop(loop), mDevice(std::move(device)), mCalibration(readCalibration(mDevice)) {}

IioAccelerometer::~IioAccelerometer() { stop(); }

IioAccelerometer::Calibration IioAccelerometer::readCalibration(const fs::path& device) {
    Calibration calibration;
    for (std::size_t axis = 0; axis < kAxes.size(); ++axis) {
        // Scale 1 and offset 0 leave a raw value unchanged where the device names neither.
        calibration.scale[axis] = readAxisAttribute(device, kAxes[axis], "scale", 1);
        calibration.offset[axis] = readAxisAttribute(device, kAxes[axis], "offset", 0);
    }
    auto matrixText = readLine(device / "in_accel_mount_matrix");
    if (!matrixText) matrixText = readLine(device / "mount_matrix");
    if (matrixText)
        if (const auto matrix = parseMountMatrix(*matrixText)) calibration.mountMatrix = *matrix;
    return calibration;
}

std::optional<Acceleration> IioAccelerometer::read() const {
    std::array<double, 3> sensor{};
    for (std::size_t axis = 0; axis < kAxes.size(); ++axis) {
        const auto raw = readDouble(mDevice / ("in_accel_" + std::string(kAxes[axis]) + "_raw"));
        // One unreadable axis fails the whole reading; no partial vector is returned.
        if (!raw) return std::nullopt;
        // The offset is in raw units, so it is added before scaling: raw 1000, offset 0 and scale
        // 0.00980665 give 9.80665 m/s², which is 1.
        sensor[axis] = (*raw + mCalibration.offset[axis]) * mCalibration.scale[axis] /
                       kStandardGravity;
    }
    const auto& m = mCalibration.mountMatrix;
    // The matrix is stored row by row: elements 0 to 2 produce x.
    return Acceleration{m[0] * sensor[0] + m[1] * sensor[1] + m[2] * sensor[2],
                        m[3] * sensor[0] + m[4] * sensor[1] + m[5] * sensor[2],
                        m[6] * sensor[0] + m[7] * sensor[1] + m[8] * sensor[2]};
}

bool IioAccelerometer::start(double rate, Handler handler) {
    // Ends an earlier run first, so two timers never run together; that run stays ended even if
    // this returns false.
    stop();
    if (!hasAccelerationChannels(mDevice)) return false;
    mHandler = std::move(handler);
    schedule(rate);
    return true;
}

void IioAccelerometer::stop() {
    if (mTimer) mTimer->invalidate();
    mTimer.reset();
    mHandler = nullptr;
}

void IioAccelerometer::setRate(double rate) {
    if (!mTimer) return;
    mTimer->invalidate();
    schedule(rate);
}

void IioAccelerometer::schedule(double rate) {
    const double interval = static_cast<double>(intervalMicroseconds(rate)) / 1'000'000.0;
    // The timer belongs to this sensor and is invalidated before it goes, on this thread.
    mTimer = mLoop.scheduleTimer(interval, true, [this](Timer&) {
        const auto reading = read();
        // A failed reading skips this tick only; the timer keeps running.
        if (!reading) return;
        // stop() clears mHandler, which would destroy the function while it runs; the local copy
        // outlives the call, and no member is touched afterwards.
        const auto handler = mHandler; // the handler may stop or drop the sensor
        if (handler) handler(*reading);
    });
}

std::shared_ptr<Accelerometer> makeSystemAccelerometer(MainLoop& loop, const fs::path& root) {
    return IioAccelerometer::find(loop, root);
}

} // namespace tessaly::platform
