#pragma once

namespace tessaly {

// A place on Earth for the sky: degrees, latitude positive north, longitude positive east.
struct SkyCoordinate {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const SkyCoordinate&) const = default;
};

} // namespace tessaly
