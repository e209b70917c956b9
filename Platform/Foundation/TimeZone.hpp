#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A time zone of the tz database (through ICU), such as "Europe/Berlin" or "UTC". A value:
// copies share one immutable zone, and every member may be used from any thread.
class TimeZone {
public:
    // The system's zone: the TZ environment variable when it names a known zone (":Area/City",
    // "Area/City" or a path into a zoneinfo folder), else the zone /etc/localtime links to,
    // else the name in /etc/timezone, else UTC. Read anew on every call.
    static TimeZone current();
    static TimeZone utc();
    // No value when the tz database knows no such zone.
    static std::optional<TimeZone> named(std::string_view identifier);
    // Every canonical zone identifier of the tz database, sorted.
    static const std::vector<std::string>& knownIdentifiers();

    const std::string& identifier() const;
    // Seconds east of UTC at `date` (seconds since 1970-01-01 00:00 UTC), daylight saving included.
    int secondsFromGMT(double date) const;
    bool isDaylightSavingTime(double date) const;
    // Seconds that daylight saving time adds at `date` (0 outside it); secondsFromGMT less this
    // is the zone's standard offset.
    int daylightSavingTimeOffset(double date) const;

    bool operator==(const TimeZone& other) const { return identifier() == other.identifier(); }

    struct Impl;
    const Impl& impl() const { return *mImpl; } // for the other ICU wrappers

private:
    explicit TimeZone(std::shared_ptr<const Impl> impl) : mImpl(std::move(impl)) {}
    std::shared_ptr<const Impl> mImpl;
};

} // namespace tessaly::platform
