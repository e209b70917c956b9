#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tessaly {

// What one process has used so far.
struct ProcessUsage {
    double cpuTime = 0;          // seconds, user plus system
    std::uint64_t footprint = 0; // bytes
    bool operator==(const ProcessUsage&) const = default;
};

// Processor and memory samples of a set of processes. Remembers exactly one previous sample.
// Main thread only.
class UsageSampler final {
public:
    using Reader = std::function<std::optional<ProcessUsage>(std::int32_t)>;
    struct Sample {
        std::optional<double> cpu; // percent of one core; none on the first sample
        std::uint64_t memory = 0;  // bytes
    };

    // The reader defaults to procfs.
    explicit UsageSampler(Reader read = {});

    // One measurement of `processes` at `now` (seconds).
    Sample sample(const std::vector<std::int32_t>& processes, double now);
    // Forgets the previous sample, so the next one has no processor share.
    void reset();

    static std::optional<ProcessUsage> systemReader(std::int32_t process);

private:
    std::map<std::int32_t, ProcessUsage> mLast;
    std::optional<double> mLastTime;
    Reader mRead;
};

} // namespace tessaly
