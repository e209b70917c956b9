#include "tests/X11Desktop/SanitizedChild.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <string>

namespace tessaly::testing {
namespace {

using platform::Process;
using platform::ProcessStream;

// Runs a stand-in child, a shell that writes `text` to its standard error and ends, through
// `sanitized`, until its end has been handled (the report reader's last word included).
void runWritingToStandardError(const std::string& text, ProcessStream stream) {
    std::promise<void> handled;
    // Kept until the end: a dropped Process hands over nothing more.
    const auto child = Process::launch(sanitized({.executable = "/bin/sh",
                                                  .arguments = {"-c", "printf '%s' \"$0\" >&2", text},
                                                  .environment = std::map<std::string, std::string>{},
                                                  .standardError = stream,
                                                  .onExit = [&](platform::ProcessTermination) { handled.set_value(); }}));
    handled.get_future().wait();
}

// A child's report fails the running test with the whole report, however its standard error was
// meant to go; lines that are no report, before and after it, fail nothing.
TEST(SanitizedChild, AChildsReportFailsTheTestWholeWhereverItsErrorsWent) {
    const std::string report = "==================\n"
                               "WARNING: ThreadSanitizer: data race (pid=42)\n"
                               "  Write of size 8 at 0x7b0400000000 by thread T1:\n"
                               "SUMMARY: ThreadSanitizer: data race Window.cpp:12 in close\n"
                               "==================\n";
    for (const auto stream : {ProcessStream::null, ProcessStream::inherit}) {
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(runWritingToStandardError("starting\n" + report + "ending\n", stream),
                                               "Write of size 8 at 0x7b0400000000 by thread T1");
    }
    // A report cut short (the child killed in the middle of it) fails the test all the same.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        runWritingToStandardError("==1==ERROR: AddressSanitizer: heap-use-after-free\n", ProcessStream::null),
        "heap-use-after-free");
    runWritingToStandardError("an ordinary warning: runtime\n", ProcessStream::null);
}

// The child runs its stall watchdog. A stall that lasted kFreezeSeconds or more, or was still
// going on when the child ended, fails the running test with the report's stack; the lines
// around it, and a shorter stall, fail nothing.
TEST(SanitizedChild, AFreezeTheChildReportsFailsTheTestWithItsStack) {
    const auto launch = sanitized({.executable = "/bin/true", .environment = std::map<std::string, std::string>{}});
    EXPECT_EQ(launch.environment->at("TESSALY_LOG_LEVEL"), "debug");

    const std::string stall = "quaystone.tessaly/watchdog error: " + std::string(platform::StallWatchdog::kStallMessage) +
                              " (waiting): a turn has run for more than 2.0 s and goes on, 0.1 s of it on the CPU; "
                              "the stack of its thread:\n"
                              "quaystone.tessaly/watchdog error:   #0 syscall+0x17 (libc.so.6+0x101827)\n"
                              "quaystone.tessaly/watchdog error:   #1 (tessaly+0x3a4b2c)\n";
    const auto over = [](const std::string& seconds) {
        return "quaystone.tessaly/watchdog error: " + std::string(platform::StallWatchdog::kStallOverMessage) + " after " +
               seconds + " s\n";
    };
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        runWritingToStandardError("starting\n" + stall + "quaystone.tessaly/settings debug: opened\n" + over("12.5") +
                                      "ending\n",
                                  ProcessStream::null),
        "#1 (tessaly+0x3a4b2c)");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(runWritingToStandardError(stall, ProcessStream::inherit),
                                           "#0 syscall+0x17");
    runWritingToStandardError("starting\n" + stall + over("3.5") + "ending\n", ProcessStream::null);
}

// The child's environment carries this process's sanitizer options, and none it lacks.
TEST(SanitizedChild, TheChildGetsTheTestsSanitizerOptions) {
    ::setenv("TSAN_OPTIONS", "halt_on_error=1:report_signal_unsafe=0", 1);
    ::unsetenv("UBSAN_OPTIONS");
    std::map<std::string, std::string> environment{{"UBSAN_OPTIONS", "stale"}, {"HOME", "/nowhere"}};
    passSanitizerOptions(environment);
    EXPECT_EQ(environment["TSAN_OPTIONS"], "halt_on_error=1:report_signal_unsafe=0");
    EXPECT_EQ(environment.count("UBSAN_OPTIONS"), 0u);
    EXPECT_EQ(environment["HOME"], "/nowhere");
}

} // namespace
} // namespace tessaly::testing
