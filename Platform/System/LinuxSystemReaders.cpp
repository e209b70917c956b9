/*
 * Turns small text files of sysfs and procfs into optional values. Each reader joins a path onto
 * the given root, reads and parses through the helpers here, and reduces what it found to one
 * enum, flag, pair of totals. An absent or malformed file becomes an empty optional in the
 * helpers, and the reader then skips that entry, falls back or gives no value. Nothing is cached,
 * so two calls may see different states of the machine.
 */
#include "Platform/System/LinuxSystemReaders.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tessaly::platform::LinuxSystemReaders {
namespace {

namespace fs = std::filesystem;

// A small system file, without the trailing line break and surrounding blanks. No value when it
// cannot be read (sysfs refuses some reads with an error, which counts as absent).
std::optional<std::string> readTrimmed(const fs::path& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) return std::nullopt;
    std::string text = contents.str();
    const auto isBlank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.back())) text.pop_back();
    const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
    text.erase(text.begin(), first);
    return text;
}

// The text must be one number from its first character to its last: 42000 parses, while "42000
// mC", an empty text or a value too large for Number gives none. from_chars ignores the locale, so
// a decimal comma setting cannot break the pressure shares.
template <class Number>
std::optional<Number> parseNumber(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

template <class Number>
std::optional<Number> readNumber(const fs::path& path) {
    const auto text = readTrimmed(path);
    if (!text) return std::nullopt;
    return parseNumber<Number>(*text);
}

// The entries of a folder, sorted by name so results never depend on the directory order.
std::vector<fs::path> folderEntries(const fs::path& folder) {
    // A missing folder sets the error and skips the loop, giving an empty list; an error midway
    // ends the loop and keeps the entries found so far.
    std::vector<fs::path> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isExternalSupply(std::string_view type) {
    return type == "Mains" || type == "USB" || type == "Wireless";
}

// The value of `key` in the "[State]" group of the power-profiles daemon's state file.
std::optional<std::string> iniValue(const fs::path& path, std::string_view group,
                                    std::string_view key) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::string line;
    bool inGroup = false;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        if (line.front() == '[') {
            // Each header sets the flag anew, so a key of the same name in another group is not
            // taken.
            inGroup = line == "[" + std::string(group) + "]";
            continue;
        }
        if (!inGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string_view name(line.data(), equals);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        if (name != key) continue;
        std::string value = line.substr(equals + 1);
        // For a value of blanks alone find_first_not_of gives npos, and erase then empties the
        // string.
        value.erase(0, value.find_first_not_of(' '));
        while (!value.empty() && value.back() == ' ') value.pop_back();
        return value;
    }
    return std::nullopt;
}

ThermalState zoneState(const fs::path& zone, long temperature) {
    ThermalState state = ThermalState::nominal;
    // The first index without a type file ends the search, while a trip point with an unusable
    // temperature is only passed over.
    for (int index = 0;; ++index) {
        const auto prefix = "trip_point_" + std::to_string(index);
        const auto type = readTrimmed(zone / (prefix + "_type"));
        if (!type) break;
        const auto trip = readNumber<long>(zone / (prefix + "_temp"));
        // Firmware marks unused trip points with zero or negative temperatures.
        if (!trip || *trip <= 0 || temperature < *trip) continue;
        ThermalState reached = ThermalState::nominal;
        if (*type == "critical" || *type == "hot") reached = ThermalState::critical;
        else if (*type == "passive") reached = ThermalState::serious;
        else if (*type == "active") reached = ThermalState::fair;
        // Trip points may come in any order, so the severest one reached wins: at 85000, with
        // passive at 80000 and critical at 100000, the zone is serious. std::max needs
        // ThermalState to be declared from coolest to hottest.
        state = std::max(state, reached);
    }
    return state;
}

// The "avg10" share of one line of a pressure file ("some avg10=1.50 avg60=... total=...").
std::optional<double> averageOfLine(std::string_view line) {
    const auto at = line.find("avg10=");
    if (at == std::string_view::npos) return std::nullopt;
    // Skips the six characters of the key. With no blank after the number, find gives npos and
    // substr keeps the whole rest.
    auto value = line.substr(at + 6);
    value = value.substr(0, value.find(' '));
    return parseNumber<double>(value);
}

// The "total=" of one line of a pressure file, in microseconds.
std::optional<std::uint64_t> totalOfLine(std::string_view line) {
    const auto at = line.find("total=");
    if (at == std::string_view::npos) return std::nullopt;
    auto value = line.substr(at + 6);
    value = value.substr(0, value.find_first_of(" \n"));
    return parseNumber<std::uint64_t>(value);
}

} // namespace

std::optional<PowerSource> readPowerSource(const fs::path& root) {
    bool anySupply = false, anyExternal = false, externalOnline = false;
    bool anyBattery = false, batteryDischarging = false;
    for (const auto& supply : folderEntries(root / "sys/class/power_supply")) {
        const auto type = readTrimmed(supply / "type");
        if (!type) continue;
        // A supply without a scope file compares unequal and counts as the system's own.
        if (readTrimmed(supply / "scope") == "Device") continue; // a mouse or a headset
        anySupply = true;
        if (*type == "Battery") {
            anyBattery = true;
            if (readTrimmed(supply / "status") == "Discharging") batteryDischarging = true;
        } else if (isExternalSupply(*type)) {
            anyExternal = true;
            if (readNumber<int>(supply / "online").value_or(0) == 1) externalOnline = true;
        }
    }
    if (!anySupply) return std::nullopt;
    // An online external supply outranks a discharging battery, as when a weak charger cannot keep
    // up.
    if (externalOnline) return PowerSource::ac;
    // A battery that reports "Full" beside an offline "Mains" entry still means battery power; a
    // battery alone that is not discharging falls through to ac.
    if (batteryDischarging || (anyBattery && anyExternal)) return PowerSource::battery;
    return PowerSource::ac;
}

std::optional<bool> readLowPowerMode(const fs::path& root) {
    const auto stateFile = root / "var/lib/power-profiles-daemon/state.ini";
    // Once the daemon's file exists it decides alone: a missing Profile key compares unequal and
    // reads as off, without asking the firmware.
    if (fs::exists(stateFile)) {
        const auto profile = iniValue(stateFile, "State", "Profile");
        return profile == "power-saver";
    }
    if (const auto profile = readTrimmed(root / "sys/firmware/acpi/platform_profile"))
        return *profile == "low-power";
    return std::nullopt;
}

std::optional<ThermalState> readThermalState(const fs::path& root) {
    std::optional<ThermalState> hottest;
    for (const auto& zone : folderEntries(root / "sys/class/thermal")) {
        // The folder also lists cooling devices; rfind at position 0 is a prefix test.
        if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
        if (readTrimmed(zone / "mode") == "disabled") continue;
        const auto temperature = readNumber<long>(zone / "temp");
        if (!temperature) continue;
        const auto state = zoneState(zone, *temperature);
        // The first readable zone sets the value, which keeps a nominal machine distinct from one
        // without readings.
        hottest = hottest ? std::max(*hottest, state) : state;
    }
    return hottest;
}

std::optional<MemoryPressure> readMemoryPressure(const fs::path& root) {
    std::ifstream file(root / "proc/pressure/memory");
    if (!file) return std::nullopt;
    std::optional<double> some, full;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("some ", 0) == 0) some = averageOfLine(line);
        else if (line.rfind("full ", 0) == 0) full = averageOfLine(line);
    }
    if (!some && !full) return std::nullopt;
    // Full is tested first because critical outranks warning: some 25 with full 3 is a warning,
    // some 25 with full 12 is critical. A share that did not parse counts as 0 beside one that
    // did.
    if (full.value_or(0) >= kCriticalFullShare) return MemoryPressure::critical;
    if (some.value_or(0) >= kWarningSomeShare) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

std::optional<MemoryStallTotals> readMemoryStallTotals(const fs::path& root) {
    std::ifstream file(root / "proc/pressure/memory");
    if (!file) return std::nullopt;
    std::optional<std::uint64_t> some, full;
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("some ", 0) == 0) some = totalOfLine(line);
        else if (line.rfind("full ", 0) == 0) full = totalOfLine(line);
    }
    if (!some && !full) return std::nullopt;
    return MemoryStallTotals{.some = some.value_or(0), .full = full.value_or(0)};
}

std::string memoryStallTrigger(std::string_view kind, double share) {
    // Rounded to whole microseconds so that to_string writes plain integers. A share of 25 gives a
    // stall of 2500000 in a window of 10000000.
    const auto window = std::llround(kStallWindow * 1e6);
    const auto stall = std::llround(kStallWindow * 1e6 * share / 100.0);
    return std::string(kind) + " " + std::to_string(stall) + " " + std::to_string(window);
}

} // namespace tessaly::platform::LinuxSystemReaders
