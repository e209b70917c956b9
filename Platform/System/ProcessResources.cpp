/*
 * Reads a process's processor time and memory from two procfs files. usage builds the process's
 * folder and asks readCpuTime for "stat" and readFootprint for "status". Both must succeed, so a
 * process that ends between the two reads gives no value rather than a half-filled one.
 */
#include "Platform/System/ProcessResources.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace tessaly::platform::ProcessResources {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint64_t> parseUnsigned(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits must fill the whole text, so a sign, a trailing unit, an empty text or an overflow
    // gives no value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// User plus system time from "stat". The command name sits in parentheses and may itself hold
// blanks and parentheses, so the fields are counted from the last ")".
std::optional<double> readCpuTime(const fs::path& folder) {
    std::ifstream file(folder / "stat");
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    // For "42 (a) b) S 1" the last parenthesis leaves "S 1", with the state first.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    // After the name: state is field 3, utime field 14 and stime field 15.
    constexpr std::size_t kUserTime = 14 - 3, kSystemTime = 15 - 3;
    // Index 0 is field 3, so the two times sit at 11 and 12 and at least 13 fields are needed.
    if (fields.size() <= kSystemTime) return std::nullopt;
    const auto user = parseUnsigned(fields[kUserTime]);
    const auto system = parseUnsigned(fields[kSystemTime]);
    const long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (!user || !system || ticksPerSecond <= 0) return std::nullopt;
    // Clock ticks become seconds: 250 user and 50 system ticks at 100 per second give 3.0.
    return static_cast<double>(*user + *system) / static_cast<double>(ticksPerSecond);
}

// "status" lines such as "RssAnon:	   1234 kB", in bytes.
std::optional<std::uint64_t> readFootprint(const fs::path& folder) {
    std::ifstream file(folder / "status");
    if (!file) return std::nullopt;
    std::optional<std::uint64_t> anonymous, shared, swapped, resident;
    std::string line;
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view key(line.data(), colon);
        std::istringstream value(line.substr(colon + 1));
        std::string number, unit;
        value >> number >> unit;
        const auto kilobytes = parseUnsigned(number);
        // Lines such as "Name" or "State" carry no kB amount and are passed over.
        if (!kilobytes || unit != "kB") continue;
        const auto bytes = *kilobytes * 1024;
        if (key == "RssAnon") anonymous = bytes;
        else if (key == "RssShmem") shared = bytes;
        else if (key == "VmSwap") swapped = bytes;
        else if (key == "VmRSS") resident = bytes;
    }
    // RssAnon decides which form applies: 1000 kB with 24 kB shared and no VmSwap line gives 1024
    // kB, or 1048576 bytes. Without it VmRSS is used, and a process with neither, such as a kernel
    // thread, has no value.
    if (anonymous) return *anonymous + shared.value_or(0) + swapped.value_or(0);
    return resident;
}

} // namespace

std::optional<ProcessResourceUsage> usage(std::int32_t processIdentifier, const fs::path& root) {
    if (processIdentifier <= 0) return std::nullopt;
    const auto folder = root / "proc" / std::to_string(processIdentifier);
    const auto cpuTime = readCpuTime(folder);
    const auto footprint = readFootprint(folder);
    if (!cpuTime || !footprint) return std::nullopt;
    return ProcessResourceUsage{*cpuTime, *footprint};
}

} // namespace tessaly::platform::ProcessResources
