#include "TessalyApp/ResourceMeter.hpp"

#include <cstdio>

namespace tessaly::ResourceMeter {

std::string text(std::optional<double> cpu, std::uint64_t memory) {
    char buffer[64];
    const double mebibytes = static_cast<double>(memory) / 1048576.0;
    // "%.0f" would round 999.5 MiB and up to "1000 MB": those already show in GB.
    if (mebibytes < 999.5) std::snprintf(buffer, sizeof buffer, "%.0f MB", mebibytes);
    else std::snprintf(buffer, sizeof buffer, "%.2f GB", mebibytes / 1024);
    const std::string memoryPart = buffer;
    std::string cpuPart = "\u2026";
    if (cpu) {
        std::snprintf(buffer, sizeof buffer, "%.1f%%", *cpu);
        cpuPart = buffer;
    }
    return "CPU " + cpuPart + " \u00b7 " + memoryPart;
}

} // namespace tessaly::ResourceMeter
