/*
 * Turns running totals of processor time into a percentage by comparing each reading with the one
 * before, and adds up memory.
 */
#include "TessalyApp/UsageSampler.hpp"

#include "Platform/System/ProcessResources.hpp"

#include <algorithm>

namespace tessaly {

UsageSampler::UsageSampler(Reader read) : mRead(read ? std::move(read) : Reader(&UsageSampler::systemReader)) {}

std::optional<ProcessUsage> UsageSampler::systemReader(std::int32_t process) {
    const auto usage = platform::ProcessResources::usage(process);
    if (!usage) return std::nullopt;
    return ProcessUsage{.cpuTime = usage->cpuTime, .footprint = usage->footprint};
}

UsageSampler::Sample UsageSampler::sample(const std::vector<std::int32_t>& processes, double now) {
    // A process that can't be read is left out, so it has no earlier reading when it returns.
    std::map<std::int32_t, ProcessUsage> current;
    for (const auto process : processes)
        if (auto reading = mRead(process)) current.emplace(process, *reading);

    Sample result;
    if (mLastTime) {
        const double dt = now - *mLastTime;
        double share = 0;
        for (const auto& [process, usage] : current) {
            const auto previous = mLast.find(process);
            if (previous == mLast.end() || dt <= 0) continue;
            // Going from 3.0 to 3.5 s of processor time in 2 s adds 25. A total that falls, as
            // when a process number is reused, adds 0.
            share += std::max(usage.cpuTime - previous->second.cpuTime, 0.0) / dt * 100;
        }
        result.cpu = share;
    }
    for (const auto& [process, usage] : current) result.memory += usage.footprint;
    mLast = std::move(current);
    mLastTime = now;
    return result;
}

void UsageSampler::reset() {
    mLast.clear();
    mLastTime.reset();
}

} // namespace tessaly
