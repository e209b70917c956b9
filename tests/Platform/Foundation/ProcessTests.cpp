/*
 * Starts small real programs and checks what the launcher passes to them and what comes back:
 * arguments, environment, signals, piped text and the way they ended. Helpers build the launch
 * descriptions, and a reader of /proc observes children from outside the class under test. Pipe
 * tests depend on call order, because end of input, end of output and exit each follow from the
 * step before. Where timing is uncertain, the tests poll with a deadline.
 */
#include "Platform/Foundation/Process.hpp"

#include "tests/Support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using namespace tessaly::platform;
using tessaly::testing::TemporaryDirectory;

namespace {

ProcessLaunch program(std::filesystem::path executable, std::vector<std::string> arguments = {}) {
    ProcessLaunch launch;
    launch.executable = std::move(executable);
    launch.arguments = std::move(arguments);
    return launch;
}

// With -c, the argument after the script becomes $0, so the final "sh" names the shell and is not
// a script parameter.
ProcessLaunch shell(std::string script) {
    return program("/bin/sh", {"-c", std::move(script), "sh"});
}

// The state letter of a process in /proc, or no value when the process is gone.
std::optional<char> processState(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // search runs from the end. In "7 (a) b) S 1" the last one is at index 7 and the state at 9.
    const auto close = line.rfind(')');
    return line.at(close + 2);
}

} // namespace

TEST(Process, ArgumentsReachTheProgramVerbatim) {
    // Text a shell would expand, split or run must arrive as it is.
    const std::vector<std::string> arguments{"a b", "$HOME", "*", "'q\"", "; false", ""};
    // printf repeats its format until the arguments run out, giving every argument its own
    // bracketed line; the empty one shows as [].
    auto launch = program("/usr/bin/printf", {"[%s]\n"});
    launch.arguments.insert(launch.arguments.end(), arguments.begin(), arguments.end());
    const auto outcome = Process::run(launch);
    EXPECT_EQ(outcome.output, "[a b]\n[$HOME]\n[*]\n['q\"]\n[; false]\n[]\n");
    EXPECT_TRUE(outcome.termination.succeeded());
}

TEST(Process, EnvironmentWorkingDirectoryAndSignalDefaults) {
    TemporaryDirectory folder;
    // sed reads its own status here. Ignored signals survive fork and exec, so its mask reveals
    // what the shell was started with.
    auto launch =
        shell("echo \"[$GREETING][$HOME]\"; pwd; sed -n 's/^SigIgn:\\t//p' /proc/self/status");
    launch.environment = std::map<std::string, std::string>{{"GREETING", "hello there"}};
    launch.workingDirectory = folder.path();
    const auto outcome = Process::run(launch);
    // The environment is replaced whole; the child does not inherit our ignored SIGPIPE.
    std::istringstream lines(outcome.output);
    std::string greeting, directory, ignored;
    std::getline(lines, greeting);
    std::getline(lines, directory);
    std::getline(lines, ignored);
    EXPECT_EQ(greeting, "[hello there][]");
    EXPECT_EQ(directory, std::filesystem::canonical(folder.path()).string());
    ASSERT_FALSE(ignored.empty());
    // Signal n occupies bit n - 1 of the hexadecimal mask: SIGPIPE, 13 on Linux, is bit 12, or
    // 0x1000.
    EXPECT_EQ(std::stoull(ignored, nullptr, 16) & (1ull << (SIGPIPE - 1)), 0u) << ignored;
}

TEST(Process, ReportsExitCodesAndSignals) {
    struct Case {
        const char* script;
        ProcessTermination expected;
    };
    const Case cases[] = {
        {"exit 0", {ProcessTermination::Reason::exit, 0}},
        {"exit 3", {ProcessTermination::Reason::exit, 3}},
        {"kill -TERM $$", {ProcessTermination::Reason::uncaughtSignal, SIGTERM}},
        {"kill -KILL $$", {ProcessTermination::Reason::uncaughtSignal, SIGKILL}},
    };
    for (const auto& [script, expected] : cases) {
        auto process = Process::launch(shell(script));
        EXPECT_EQ(process->wait(), expected) << script;
        EXPECT_FALSE(process->isRunning());
        EXPECT_EQ(process->termination(), expected);
    }
}

TEST(Process, MissingProgramThrows) {
    // Caught by hand so that the error's fields can be checked as well as its type.
    try {
        (void)Process::launch(program("/nonexistent/program"));
        FAIL() << "expected ProcessError";
    } catch (const ProcessError& error) {
        EXPECT_EQ(error.errorNumber, ENOENT);
        EXPECT_EQ(error.executable, "/nonexistent/program");
    }
}

TEST(Process, WritesInputAndReadsLines) {
    auto launch = program("/bin/cat");
    launch.standardInput = ProcessStream::pipe;
    launch.standardOutput = ProcessStream::pipe;
    auto process = Process::launch(launch);
    // "second" is split across two writes, so the line has to be reassembled from the stream
    // regardless of write boundaries.
    EXPECT_TRUE(process->write("first\nsec"));
    EXPECT_TRUE(process->write("ond\r\n\nlast without newline"));
    EXPECT_EQ(process->readLine(), "first");
    EXPECT_EQ(process->readLine(), "second\r"); // only LF ends a line
    EXPECT_EQ(process->readLine(), "");
    // cat exits once its input ends, which closes its output. That end of stream is what releases
    // the last text, which has no LF, and then yields no value.
    process->closeInput();
    EXPECT_FALSE(process->write("after close"));
    EXPECT_EQ(process->readLine(), "last without newline");
    EXPECT_EQ(process->readLine(), std::nullopt);
    EXPECT_TRUE(process->wait().succeeded());
}

TEST(Process, WritingToAChildThatClosedItsInputFails) {
    auto launch = program("/bin/true");
    launch.standardInput = ProcessStream::pipe;
    auto process = Process::launch(launch);
    // Waiting first ensures the child's reading end is gone; otherwise the write could race with
    // its exit.
    process->wait();
    // Large enough to fill any pipe buffer if the reader were still there.
    EXPECT_FALSE(process->write(std::string(1 << 20, 'x')));
}

TEST(Process, LineCallbacksArriveInOrderBeforeExit) {
    std::mutex mutex;
    std::vector<std::string> events;
    auto record = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    // The pause splits "ab" in two, so a partial line must be held until its LF arrives. "tail"
    // never gets one and is delivered at the end of output.
    auto launch = shell("printf 'a'; sleep 0.05; printf 'b\\nc\\n\\n'; printf 'oops\\n' >&2; "
                        "printf 'tail'; exit 4");
    launch.standardOutput = ProcessStream::pipe;
    launch.standardError = ProcessStream::pipe;
    launch.onOutputLine = [&](std::string line) { record("out:" + line); };
    launch.onErrorLine = [&](std::string line) { record("err:" + line); };
    launch.onExit = [&](ProcessTermination termination) {
        record("exit:" + std::to_string(termination.status));
    };
    auto process = Process::launch(std::move(launch));
    process->wait();
    // The exit callback may still be pending when wait() returns, so this polls for it, up to 500
    // times 10 ms, about 5 seconds. The lock is released before each sleep so that callbacks can
    // record.
    for (int i = 0; i < 500; ++i) {
        {
            std::lock_guard lock(mutex);
            if (!events.empty() && events.back().starts_with("exit:")) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(mutex);
    std::vector<std::string> output;
    // Output and errors travel through separate pipes with no fixed order between them, so the
    // error line is checked apart.
    for (const auto& event : events)
        if (!event.starts_with("err:")) output.push_back(event);
    EXPECT_EQ(output, (std::vector<std::string>{"out:ab", "out:c", "out:", "out:tail", "exit:4"}));
    EXPECT_NE(std::find(events.begin(), events.end(), "err:oops"), events.end());
}

TEST(Process, KillAndWaitWithTimeout) {
    auto process = Process::launch(program("/bin/sleep", {"30"}));
    // A wait that runs out returns no value and leaves the child running.
    EXPECT_EQ(process->waitFor(0.05), std::nullopt);
    EXPECT_TRUE(process->isRunning());
    EXPECT_TRUE(process->kill());
    const auto termination = process->waitFor(10);
    ASSERT_TRUE(termination.has_value());
    EXPECT_EQ(termination->reason, ProcessTermination::Reason::uncaughtSignal);
    EXPECT_EQ(termination->status, SIGKILL);
    EXPECT_FALSE(process->terminate()); // already reaped: nothing to signal
}

TEST(Process, DroppedChildrenAreStillReaped) {
    int finishedPid = 0, runningPid = 0;
    {
        auto finished = Process::launch(shell("exit 0"));
        finishedPid = finished->processIdentifier();
        auto running = Process::launch(shell("sleep 0.2"));
        // Both handles are dropped at the end of this block, the second while its child is most
        // likely still sleeping; the pids are kept to look the children up afterwards.
        runningPid = running->processIdentifier();
    }
    for (int pid : {finishedPid, runningPid}) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // An exited child keeps its /proc entry as a zombie until it is reaped, so the entry's
        // disappearance shows the reaping, not merely the exit.
        while (processState(pid).has_value() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(processState(pid), std::nullopt) << "pid " << pid << " left behind";
    }
}
