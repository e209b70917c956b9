#pragma once

#include "TessalyEngine/Scenes/Vec3.hpp"

#include <functional>

namespace tessaly {

// Everything the tilt controller needs from the machine's accelerometer. A reading is the
// direction of gravity in the machine's frame in units of the Earth's gravity; a machine lying
// flat reads about (0, 0, -1). Calls come on the main thread and readings are delivered on the
// main loop.
class MotionSensor {
public:
    using Handler = std::function<void(const Vec3& reading)>;

    virtual ~MotionSensor() = default;
    // Begins delivering readings at about `rate` per second; true when readings will come.
    virtual bool start(double rate, Handler handler) = 0;
    // Stops delivering and releases the device.
    virtual void stop() = 0;
    // Changes the reading rate of a running sensor; a stopped sensor ignores it.
    virtual void setRate(double rate) = 0;
};

} // namespace tessaly
