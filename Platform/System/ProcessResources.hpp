#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tessaly::platform {

// What a process has used so far.
struct ProcessResourceUsage {
    // Seconds of processor time, user plus system.
    double cpuTime = 0;
    // Bytes of memory the process is charged for: its anonymous resident memory, its shared
    // memory and what of it went to swap ("RssAnon" + "RssShmem" + "VmSwap"), or its resident
    // set ("VmRSS") on kernels that do not split it.
    std::uint64_t footprint = 0;
    bool operator==(const ProcessResourceUsage&) const = default;
};

// Readers of a process's resources from procfs under a root folder ("/" on a real machine, a
// fixture tree in tests). Any thread.
namespace ProcessResources {

// No value when the process has ended, cannot be read or its files have another shape.
std::optional<ProcessResourceUsage> usage(std::int32_t processIdentifier,
                                          const std::filesystem::path& root = "/");

} // namespace ProcessResources

} // namespace tessaly::platform
