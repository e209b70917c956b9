#pragma once

#include <cstdint>
#include <functional>

namespace tessaly::platform {

// One accelerometer reading: the direction of gravity in the machine's frame, in units of the
// Earth's gravity. A machine lying flat with its display up reads about (0, 0, -1); standing
// upright, about (0, -1, 0).
struct Acceleration {
    double x = 0, y = 0, z = 0;
    bool operator==(const Acceleration&) const = default;
};

// The machine's motion sensor. Calls come on the main thread and readings are delivered on the
// main loop, one per tick at about the asked rate, until stop().
class Accelerometer {
public:
    using Handler = std::function<void(const Acceleration& reading)>;

    virtual ~Accelerometer() = default;
    // Stops a running sensor first, then begins delivering at about `rate` readings per second.
    // True when readings will come.
    virtual bool start(double rate, Handler handler) = 0;
    // Stops delivering; a stopped sensor ignores it.
    virtual void stop() = 0;
    // Changes the rate of a running sensor; a stopped sensor ignores it.
    virtual void setRate(double rate) = 0;

    // The time between readings at `rate`, in whole microseconds: 1 000 000 / max(rate, 1),
    // truncated; a rate that is not a number counts as 1.
    static std::int64_t intervalMicroseconds(double rate);
};

} // namespace tessaly::platform
