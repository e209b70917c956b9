/*
 * Checks the meter's one-line text and the usage arithmetic behind it. The formatter takes an
 * optional CPU share and a byte count; the sampler reads processes through a function and is told
 * the time by its caller, so a table and plain numbers replace the live system.
 */
#include "TessalyApp/ResourceMeter.hpp"
#include "TessalyApp/UsageSampler.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tessaly {
namespace {

TEST(ResourceMeter, Formats) {
    constexpr std::uint64_t MiB = 1048576;
    struct Case {
        std::optional<double> cpu;
        double mebibytes;
        std::string text;
    };
    // The unit changes where the rounded number would reach 1000, though a GB is 1024 MB: 999.4
    // stays 999 MB, while 999.5 becomes 999.5 / 1024 = 0.98 GB.
    for (const auto& [cpu, mebibytes, text] : std::vector<Case>{
             {std::nullopt, 212, "CPU \u2026 \u00b7 212 MB"},
             {0.0, 0, "CPU 0.0% \u00b7 0 MB"},
             {12.345, 999.4, "CPU 12.3% \u00b7 999 MB"},
             {1.0, 999.5, "CPU 1.0% \u00b7 0.98 GB"},
             {1.0, 1000, "CPU 1.0% \u00b7 0.98 GB"},
             {250.0, 2048, "CPU 250.0% \u00b7 2.00 GB"},
         })
        EXPECT_EQ(ResourceMeter::text(cpu, static_cast<std::uint64_t>(mebibytes * MiB)), text) << mebibytes;
}

TEST(UsageSampler, MeasuresTheShareSinceTheLastSample) {
    std::map<std::int32_t, ProcessUsage> table = {{1, {.cpuTime = 10, .footprint = 100}},
                                                  {2, {.cpuTime = 5, .footprint = 50}}};
    UsageSampler sampler([&](std::int32_t process) -> std::optional<ProcessUsage> {
        const auto found = table.find(process);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
    // Process 3 is not in the table and adds nothing, so the memory is 100 + 50. A share needs an
    // earlier sample to compare with.
    auto first = sampler.sample({1, 2, 3}, 100);
    EXPECT_FALSE(first.cpu);
    EXPECT_EQ(first.memory, 150u);

    table[1].cpuTime = 11; // one second over two: 50 %
    table[2].cpuTime = 4;  // went down (a reused id): 0 %
    table[4] = {.cpuTime = 99, .footprint = 1}; // new: 0 % this time
    auto second = sampler.sample({1, 2, 4}, 102);
    EXPECT_DOUBLE_EQ(*second.cpu, 50);
    EXPECT_EQ(second.memory, 151u);

    EXPECT_DOUBLE_EQ(*sampler.sample({1}, 102).cpu, 0); // same moment: 0, not none
    EXPECT_EQ(sampler.sample({}, 103).memory, 0u);
    sampler.reset();
    EXPECT_FALSE(sampler.sample({1}, 104).cpu);
}

} // namespace
} // namespace tessaly
