// The stored usage tally (JSON kept in the settings file): read back, reported and written
// again. Whatever the text, what is kept is possible and reports without overflow.
#include "TessalyApp/Telemetry/DesktopTally.hpp"

#include <cmath>
#include <cstdint>
#include <string_view>

using namespace tessaly;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tally = DesktopTally::fromJson(text);
    if (!tally) return 0;
    if (tally->seconds.size() > DesktopTally::kMostIds) __builtin_trap();
    for (const auto& [id, value] : tally->seconds)
        if (!std::isfinite(value) || value < 0 || value > DesktopTally::kMostSeconds) __builtin_trap();
    for (const auto& [id, value] : tally->reported())
        if (value < 1 || value > std::int64_t(DesktopTally::kMostSeconds) + 1) __builtin_trap();
    tally->current = "a";
    tally->since = 1e9;
    tally->close(1e9 + 60);
    const auto again = DesktopTally::fromJson(tally->json());
    if (!again) __builtin_trap();
    return 0;
}
