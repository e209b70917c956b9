#include "tests/X11Desktop/SanitizedChild.hpp"

#include "Platform/Media/VideoPlayer.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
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

// A stall of any length fails the test when its stack is in a call that waits on another process:
// a call named by the library that exports it, or one of the program's own functions, which
// addr2line names from the program's file. Other stalls as short pass.
TEST(SanitizedChild, AStallInACallThatWaitsOnAnotherProcessFailsTheTestWhateverItsLength) {
    const auto report = [](const std::string& frame) {
        return "quaystone.tessaly/watchdog error: " + std::string(platform::StallWatchdog::kStallMessage) +
               " (waiting): a turn has run for more than 2.0 s and goes on, 0.0 s of it on the CPU; the stack of "
               "its thread:\n"
               "quaystone.tessaly/watchdog error:   #0 __poll+0x4f (libc.so.6+0xf8a0f)\n"
               "quaystone.tessaly/watchdog error:   #1 " + frame + "\n"
               "quaystone.tessaly/watchdog error:   #2 (tessaly+0x3a4b2c)\n";
    };
    // Functions of the test's own, as frames of this program without a name.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    const auto ownFrame = [&](auto function) {
        void* address = nullptr;
        std::memcpy(&address, &function, sizeof address);
        Dl_info info{};
        EXPECT_NE(dladdr(address, &info), 0);
        char frame[128];
        std::snprintf(frame, sizeof frame, "(%s+0x%zx)", self.filename().c_str(),
                      std::size_t(static_cast<char*>(address) - static_cast<char*>(info.dli_fbase)));
        return std::string(frame);
    };
    const struct {
        std::string frame;
        std::optional<std::string> blocking;
    } cases[] = {
        {"sd_bus_call+0x1a3 (libsystemd.so.0+0x5e1b3)", "sd_bus_call"},
        {"sd_bus_wait+0x62 (libsystemd.so.0+0x5f0a2)", "sd_bus_wait"},
        {"sd_bus_get_property_trivial+0x8d (libsystemd.so.0+0x61a1d)", "sd_bus_get_property_trivial"},
        {"__waitpid+0x15 (libc.so.6+0xd4a65)", "__waitpid"},
        {"XGetImage+0x7e (libX11.so.6+0x2f54e)", "XGetImage"},
        {"xcb_get_image_reply+0x1c (libxcb.so.1+0x1a3fc)", "xcb_get_image_reply"},
        {ownFrame(&platform::Process::wait), "tessaly::platform::Process::wait"},
        {"wait4+0x71 (libc.so.6+0xd4891)", "wait4"},
        {ownFrame(&platform::Process::waitFor), "tessaly::platform::Process::waitFor"},
        {"std::__atomic_futex_unsigned_base::_M_futex_wait_until(unsigned int*, unsigned int, bool, "
         "std::chrono::duration<long, std::ratio<1l, 1l> >, std::chrono::duration<long, std::ratio<1l, 1000000000l> "
         ">)+0x13e (libstdc++.so.6+0xd75be)",
         "std::__atomic_futex_unsigned_base::_M_futex_wait_until"},
        {ownFrame(&std::future<int>::get), "std::future::get"},
        {ownFrame(&std::shared_future<std::string>::get), "std::shared_future::get"},
        {"avformat_open_input+0x2f4 (libavformat.so.59+0x1a5e14)", "avformat_open_input"},
        {"avformat_find_stream_info+0x6b1 (libavformat.so.59+0x1b6f21)", "avformat_find_stream_info"},
        {ownFrame(&platform::VideoPlayer::open), "tessaly::platform::VideoPlayer::open"},
        {"sd_bus_call_method_async+0x9e (libsystemd.so.0+0x5e72e)", std::nullopt},
        {"sd_bus_process+0x131 (libsystemd.so.0+0x5c2a1)", std::nullopt},
        {"(libGLX_mesa.so.0+0x4a2c)", std::nullopt},
        {"std::__future_base::_State_baseV2::_M_do_set(std::function<std::unique_ptr<std::__future_base::_Result_base, "
         "std::__future_base::_Result_base::_Deleter> ()>*, bool*)+0x2d (libstdc++.so.6+0xd5a8d)",
         std::nullopt},
        {"avformat_close_input+0x5c (libavformat.so.59+0x13a0dc)", std::nullopt},
        {ownFrame(&platform::VideoPlayer::openInBackground), std::nullopt},
        {ownFrame(&std::future<int>::valid), std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.frame);
        EXPECT_EQ(blockingCallOf(report(test.frame), self), test.blocking);
    }
    const auto over = "quaystone.tessaly/watchdog error: " + std::string(platform::StallWatchdog::kStallOverMessage) +
                      " after 2.1 s\n";
    // Such a stall fails the test through the child's standard error: a D-Bus call, a wait for a
    // child, a future's result, a video's opening; one in a call that waits on nothing does not.
    // (The stand-in child is a shell: the frames named here are the libraries' own.)
    for (const std::string call : {"sd_bus_call", "__waitpid", "std::__atomic_futex_unsigned_base::_M_futex_wait_until",
                                   "avformat_open_input"}) {
        SCOPED_TRACE(call);
        const auto found = std::ranges::find_if(cases, [&](const auto& test) { return test.blocking == call; });
        ASSERT_NE(found, std::end(cases));
        EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
            runWritingToStandardError(report(found->frame) + over, ProcessStream::null), "was held in " + call);
    }
    runWritingToStandardError(report("sd_bus_call_method_async+0x9e (libsystemd.so.0+0x5e72e)") + over,
                              ProcessStream::null);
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
