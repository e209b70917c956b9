/*
 * Turns a time zone into a rough coordinate by searching zone tables for its identifier and
 * falling back to its standard offset. Each table is read whole, checked as UTF-8 and scanned line
 * by line; the first row naming the zone has its coordinate text split into two signed angles.
 * Failure travels upwards as an empty optional, and the search over tables answers it by moving on
 * to the next one. The helpers pass views into the loaded text, which stays alive until its search
 * ends.
 */
#include "TessalyEngine/Sky/ApproximateLocation.hpp"

#include "Platform/Foundation/TimeZone.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace tessaly::ApproximateLocation {
namespace {

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Expects digits only and does not check for overflow; angle() tests the characters first and
// passes at most three at a time.
int decimal(std::string_view digits) {
    int value = 0;
    for (const char digit : digits)
        value = value * 10 + (digit - '0');
    return value;
}

// One signed angle, "+DDMM" or "+DDMMSS" with `degreeDigits` digits of degrees.
std::optional<double> angle(std::string_view text, std::size_t degreeDigits) {
    if (text.empty() || (text.front() != '+' && text.front() != '-')) return std::nullopt;
    const bool negative = text.front() == '-';
    const std::string_view digits = text.substr(1);
    // The length alone tells the two forms apart: with two degree digits, four digits mean no
    // seconds and six mean seconds are present.
    if (digits.size() != degreeDigits + 2 && digits.size() != degreeDigits + 4) return std::nullopt;
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) return std::nullopt;

    const double degrees = decimal(digits.substr(0, degreeDigits));
    const double minutes = decimal(digits.substr(degreeDigits, 2));
    const double seconds =
        digits.size() == degreeDigits + 4 ? decimal(digits.substr(degreeDigits + 2, 2)) : 0;
    const double value = degrees + minutes / 60 + seconds / 3600;
    // The sign is applied to the finished sum so that minutes and seconds count away from zero,
    // and so that it survives zero degrees: "-0030" gives -0.5.
    return negative ? -value : value;
}

// Fields of one row split at tabs, empty fields dropped.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    while (!line.empty()) {
        const auto tab = line.find('\t');
        const auto field = line.substr(0, tab);
        // Dropping empty fields shifts later ones to the left, so a field's index counts only the
        // filled fields before it.
        if (!field.empty()) result.push_back(field);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return result;
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t length = 0;
        // Only the second byte has a range that depends on the lead: after E0 a lower value would
        // be overlong, after ED a higher one would be a surrogate, and F0 and F4 are bounded
        // likewise.
        unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
        if (lead < 0x80) length = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Checked before the continuation bytes are read, so a sequence cut off at the end of the
        // text is rejected without reading past it.
        if (text.size() - at < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[at + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        at += length;
    }
    return true;
}

// The whole file as UTF-8 text; none when it cannot be read or is not UTF-8.
std::optional<std::string> readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) return std::nullopt;
    auto result = std::move(text).str();
    if (!isUtf8(result)) return std::nullopt;
    return result;
}

// The zone's standard offset in degrees, 15 per hour.
SkyCoordinate offsetLongitude(const platform::TimeZone& timeZone, double date) {
    // Both terms are in seconds, and 15 degrees per hour is one degree per 240 seconds. An offset
    // of 3600 gives 15 degrees, while 50400 (14 hours) would give 210 and is clamped to 180.
    const double standard = timeZone.secondsFromGMT(date) - timeZone.daylightSavingTimeOffset(date);
    return {.latitude = 0, .longitude = std::clamp(standard / 240, -180.0, 180.0)};
}

} // namespace

std::optional<SkyCoordinate> parse(std::string_view iso6709) {
    // The latitude's own sign is at position 0; the longitude starts at the next sign.
    const auto split = iso6709.find_first_of("+-", 1);
    // For "+5130-00007" the second sign is at 5, giving "+5130" (51.5) and "-00007" (about
    // -0.117). Empty text also ends here, as the search finds nothing.
    if (split == std::string_view::npos) return std::nullopt;
    const auto latitude = angle(iso6709.substr(0, split), 2);
    const auto longitude = angle(iso6709.substr(split), 3);
    if (!latitude || !longitude) return std::nullopt;
    return SkyCoordinate{.latitude = *latitude, .longitude = *longitude};
}

std::optional<SkyCoordinate> coordinate(std::string_view identifier, std::string_view zoneTable) {
    while (!zoneTable.empty()) {
        const auto end = zoneTable.find('\n');
        const auto line = zoneTable.substr(0, end);
        // The line is consumed before any check, so each `continue` below still moves the loop
        // forward.
        zoneTable.remove_prefix(end == std::string_view::npos ? zoneTable.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto row = fields(line);
        // The coordinate is the second filled field and the zone the third; shorter rows are
        // skipped before being indexed.
        if (row.size() < 3 || row[2] != identifier) continue;
        return parse(row[1]);
    }
    return std::nullopt;
}

SkyCoordinate current(const platform::TimeZone& timeZone, double date,
                      std::span<const std::filesystem::path> tables) {
    for (const auto& path : tables) {
        const auto text = readText(path);
        if (!text) continue;
        if (const auto found = coordinate(timeZone.identifier(), *text)) return *found;
    }
    return offsetLongitude(timeZone, date);
}

SkyCoordinate current(const platform::TimeZone& timeZone, double date) {
    return current(timeZone, date, zoneTables);
}

SkyCoordinate current(const platform::TimeZone& timeZone) {
    // The system clock counts from 1970, and the conversion to double seconds gives the unit
    // `date` is expected in.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return current(timeZone, std::chrono::duration<double>(now).count());
}

} // namespace tessaly::ApproximateLocation
