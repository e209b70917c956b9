#pragma once

#include "Platform/System/SystemConditions.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessaly::platform {

// Stateless readers of the Linux sources of the system conditions. Each takes the root folder
// the system's files hang from ("/" on a real machine, a fixture tree in tests) and gives no
// value when the machine shows no such source. Any thread.
namespace LinuxSystemReaders {

// From "sys/class/power_supply": on battery when no external supply (type "Mains", "USB" or
// "Wireless") reports "online" 1 and a system battery either reports "Discharging" or sits
// beside external supplies that are all offline. Peripheral batteries (scope "Device") are left
// out. No value without any supply.
std::optional<PowerSource> readPowerSource(const std::filesystem::path& root);

// Low-power mode is the power profile "power-saver", as the power-profiles daemon keeps it in
// "var/lib/power-profiles-daemon/state.ini"; without that file, the firmware's platform profile
// "low-power" ("sys/firmware/acpi/platform_profile"). No value when neither exists.
std::optional<bool> readLowPowerMode(const std::filesystem::path& root);

// The hottest of the thermal zones in "sys/class/thermal" (zones whose mode is "disabled" are
// skipped), against the zone's own trip points: at or above a "hot" or "critical" trip is
// critical, at or above a "passive" trip (where the kernel throttles) serious, at or above an
// "active" trip (fans on) fair, else nominal. Trip points at 0 or below are unused and ignored.
// No value without a zone whose temperature reads.
std::optional<ThermalState> readThermalState(const std::filesystem::path& root);

// The memory stall shares of the last ten seconds from "proc/pressure/memory": critical when
// every task stalled at least kCriticalFullShare percent of the time ("full avg10"), warning when
// some task stalled at least kWarningSomeShare percent ("some avg10"), else normal. No value
// when the file is missing or unreadable.
inline constexpr double kWarningSomeShare = 10.0;
inline constexpr double kCriticalFullShare = 10.0;
std::optional<MemoryPressure> readMemoryPressure(const std::filesystem::path& root);

// The whole time tasks have stalled on memory since boot, in microseconds, from the "total="
// of the "some" and "full" lines of "proc/pressure/memory". No value when the file is missing or
// carries neither total.
struct MemoryStallTotals {
    std::uint64_t some = 0;
    std::uint64_t full = 0;
};
std::optional<MemoryStallTotals> readMemoryStallTotals(const std::filesystem::path& root);

// The seconds the shares above average over, and the window of the stall triggers that stand for
// them: the longest the kernel allows, and a multiple of two seconds as unprivileged triggers need.
inline constexpr double kStallWindow = 10.0;

// The stall trigger to write to the kernel's pressure file that fires when tasks stalled `share`
// percent of the last kStallWindow seconds: `kind` "some" or "full", then the stall and the
// window in microseconds ("some 1000000 10000000" for 10 %). The same measure as the shares, so
// a trigger never reports a level that the shares would not.
std::string memoryStallTrigger(std::string_view kind, double share);

} // namespace LinuxSystemReaders

} // namespace tessaly::platform
