#pragma once

#include "Platform/Foundation/MainLoop.hpp"
#include "Platform/Foundation/NotificationCenter.hpp"
#include "Platform/Windowing/Virtual/VirtualWindowServer.hpp"
#include "TessalyEngine/Sky/SkyCoordinate.hpp"
#include "TessalyEngine/Sky/Solar.hpp"
#include "tests/TessalyEngine/Sky/UtcDate.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaly::testing {

// Paris, whose winter sun climbs to about 17.7 degrees and sinks far below -18 at night.
inline constexpr SkyCoordinate kParis{48.85, 2.35};

// The moment on the morning of 2024-12-21 when the sun stands at `elevation` over Paris
// (-60...17 degrees): the sun rises steadily from solar midnight to noon there.
inline double morningWithElevation(double elevation) {
    const double noon = Solar::times(utc(2024, 12, 21, 12), kParis.latitude, kParis.longitude)->solarNoon;
    double low = noon - 12 * 3600, high = noon;
    for (int step = 0; step < 80; ++step) {
        const double middle = (low + high) / 2;
        (Solar::position(middle, kParis.latitude, kParis.longitude).elevation < elevation ? low : high) = middle;
    }
    return (low + high) / 2;
}

// A virtual window server on a manual clock with its own notification centre.
struct SkyServer {
    platform::MainLoop loop{platform::MainLoop::ClockKind::manual};
    platform::NotificationCenter center;
    std::shared_ptr<platform::VirtualWindowServer> server = platform::VirtualWindowServer::make(loop, center);

    static platform::Screen screen(std::uint32_t id, platform::Rect frame, double scale = 1) {
        platform::Screen s;
        s.frame = s.visibleFrame = frame;
        s.backingScaleFactor = scale;
        s.displayID = id;
        s.uuid = "SCREEN-" + std::to_string(id);
        s.localizedName = "Screen " + std::to_string(id);
        return s;
    }

    // The picture of one display, as the window server composites it.
    std::optional<platform::Bitmap> composite(std::uint32_t displayID) const {
        platform::CompositeRequest request;
        request.displayID = displayID;
        return server->composite(request);
    }
};

} // namespace tessaly::testing
