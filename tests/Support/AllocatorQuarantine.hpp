#pragma once

// AddressSanitizer keeps freed memory aside in a quarantine (256 MB by default) before handing it
// out again, to catch uses after free. A test that measures the resident memory a piece of work
// reaches at its peak would count that quarantine as the work's own: such a test runs again in a
// process of its own started with no quarantine, and measures there.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSALY_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSALY_TEST_ADDRESS_SANITIZER 1
#endif

namespace tessaly::testing {

inline constexpr std::string_view kNoQuarantineOptions = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";

// Under AddressSanitizer, and unless this process already runs without a quarantine: runs the
// current test alone in a new process of this program whose sanitizer keeps no quarantine, fails
// this test if that run fails, and returns true, for the caller to return at once. Otherwise
// returns false, for the caller to go on and measure.
inline bool rerunWithoutAllocatorQuarantine() {
#if defined(TESSALY_TEST_ADDRESS_SANITIZER)
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string current = options ? options : "";
    if (current.find(kNoQuarantineOptions) != std::string::npos) return false;

    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string program = "/proc/self/exe";
    std::vector<char*> arguments = {program.data(), filter.data(), nullptr};

    // Later options win: the quarantine's come after whatever the test was started with.
    std::string asanOptions = "ASAN_OPTIONS=" + current + (current.empty() ? "" : ":") + std::string(kNoQuarantineOptions);
    std::vector<char*> environment;
    for (char** variable = environ; *variable; ++variable)
        if (!std::string_view(*variable).starts_with("ASAN_OPTIONS=")) environment.push_back(*variable);
    environment.push_back(asanOptions.data());
    environment.push_back(nullptr);

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments.data(), environment.data());
    if (spawned != 0) {
        ADD_FAILURE() << "could not run the test again without a quarantine: error " << spawned;
        return true;
    }
    int status = 0;
    pid_t waited = 0;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    EXPECT_TRUE(waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the test failed when run without the sanitizer's quarantine (its output is above)";
    return true;
#else
    return false;
#endif
}

} // namespace tessaly::testing
