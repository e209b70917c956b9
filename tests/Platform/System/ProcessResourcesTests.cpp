/*
 * Checks how processor time and memory footprint are derived from a process's stat and status
 * files. Most cases write both files into a fixture tree and pass its root to the reader; the last
 * test reads the running process from the real system.
 */
#include "Platform/System/ProcessResources.hpp"
#include "tests/Platform/System/FixtureTree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

namespace tessaly::platform {
namespace {

using testing::FixtureTree;

// A "stat" line with the given name and utime/stime in clock ticks.
std::string statLine(const std::string& name, long user, long system) {
    // `user` and `system` land in fields 14 and 15. The name may hold blanks and parentheses, so
    // fields can be counted reliably only after the last closing parenthesis.
    return "4242 (" + name + ") S 1 4242 4242 0 -1 4194560 1000 0 0 0 " + std::to_string(user) +
           " " + std::to_string(system) + " 0 0 20 0 4 0 123456 1000000 500 18446744073709551615\n";
}

TEST(ProcessResources, ReadsProcessorTimeAndFootprintFromProcfs) {
    const double tick = 1.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // The expected footprint is RssAnon + RssShmem + VmSwap, 65100 kB here. RssFile is left out,
    // so VmRSS, which includes it, would give a wrong 90000 kB.
    const std::string split = "Name:\ttessaly\nVmRSS:\t  90000 kB\nRssAnon:\t  60000 kB\n"
                              "RssFile:\t  25000 kB\nRssShmem:\t   5000 kB\nVmSwap:\t    100 kB\n";
    struct Case {
        const char* label;
        std::string stat;
        std::string status;
        std::optional<ProcessResourceUsage> expected;
    };
    const std::vector<Case> cases = {
        {"plain", statLine("tessaly", 300, 45), split,
         ProcessResourceUsage{345 * tick, (60000 + 5000 + 100) * 1024ull}},
        {"name with blanks and parentheses", statLine("a (b) c", 7, 3), split,
         ProcessResourceUsage{10 * tick, (60000 + 5000 + 100) * 1024ull}},
        {"older kernel without the split", statLine("x", 0, 0), "VmRSS:\t  2048 kB\n",
         ProcessResourceUsage{0, 2048 * 1024ull}},
        {"kernel thread without memory", statLine("kworker/0:1", 5, 5), "Name:\tkworker\n",
         std::nullopt},
        {"truncated stat", "4242 (tessaly) S 1 2 3\n", split, std::nullopt},
    };
    for (const auto& c : cases) {
        FixtureTree tree;
        tree.write("proc/4242/stat", c.stat);
        tree.write("proc/4242/status", c.status);
        const auto usage = ProcessResources::usage(4242, tree.root());
        // Stops on a mismatch, so `expected` holds a value wherever it is dereferenced below.
        ASSERT_EQ(usage.has_value(), c.expected.has_value()) << c.label;
        if (!usage) continue;
        EXPECT_NEAR(usage->cpuTime, c.expected->cpuTime, 1e-12) << c.label;
        EXPECT_EQ(usage->footprint, c.expected->footprint) << c.label;
    }
    FixtureTree empty;
    EXPECT_EQ(ProcessResources::usage(4242, empty.root()), std::nullopt) << "ended process";
    EXPECT_EQ(ProcessResources::usage(0, empty.root()), std::nullopt);
}

TEST(ProcessResources, ReadsThisProcess) {
    const auto usage = ProcessResources::usage(static_cast<std::int32_t>(::getpid()));
    ASSERT_TRUE(usage);
    EXPECT_GT(usage->footprint, 0u);
    // Zero is allowed because a young process may not have used a whole clock tick yet.
    EXPECT_GE(usage->cpuTime, 0);
}

} // namespace
} // namespace tessaly::platform
