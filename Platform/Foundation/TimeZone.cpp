/*
 * Finds time zones by name through ICU and asks them for their offset at a moment. Names from the
 * environment or the system's files are reduced to plain identifiers first, and all of them pass
 * through named, which decides whether a zone exists. The offset queries work on the immutable
 * zone that named built.
 */
#include "Platform/Foundation/TimeZone.hpp"

#include "Platform/Foundation/IcuSupport.hpp"

#include <unicode/strenum.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tessaly::platform {
namespace {

using icu_support::fromUtf8;
using icu_support::toUtf8;

// "/usr/share/zoneinfo/Europe/Paris", "posix/Europe/Paris" and ":Europe/Paris" all name
// "Europe/Paris".
std::string zoneNameFromPath(std::string_view text) {
    // The order matters: the colon must go before the path is cut, and the path before the
    // "posix/" or "right/" folder can stand at the front. The 9 below is the length of
    // "zoneinfo/".
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    if (const auto folder = text.find("zoneinfo/"); folder != std::string_view::npos)
        text.remove_prefix(folder + 9);
    for (std::string_view prefix : {"posix/", "right/"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return std::string(text);
}

std::optional<TimeZone> fromEnvironment() {
    const char* value = std::getenv("TZ");
    if (!value || !*value) return std::nullopt;
    return TimeZone::named(zoneNameFromPath(value));
}

// A regular file in place of the link makes read_symlink fail, and the next source is asked. A
// relative target works too, because "zoneinfo/" is looked for anywhere in it.
std::optional<TimeZone> fromLocaltimeLink() {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/etc/localtime", error);
    if (error) return std::nullopt;
    return TimeZone::named(zoneNameFromPath(target.string()));
}

std::optional<TimeZone> fromTimezoneFile() {
    std::ifstream file("/etc/timezone");
    std::string line;
    if (!std::getline(file, line)) return std::nullopt;
    // named matches the whole text, so a trailing blank or carriage return would make a valid name
    // unknown.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return TimeZone::named(line);
}

} // namespace

// A source that is absent and one whose name ICU does not know are treated alike: the search moves
// on.
TimeZone TimeZone::current() {
    if (auto zone = fromEnvironment()) return *zone;
    if (auto zone = fromLocaltimeLink()) return *zone;
    if (auto zone = fromTimezoneFile()) return *zone;
    return utc();
}

TimeZone TimeZone::utc() {
    static const TimeZone zone = *named("UTC");
    return zone;
}

std::optional<TimeZone> TimeZone::named(std::string_view identifier) {
    if (identifier.empty()) return std::nullopt;
    const auto name = fromUtf8(identifier);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString canonical;
    UBool isSystemZone = false;
    // This check must come before createTimeZone, which answers an unknown name with a substitute
    // zone rather than null. Custom forms such as "GMT+3" are no system zones and are refused
    // here.
    icu::TimeZone::getCanonicalID(name, canonical, isSystemZone, status);
    if (U_FAILURE(status) || !isSystemZone) return std::nullopt;
    auto impl = std::make_shared<Impl>();
    // The caller's spelling is kept, not the canonical one, so two aliases of one zone compare as
    // unequal.
    impl->identifier = std::string(identifier);
    impl->zone.reset(icu::TimeZone::createTimeZone(name));
    if (!impl->zone) return std::nullopt;
    return TimeZone(std::move(impl));
}

// Built and sorted on the first call; later calls return a reference to the same list.
const std::vector<std::string>& TimeZone::knownIdentifiers() {
    static const std::vector<std::string> identifiers = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createTimeZoneIDEnumeration(
            UCAL_ZONE_TYPE_CANONICAL, nullptr, nullptr, status));
        icu_support::check(status, "cannot list time zones");
        std::vector<std::string> list;
        while (const icu::UnicodeString* zone = zones->snext(status))
            list.push_back(toUtf8(*zone));
        std::sort(list.begin(), list.end());
        return list;
    }();
    return identifiers;
}

const std::string& TimeZone::identifier() const {
    return mImpl->identifier;
}

// ICU counts in milliseconds, and `false` says that the date is UTC rather than local wall time.
// Berlin in summer has 3600000 raw and 3600000 daylight, which gives 7200.
int TimeZone::secondsFromGMT(double date) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, daylight = 0;
    mImpl->zone->getOffset(date * 1000.0, false, raw, daylight, status);
    icu_support::check(status, "cannot read a time zone offset");
    return (raw + daylight) / 1000;
}

bool TimeZone::isDaylightSavingTime(double date) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, daylight = 0;
    mImpl->zone->getOffset(date * 1000.0, false, raw, daylight, status);
    icu_support::check(status, "cannot read a time zone offset");
    return daylight != 0;
}

int TimeZone::daylightSavingTimeOffset(double date) const {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, daylight = 0;
    mImpl->zone->getOffset(date * 1000.0, false, raw, daylight, status);
    icu_support::check(status, "cannot read a time zone offset");
    return daylight / 1000;
}

} // namespace tessaly::platform
