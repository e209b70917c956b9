#pragma once

#include "TessalyEngine/Sky/SkyCoordinate.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace tessaly::platform {
class TimeZone;
}

namespace tessaly {

// Guesses where the machine is from its time zone alone: no location service, no network. The
// zone's principal city from the system's time-zone table, else a point on the equator whose
// longitude matches the zone's standard offset from GMT.
namespace ApproximateLocation {

// The time-zone tables tried, in this order.
inline const std::array<std::filesystem::path, 2> zoneTables = {
    "/usr/share/zoneinfo/zone.tab",
    "/var/db/timezone/zoneinfo/zone.tab",
};

// Never fails: unreadable tables, a zone missing from them or a malformed coordinate lead to the
// next table and finally to the offset of the zone at `date` (seconds since 1970), daylight saving
// left out. Reads files on the calling thread.
SkyCoordinate current(const platform::TimeZone& timeZone, double date);
// The same with the present moment.
SkyCoordinate current(const platform::TimeZone& timeZone);
// The same over other table files (the fallback order stays that of `tables`).
SkyCoordinate current(const platform::TimeZone& timeZone, double date,
                      std::span<const std::filesystem::path> tables);

// The coordinate of the first row of a zone table (text of the whole file) whose zone field is
// `identifier`. No value when no row names it, or when that row's coordinate is malformed: the
// first matching row decides.
[[nodiscard]] std::optional<SkyCoordinate> coordinate(std::string_view identifier,
                                                      std::string_view zoneTable);
// An ISO 6709 coordinate as zone tables write it: +DDMM+DDDMM or +DDMMSS+DDDMMSS.
[[nodiscard]] std::optional<SkyCoordinate> parse(std::string_view iso6709);

} // namespace ApproximateLocation
} // namespace tessaly
