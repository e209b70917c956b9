#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaly::platform {

// A program that could not be started (missing, not executable, no pipes left, ...).
struct ProcessError : std::runtime_error {
    std::string executable;
    int errorNumber = 0; // errno of the failing call
    ProcessError(std::string executable, int errorNumber, const std::string& message);
};

// How a child's standard stream is connected.
enum class ProcessStream {
    inherit, // shares ours
    null,    // the null device
    pipe,    // a pipe that the Process object reads or writes
    descriptor, // standard input only: ProcessLaunch::inputDescriptor
};

// How a child ended.
struct ProcessTermination {
    enum class Reason { exit, uncaughtSignal };
    Reason reason = Reason::exit;
    int status = 0; // the exit code, or the number of the signal that ended it
    bool succeeded() const { return reason == Reason::exit && status == 0; }
    bool operator==(const ProcessTermination&) const = default;
};

struct ProcessLaunch {
    std::filesystem::path executable;   // run as given, never through a shell or a PATH search
    std::vector<std::string> arguments; // after the program's own name
    // The child's whole environment; no value inherits ours.
    std::optional<std::map<std::string, std::string>> environment;
    std::optional<std::filesystem::path> workingDirectory; // no value: ours
    ProcessStream standardInput = ProcessStream::null;
    ProcessStream standardOutput = ProcessStream::inherit;
    ProcessStream standardError = ProcessStream::inherit;
    // With standardInput `descriptor`: a descriptor of ours the child gets as its standard input
    // (a socket to talk both ways, say). It stays ours, to close once the child is launched.
    int inputDescriptor = -1;

    // When set, the piped standard output (or error) is read on the process's own watcher
    // thread and handed over one line at a time: the bytes before each LF, without it (a CR stays
    // in the line); a last line without LF is handed over when the stream ends. The watcher calls
    // every callback of one process in order, one at a time. Without them the pipes are read with
    // readLine()/readToEnd() by the owner.
    std::function<void(std::string line)> onOutputLine;
    std::function<void(std::string line)> onErrorLine;
    // Called once on the watcher thread when the child has ended and been reaped, after every
    // line that had arrived by then. Not called when the Process object was dropped first.
    std::function<void(ProcessTermination)> onExit;
};

// A running child program, in a process group of its own that the programs it starts join. The
// child is reaped as soon as it ends, also when this object has
// been dropped meanwhile (dropping neither kills nor waits for it), so it never lingers as a
// zombie. SIGPIPE is ignored process-wide from the first launch on, so writing to a child that
// closed its input fails with false instead of ending us.
//
// Thread safety: every member may be called from any thread; readLine()/readToEnd() of one
// stream must not run on two threads at once.
class Process {
public:
    // Starts the program. Throws ProcessError when it cannot be started.
    [[nodiscard]] static std::shared_ptr<Process> launch(ProcessLaunch launch);
    // Runs the program to its end with piped output and returns what it printed on standard
    // output and how it ended; standard error and input follow `launch`.
    struct Outcome {
        std::string output;
        ProcessTermination termination;
    };
    [[nodiscard]] static Outcome run(ProcessLaunch launch);

    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    int processIdentifier() const;
    bool isRunning() const;
    // No value while it runs.
    std::optional<ProcessTermination> termination() const;

    // Writes all of `bytes` to the child's standard input (which must be a pipe). False when the
    // child closed its end or input was closed already.
    bool write(std::string_view bytes);
    // Closes our end of the input pipe, so the child reads end of file. Repeated calls do nothing.
    void closeInput();

    // Blocking reads of a piped standard output without a line callback. readLine() gives the
    // next line without its LF, or no value at end of file (a last line without LF comes first).
    std::optional<std::string> readLine();
    std::string readToEnd();
    std::string readErrorToEnd();

    // Sends a signal to the child and the rest of its process group (its own children, unless
    // they left it); false when the child has already been reaped.
    bool sendSignal(int signalNumber);
    bool terminate(); // SIGTERM
    bool kill();      // SIGKILL

    // Waits until the child has ended.
    ProcessTermination wait();
    // Waits at most `seconds` of real time; no value when it still runs then.
    std::optional<ProcessTermination> waitFor(double seconds);

private:
    struct State;
    explicit Process(std::shared_ptr<State> state);
    std::shared_ptr<State> mState;
};

} // namespace tessaly::platform
