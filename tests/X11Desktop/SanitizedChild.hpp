#pragma once

// The programs a desktop test starts (tessaly above all) run as instrumented as the test itself
// in a sanitizer build. A child started with an environment of the test's own would lose the
// test's sanitizer options, and a report it writes to a standard error nobody reads would pass
// unseen: the child's exit status alone would fail the test, if it is checked at all, with no
// word of why. `sanitized` gives the child the test's options and fails the running test with
// each report the child writes, whole. It also has tessaly watch its main loop for stalls (a
// turn that holds the main thread for seconds) and fails the test with each freeze among them,
// its stack included: a stall still going on when the child ended, or one that lasted
// kFreezeSeconds or more. Shorter stalls are written out but fail nothing: how long slow work or
// an answer from a busy X server takes is the machine's and its load's, and speed is measured in
// bench/, not by tests. A stall of any length whose stack is in a call that must never hold the
// main thread (kBlockingCalls: a D-Bus call waiting for its answer, a wait for a child process,
// a picture read back from the X server, a wait for a future, a media file's opening) fails the
// test too, and so does one in a file-system call (kFileSystemCalls) while the test has a share
// that hangs mounted. Header-only.

#include "Platform/Foundation/Process.hpp"
#include "Platform/Foundation/StallWatchdog.hpp"
#include "tests/Support/HangingShare.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::testing {

// The variables the sanitizer runtimes read their options from.
inline constexpr const char* kSanitizerOptionVariables[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS",
                                                            "UBSAN_OPTIONS"};

// Sets each sanitizer option variable of this process in `environment`, and takes out those
// this process does not have: the child's runtime then behaves as the test's own.
inline void passSanitizerOptions(std::map<std::string, std::string>& environment) {
    for (const char* name : kSanitizerOptionVariables) {
        if (const char* value = std::getenv(name)) environment[name] = value;
        else environment.erase(name);
    }
}

// Whether a line of standard error opens a sanitizer report: a ThreadSanitizer warning, an
// AddressSanitizer or LeakSanitizer error, or UndefinedBehaviorSanitizer's "runtime error".
inline bool opensSanitizerReport(std::string_view line) {
    return line.find("WARNING: ThreadSanitizer:") != std::string_view::npos ||
           line.find("ERROR: AddressSanitizer:") != std::string_view::npos ||
           line.find("ERROR: LeakSanitizer:") != std::string_view::npos ||
           line.find(": runtime error: ") != std::string_view::npos;
}

// Every runtime ends its report with a "SUMMARY: <sanitizer>: ..." line.
inline bool closesSanitizerReport(std::string_view line) { return line.rfind("SUMMARY: ", 0) == 0; }

// tessaly's stall watchdog logs a stall as a line with the stall message, then a line for each
// frame of the stack, then, once it is over, how long it lasted, all in the log's watchdog
// category.
inline bool opensStallReport(std::string_view line) {
    return line.find(platform::StallWatchdog::kStallMessage) != std::string_view::npos;
}
inline bool continuesStallReport(std::string_view line) { return line.find("/watchdog ") != std::string_view::npos; }
// How long the stall a line says is over lasted; none for any other line.
inline std::optional<double> stallLength(std::string_view line) {
    const auto at = line.find(platform::StallWatchdog::kStallOverMessage);
    if (at == std::string_view::npos) return std::nullopt;
    return std::strtod(std::string(line.substr(at + platform::StallWatchdog::kStallOverMessage.size() + 7)).c_str(),
                       nullptr);
}
// A stall this long is a freeze.
inline constexpr double kFreezeSeconds = 10;

// The functions that wait on another process, or on what may never come, and so must never run
// on tessaly's main thread: a D-Bus call waiting for its answer (an sd-bus call, or a wait or
// property read inside one), a wait for a child process, a picture read back from the X server,
// a wait for a future's result (what another thread works out), and a media file opened and
// probed (its open() can wait for good on a FIFO or a network share that hangs). Names of
// templates are given without their arguments: "std::future::get" stands for every
// std::future<T>::get.
inline constexpr std::string_view kBlockingCalls[] = {
    "sd_bus_call", "sd_bus_call_method", "sd_bus_call_methodv", "sd_bus_wait", "sd_bus_get_property",
    "sd_bus_get_property_trivial", "sd_bus_get_property_string", "sd_bus_get_property_strv", "waitpid",
    "__waitpid", "wait4", "__wait4", "tessaly::platform::Process::wait", "tessaly::platform::Process::waitFor",
    "XGetImage", "XShmGetImage", "xcb_get_image_reply", "xcb_shm_get_image_reply",
    "std::future::get", "std::shared_future::get", "std::__basic_future::wait", "std::__basic_future::wait_for",
    "std::__basic_future::wait_until", "std::__basic_future::_M_get_result", "std::__future_base::_State_baseV2::wait",
    "std::__future_base::_State_baseV2::wait_for", "std::__future_base::_State_baseV2::wait_until",
    "std::__atomic_futex_unsigned_base::_M_futex_wait_until",
    "std::__atomic_futex_unsigned_base::_M_futex_wait_until_steady", "avformat_open_input",
    "avformat_find_stream_info", "tessaly::platform::VideoPlayer::open", "tessaly::platform::VideoPlayer::Impl::open"};

// A function's name as kBlockingCalls gives it: without its parameters and qualifiers and without
// the arguments of the templates in it ("std::__basic_future<int>::_M_get_result() const" gives
// "std::__basic_future::_M_get_result"; a lambda's "f()::{lambda()#1}::operator()" gives
// "f::{lambda#1}::operator"). The names of the operators with angle brackets come out cut short,
// which none of the blocking calls is.
inline std::string plainFunctionName(std::string_view name) {
    if (const auto clone = name.find(" [clone"); clone != std::string_view::npos) name = name.substr(0, clone);
    constexpr std::string_view kAnonymous = "(anonymous namespace)";
    std::string plain;
    int depth = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (depth == 0 && name.substr(i).starts_with(kAnonymous)) {
            plain += kAnonymous;
            i += kAnonymous.size() - 1;
            continue;
        }
        const char c = name[i];
        if (c == '<' || c == '(') ++depth;
        else if ((c == '>' || c == ')') && depth > 0) --depth;
        else if (depth == 0) plain += c;
    }
    for (const std::string_view qualifier : {" const", " &&", " &"})
        if (plain.ends_with(qualifier)) plain.erase(plain.size() - qualifier.size());
    return plain;
}

// The function a stall report's frame line names: "  #3 name+0x1f (module+0x4a2c)" gives "name"
// (the watchdog names what a library exports); "  #3 (module+0x4a2c)" gives its module and
// offset, for addr2line.
struct StallFrame {
    std::string function;
    std::string module;
    std::string offset;
};
inline std::optional<StallFrame> stallFrame(std::string_view line) {
    const auto hash = line.find(" #");
    if (hash == std::string_view::npos) return std::nullopt;
    auto rest = line.substr(hash + 2);
    const auto space = rest.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    rest = rest.substr(space + 1);
    StallFrame frame;
    if (!rest.starts_with('(')) {
        // The name runs up to its offset before the module, spaces and all (a demangled name has
        // its parameters' types).
        auto named = rest.substr(0, rest.rfind(" ("));
        named = named.substr(0, named.rfind("+0x"));
        frame.function = std::string(named);
        return frame;
    }
    const auto plus = rest.find("+0x");
    const auto close = rest.find(')');
    if (plus == std::string_view::npos || close == std::string_view::npos || close < plus) return std::nullopt;
    frame.module = std::string(rest.substr(1, plus - 1));
    frame.offset = std::string(rest.substr(plus + 1, close - plus - 1));
    return frame;
}

// The names of the functions in a stall report's frames, those of `program` (its own frames,
// which carry no names) found by addr2line in its debug information, each followed by the
// functions it was inlined into.
inline std::vector<std::string> stallFunctions(const std::string& report, const std::filesystem::path& program) {
    std::vector<StallFrame> frames;
    for (std::size_t start = 0; start < report.size();) {
        const auto end = std::min(report.find('\n', start), report.size());
        if (const auto frame = stallFrame(std::string_view(report).substr(start, end - start))) frames.push_back(*frame);
        start = end + 1;
    }
    std::string offsets;
    for (const auto& frame : frames)
        if (frame.function.empty() && !program.empty() && frame.module == program.filename().string())
            offsets += " " + frame.offset;
    // A frame of the program may stand for several functions, those inlined into the one it is in:
    // addr2line names each (the innermost first), the callers on lines of their own.
    std::vector<std::vector<std::string>> inlined(frames.size());
    if (!offsets.empty()) {
        const std::string command = "addr2line -f -i -C -p -e '" + program.string() + "'" + offsets + " 2>/dev/null";
        std::vector<std::string> lines;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (fgets(buffer, sizeof buffer, pipe)) lines.emplace_back(buffer);
            pclose(pipe);
        }
        constexpr std::string_view kInlinedBy = " (inlined by) ";
        // One name (demangled) and one place per function.
        const auto nameOf = [](std::string line) {
            line = line.substr(0, line.find(" at "));
            if (!line.empty() && line.back() == '\n') line.pop_back();
            return line;
        };
        std::size_t next = 0;
        for (std::size_t i = 0; i < frames.size() && next < lines.size(); ++i) {
            auto& frame = frames[i];
            if (!frame.function.empty() || frame.module != program.filename().string()) continue;
            frame.function = nameOf(lines[next++]);
            while (next < lines.size() && lines[next].starts_with(kInlinedBy))
                inlined[i].push_back(nameOf(lines[next++].substr(kInlinedBy.size())));
        }
    }
    std::vector<std::string> functions;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        functions.push_back(frames[i].function);
        functions.insert(functions.end(), inlined[i].begin(), inlined[i].end());
    }
    return functions;
}

// The call among kBlockingCalls that a stall report's stack is in; none when it is in none.
inline std::optional<std::string> blockingCallOf(const std::string& report, const std::filesystem::path& program) {
    for (const auto& function : stallFunctions(report, program)) {
        const auto plain = plainFunctionName(function);
        for (const auto blocking : kBlockingCalls)
            if (plain == blocking) return std::string(blocking);
    }
    return std::nullopt;
}

// The file-system calls that wait for good on a share that stops answering: a stall whose stack is
// in one fails the test while a share that hangs (HangingShare.hpp) is mounted, whatever its length.
inline constexpr std::string_view kFileSystemCalls[] = {
    "stat", "stat64", "__stat", "__stat64", "lstat", "lstat64", "__lstat64", "fstatat", "fstatat64", "__fstatat64",
    "__GI___fstatat64", "__fstatat64_time64", "statx", "__statx", "access", "faccessat", "__access", "open", "open64",
    "__open", "__open64", "__libc_open64", "__open64_nocancel", "openat", "openat64", "__openat64", "__libc_openat64",
    "read", "__read", "__libc_read", "pread", "pread64", "__pread64", "__libc_pread64", "getdents64", "__getdents64",
    "opendir", "__opendir", "readdir", "readdir64", "__readdir64", "realpath", "std::filesystem::status",
    "std::filesystem::symlink_status", "std::filesystem::exists", "std::filesystem::file_size",
    "std::filesystem::is_regular_file", "std::filesystem::is_directory", "std::filesystem::last_write_time",
    "std::filesystem::__cxx11::directory_iterator::directory_iterator",
    "std::filesystem::__cxx11::directory_iterator::increment", "std::basic_filebuf::open",
    "std::basic_ifstream::basic_ifstream"};

// What the watchdog says of a stack it could not read.
inline constexpr std::string_view kUnreadableStack = "(could not be read)";

// The call among kFileSystemCalls that a stall report's stack is in; none when it is in none.
inline std::optional<std::string> fileSystemCallOf(const std::string& report, const std::filesystem::path& program) {
    for (const auto& function : stallFunctions(report, program)) {
        const auto plain = plainFunctionName(function);
        for (const auto call : kFileSystemCalls)
            if (plain == call) return std::string(call);
    }
    return std::nullopt;
}

// Collects the sanitizer reports among a child's standard error lines, one at a time as the
// process's watcher thread hands them over, and fails the running test with each report.
class SanitizerReportReader {
public:
    // `executable`: the program's file, whose own frames in a stall report are named from it.
    explicit SanitizerReportReader(std::filesystem::path executable)
        : mProgram(executable.filename().string()), mExecutable(std::move(executable)) {}
    ~SanitizerReportReader() { finish(); }
    SanitizerReportReader(const SanitizerReportReader&) = delete;
    SanitizerReportReader& operator=(const SanitizerReportReader&) = delete;

    void read(const std::string& line) {
        std::lock_guard lock(mMutex);
        if (opensStallReport(line) || (!mStall.empty() && continuesStallReport(line))) {
            mStall += line + "\n";
            if (const auto seconds = stallLength(line)) endStall(*seconds >= kFreezeSeconds);
            return;
        }
        if (!mInReport && !opensSanitizerReport(line)) return;
        mInReport = true;
        mReport += line + "\n";
        if (closesSanitizerReport(line)) failWithReport();
    }
    // The stream ended: a report cut short (the child was killed in the middle) fails the test
    // all the same.
    void finish() {
        std::lock_guard lock(mMutex);
        if (mInReport) failWithReport();
        if (!mStall.empty()) endStall(true);
    }

private:
    void failWithReport() {
        ADD_FAILURE() << mProgram << " wrote a sanitizer report:\n" << mReport;
        mReport.clear();
        mInReport = false;
    }
    void endStall(bool froze) {
        if (const auto call = blockingCallOf(mStall, mExecutable))
            ADD_FAILURE() << mProgram << "'s main loop was held in " << *call << ":\n" << mStall;
        else if (const auto fileCall = hangingSharesMounted() > 0 ? fileSystemCallOf(mStall, mExecutable) : std::nullopt)
            ADD_FAILURE() << mProgram << "'s main loop was held in " << *fileCall
                          << " while a share that hangs was mounted:\n" << mStall;
        // A thread waiting in the kernel for another's look-up of the same file cannot take the
        // signal that reads its stack.
        else if (hangingSharesMounted() > 0 && mStall.find(kUnreadableStack) != std::string::npos)
            ADD_FAILURE() << mProgram << "'s main loop was held where its stack could not be read (a file-system "
                          << "call waiting in the kernel) while a share that hangs was mounted:\n" << mStall;
        else if (froze) ADD_FAILURE() << mProgram << "'s main loop froze:\n" << mStall;
        else std::cerr << mProgram << "'s main loop was slow:\n" << mStall;
        mStall.clear();
    }

    std::string mProgram;
    std::filesystem::path mExecutable;
    std::mutex mMutex;
    bool mInReport = false;
    std::string mReport;
    std::string mStall;
};

// `launch` made to run as the test runs: the test's sanitizer options in the child's own
// environment (where the launch gives one), and its standard error read for sanitizer reports,
// each of which fails the running test. Every line still goes where the launch sent it: to its
// error-line callback, to our standard error for an inherited stream, nowhere for the null one.
// A piped standard error that the owner reads itself is left to the owner.
inline platform::ProcessLaunch sanitized(platform::ProcessLaunch launch) {
    if (launch.environment) {
        passSanitizerOptions(*launch.environment);
        // The leak check at exit stops every thread with ptrace, one after another. A thread that
        // a share that hangs holds in the kernel, waiting on another thread's look-up of the same
        // file, does not stop until that look-up is interrupted, which the check never comes to:
        // the program would never end. While such a share is mounted, children leave it out
        // (plain runs and the other tests check what they leak).
        if (hangingSharesMounted() > 0) {
            auto& options = (*launch.environment)["LSAN_OPTIONS"];
            options += std::string(options.empty() ? "" : ":") + "detect_leaks=0";
        }
        // The level at which tessaly runs its stall watchdog, unless the test asks for another.
        launch.environment->try_emplace("TESSALY_LOG_LEVEL", "debug");
    }
    if (launch.standardError == platform::ProcessStream::pipe && !launch.onErrorLine) return launch;
    const auto reader = std::make_shared<SanitizerReportReader>(launch.executable);
    auto passOn = std::move(launch.onErrorLine);
    if (!passOn && launch.standardError == platform::ProcessStream::inherit)
        passOn = [](std::string line) { std::cerr << line << "\n"; };
    launch.standardError = platform::ProcessStream::pipe;
    launch.onErrorLine = [reader, passOn = std::move(passOn)](std::string line) {
        reader->read(line);
        if (passOn) passOn(std::move(line));
    };
    launch.onExit = [reader, onExit = std::move(launch.onExit)](platform::ProcessTermination termination) {
        reader->finish();
        if (onExit) onExit(termination);
    };
    return launch;
}

} // namespace tessaly::testing
